#!/usr/bin/python3
"""Makes the on-air programmes and measures what the processor made of them.

  measure.py make KIND RATE IN.f32 [ARG...]         writes a programme
  measure.py read KIND RATE IN.f32 OUT.f32 [ARG...] prints its figures
  measure.py compare RATE A.f32 B.f32      two recordings of one programme:
                their difference against A, per second

KIND and what read prints of it:
  pink          -40 dBFS pink noise, independent in the two channels: output
                over input power in third-octave bands (Welch, 8,192 points,
                20 s after 10 s of settling), against the 1 kHz band and
                against the bands' mean
  speech-loud   30 s passages of two espeak-ng voices at -10 LUFS, 11 s of
  speech-quiet  silence between them (or at -40 LUFS): each passage's last
                20 s at the output (libebur128)
  drums         120 BPM kick, snare and eighth-note hi-hat over a steady
                62 Hz bass and an 800 Hz pad: each tone's level every 20 ms
                through a bar (2 s, 200 ms Hann windows), averaged over the
                bars from 10 s on; the profile's highest less its lowest, of
                the output over the input (the figure) and of the output
  kick          the same bass and pad with a kick every 2 s: each tone's
                median dip from 300 ms to 1 s after a kick
  width         pink noise with its side 20 dB under its mid: the side
                against the mid, in and out
  image         4 s of 1 kHz at -6 dBFS in the left channel, then a mono
                5 kHz at -40 dBFS: the tone in each channel every half second
  music         20 s of the busy drums with a bass line, chords and pink
                noise, wide in stereo, from the first frame (for compare)
  tone HZ DBFS  a tone of HZ at DBFS in both channels (default 1000 Hz,
                -6 dBFS)
  smpte DBFS    60 Hz and 7 kHz, 4:1 in amplitude, peaking at DBFS together
                (default -6)
  crosstalk DBFS  440 Hz in the left channel, 660 Hz in the right, each at
                DBFS (default -6)
  fm DBFS       for an FM start (run --hvd --anchored, 192 kHz): 90 s of
                pink noise at DBFS RMS (default -10), independent in the two
                channels; read takes the recording as the multiplex (100 % =
                0.707 of full scale) and prints the 19 kHz pilot from 1 s to
                10 s after the first output frame and settled, the power of
                every 60 s window from 10 s into the pink on against that of
                a tone of 19 kHz deviation (dBr, 100 % = 75 kHz), and the
                peak and the samples at or above 99.9 %; a second argument
                sets the pink's length in seconds (BS.412 over 2 min: 150)
  fmlin US      for an FM route without dynamics (the factory settings or a
                bypass, --hvd at 192 kHz): 20 s of mono pink noise at
                -30 dBFS, 3 s tones of 1, 15, 15.5 and 16 kHz, then 1 kHz
                at -20 dBFS in the left channel alone and in the right; read
                gives the main channel's response over the input's less a
                pre-emphasis of US microseconds (0: none), re 1 kHz, the
                tones' levels the same way, and the stereo decoded with the
                pilot's phase (a pilot sin(theta), the subcarrier
                sin(2 theta)): L-R over L+R and the separation
  fmpeaks DBFS  for an FM start (--hvd, 192 kHz): tones of 5 kHz (14 s), 10
                and 15 kHz (8 s each), then pink noise (8 s), each at DBFS
                RMS (default -23) in both channels; read gives, per signal
                over its last 5 s, the multiplex's peak against 100 %, the
                samples at or above 99.9 % and the strongest line from 53 to
                96 kHz outside RDS (57 +- 2.4 kHz), re 100 %
Every programme but music starts with 11 s of silence, past the start's
fade-in.

The tones last 20 s; read analyses the 10 s from 8 s after the output's
first sound (its onset), one FFT over the whole stretch with a periodic
4-term Blackman-Harris window. Every frequency played is a whole multiple of
the 0.1 Hz bins, so a line of the input (at the output's exact clock) falls
on one bin and its window spreads it over the 7 bins around it alone;
read measures a line as the power of the 9 bins around it (+-0.4 Hz).
  tone       THD+N: the power from 20 Hz to 20 kHz outside a notch of
             +-1 Hz around the tone, over the power inside the notch (a
             ratio of bin powers, so the window's scale cancels), in dB;
             of it, what lies within 5 Hz of the tone (slow gain movement);
             THD: its harmonics' lines; the strongest line outside the notch;
             the non-harmonic content: THD+N with the harmonics' lines taken
             out too (harmonics above half the rate are not folded back:
             what lands there counts as non-harmonic), with its own strongest
             line; and the lines at +-rate/2048 from the tone
  smpte      IMD: the 7 kHz tone's sidebands at 7 kHz +- n x 60 Hz, n = 1..10,
             summed, over the 7 kHz line; the strongest line outside +-1 Hz
             of the two tones
  crosstalk  in each channel the other channel's tone over its own
read takes the same arguments as make, e.g.
  measure.py make tone 44100 /tmp/t.f32 1000 -20
  run /tmp/t.f32 /tmp/o.f32 --rate 44100
  measure.py read tone 44100 /tmp/t.f32 /tmp/o.f32 1000 -20

Needs numpy and scipy (Debian's python3-numpy, python3-scipy) and
libebur128."""
import ctypes
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

LEAD = 11.0


def lufs(x, rate):
    lib = ctypes.CDLL("libebur128.so.1")
    lib.ebur128_init.restype = ctypes.c_void_p
    lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    lib.ebur128_loudness_global.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
    st = lib.ebur128_init(2, rate, 1 | 4)  # momentary, global
    x = np.ascontiguousarray(x, dtype=np.float32)
    lib.ebur128_add_frames_float(st, x.ctypes.data, x.shape[0])
    out = ctypes.c_double()
    lib.ebur128_loudness_global(st, ctypes.byref(out))
    p = ctypes.c_void_p(st)
    lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    lib.ebur128_destroy(ctypes.byref(p))
    return out.value


def pink(n, seed):
    rng = np.random.default_rng(seed)
    spec = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(spec.size)
    spec[1:] /= np.sqrt(f[1:])
    spec[0] = 0
    x = np.fft.irfft(spec, n)
    return x / np.sqrt(np.mean(x * x))


def speech(rate, seconds):
    texts = ["The quick brown fox jumps over the lazy dog while the station plays on into "
             "the night, and the news comes at the top of every hour with the weather.",
             "Good evening, here are the headlines. The council met today to talk about "
             "the new bridge, the schools and the roads across the north of the county."]
    out = []
    for voice, text in zip(["en", "en-us+f3"], texts):
        with tempfile.TemporaryDirectory() as d:
            wav = os.path.join(d, "v.wav")
            subprocess.run(["espeak-ng", "-v", voice, "-s", "160", "-w", wav, text], check=True)
            raw = subprocess.run(["sox", wav, "-t", "f32", "-r", str(rate), "-c", "1", "-"],
                                 check=True, capture_output=True).stdout
        v = np.frombuffer(raw, dtype=np.float32).astype(np.float64)
        v = np.concatenate([v, np.zeros(rate // 2)])
        v = np.resize(v, int(seconds * rate))
        out.append(v)
    return out  # one passage a voice


def lead(x, rate):
    return np.concatenate([np.zeros((int(LEAD * rate), 2)), x])


def drums(rate, seconds, busy):
    t = np.arange(int(seconds * rate)) / rate
    x = 0.126 * np.sin(2 * np.pi * 62 * t) + 0.063 * np.sin(2 * np.pi * 800 * t)
    rng = np.random.default_rng(5)
    def add(at, burst):
        a = int(at * rate)
        b = min(a + burst.size, x.size)
        x[a:b] += burst[:b - a]
    tk = np.arange(int(0.5 * rate)) / rate
    kick = 0.708 * np.exp(-tk / 0.07) * np.sin(2 * np.pi * 45 * tk)
    if not busy:
        for k in np.arange(1.0, seconds, 2.0):
            add(k, kick)
        return x
    sos_s = signal.butter(2, [1500, 6000], "bandpass", fs=rate, output="sos")
    snare = 0.35 * np.exp(-tk / 0.05) * signal.sosfilt(sos_s, rng.standard_normal(tk.size)) * 3
    snare += 0.2 * np.exp(-tk / 0.04) * np.sin(2 * np.pi * 190 * tk)
    sos_h = signal.butter(4, 7000, "highpass", fs=rate, output="sos")
    hat = 0.15 * np.exp(-tk / 0.015) * signal.sosfilt(sos_h, rng.standard_normal(tk.size)) * 3
    beat = 0.5
    for k in range(int(seconds / beat)):
        at = k * beat
        add(at, kick if k % 2 == 0 else snare)
        add(at, hat)
        add(at + beat / 2, hat)
    return x


TONE_SECONDS = 20.0
SETTLE = 8.0
SPAN = 10.0  # seconds analysed: 0.1 Hz bins


def tones(rate, lines):
    """LEAD silence, then TONE_SECONDS of the sum of (amplitude, hz, channel)
    lines; channel None is both."""
    t = np.arange(int(TONE_SECONDS * rate)) / rate
    x = np.zeros((t.size, 2))
    for amp, hz, ch in lines:
        s = amp * np.sin(2 * np.pi * hz * t)
        if ch is None:
            x += s[:, None]
        else:
            x[:, ch] += s
    return lead(x, rate)


def tone_lines(kind, args):
    """The lines a tone programme plays: (amplitude, hz, channel)."""
    if kind == "tone":
        hz = float(args[0]) if args else 1000.0
        db = float(args[1]) if len(args) > 1 else -6.0
        return [(10 ** (db / 20), hz, None)]
    db = float(args[0]) if args else -6.0
    a = 10 ** (db / 20)
    if kind == "smpte":
        return [(0.8 * a, 60.0, None), (0.2 * a, 7000.0, None)]
    return [(a, 440.0, 0), (a, 660.0, 1)]  # crosstalk


def spectrum(y, rate):
    """The output's bin powers over SPAN seconds from SETTLE after its onset
    (the first frame above a tenth of its peak), per channel; and the bins'
    frequencies."""
    level = np.abs(y).max(axis=1)
    onset = int(np.argmax(level > 0.1 * level.max()))
    a = onset + int(SETTLE * rate)
    n = int(SPAN * rate)
    if a + n > y.shape[0]:
        raise SystemExit("the recording is too short for the analysis")
    w = signal.get_window("blackmanharris", n, fftbins=True)
    p = np.abs(np.fft.rfft(y[a:a + n] * w[:, None], axis=0)) ** 2
    return np.fft.rfftfreq(n, 1 / rate), p, onset


LINE_BINS = 4


def line_power(p, f, hz):
    k = int(round(hz / (f[1] - f[0])))
    return p[max(k - LINE_BINS, 0):k + LINE_BINS + 1].sum()


def strongest(p, f, keep, ref):
    """The strongest line (9-bin sum) among the bins `keep`, in dB re `ref`."""
    q = np.where(keep, p, 0.0)
    sums = np.convolve(q, np.ones(2 * LINE_BINS + 1), mode="same")
    k = int(np.argmax(sums))
    return f[k], 10 * np.log10(max(sums[k], 1e-300) / ref)


def read_tone(kind, rate, y, args):
    f, p, onset = spectrum(y, rate)
    band = (f >= 20) & (f <= 20000)
    peak = 20 * np.log10(np.abs(y).max())
    n = int(SPAN * rate)
    scale = n * np.sum(signal.get_window("blackmanharris", n, fftbins=True) ** 2)

    def dbfs(power):  # a line's peak amplitude from its bins' power
        return 20 * np.log10(max(2 * np.sqrt(power / scale), 1e-15))

    if kind == "crosstalk":
        for ch, own, other in ((0, 440.0, 660.0), (1, 660.0, 440.0)):
            pc = p[:, ch]
            mine, foreign = line_power(pc, f, own), line_power(pc, f, other)
            print("%s: own %.0f Hz at %.2f dBFS, the other's %.0f Hz %.1f dB re own" %
                  ("LR"[ch], own, dbfs(mine), other, 10 * np.log10(max(foreign, 1e-300) / mine)))
        print("onset %.3f s, peak %.2f dBFS" % (onset / rate, peak))
        return
    for ch in range(2):
        pc = p[:, ch]
        if kind == "smpte":
            hf = line_power(pc, f, 7000.0)
            side = sum(line_power(pc, f, 7000.0 + s * k * 60.0) for k in range(1, 11)
                       for s in (-1, 1))
            keep = band & (np.abs(f - 60) > 1) & (np.abs(f - 7000) > 1)
            lf, ldb = strongest(pc, f, keep, hf)
            lf_db = 10 * np.log10(line_power(pc, f, 60.0) / hf)
            print("%s: IMD %.1f dB; strongest other line %.1f Hz %.1f dB re 7 kHz (%.1f dB re "
                  "60 Hz)" % ("LR"[ch], 10 * np.log10(max(side, 1e-300) / hf), lf, ldb, ldb - lf_db))
            continue
        hz = tone_lines(kind, args)[0][1]
        notch = np.abs(f - hz) <= 1.0
        fund = pc[notch].sum()
        rest = band & ~notch
        harmonics = np.zeros_like(rest)
        for h in np.arange(2 * hz, rate / 2, hz):
            harmonics |= np.abs(f - h) <= LINE_BINS * (f[1] - f[0])
        thdn = 10 * np.log10(pc[rest].sum() / fund)
        thd = 10 * np.log10(max(pc[rest & harmonics].sum(), 1e-300) / fund)
        nonh = 10 * np.log10(pc[rest & ~harmonics].sum() / fund)
        lf, ldb = strongest(pc, f, rest, fund)
        nf, ndb = strongest(pc, f, rest & ~harmonics, fund)
        near = 10 * np.log10(pc[rest & (np.abs(f - hz) <= 5.0)].sum() / fund)
        print("%s: tone %.2f dBFS, THD+N %.1f dB (of it within 5 Hz of the tone %.1f dB), THD "
              "%.1f dB, non-harmonic %.1f dB; strongest line %.1f Hz %.1f dB, strongest "
              "non-harmonic line %.1f Hz %.1f dB (re the tone)" %
              ("LR"[ch], dbfs(fund), thdn, near, thd, nonh, lf, ldb, nf, ndb))
        for off in (rate / 2048, -rate / 2048):
            print("   line at %+.1f Hz from the tone: %.1f dB" %
                  (off, 10 * np.log10(max(line_power(pc, f, hz + off), 1e-300) / fund)))
    print("onset %.3f s, peak %.2f dBFS" % (onset / rate, peak))


FM_FULL = 0.707  # the FM route's 100 % at its port
FM_ANCHOR = 8192  # frames from the first output frame to the recording's start (--anchored)


def fm_seconds(args):
    return float(args[1]) if len(args) > 1 else 90.0


def pilot_hz(m, rate, start, end):
    """The pilot's frequency from start to end (seconds): the slope of its
    phase, read each second (whole seconds: every line of the programme at a
    whole hertz falls between the pilot's bins), fitted by least squares."""
    n = np.arange(rate)
    ref = np.exp(-2j * np.pi * 19000.0 * n / rate)
    phases = np.unwrap([np.angle(np.dot(m[s * rate:(s + 1) * rate], ref))
                        for s in range(int(start), int(end))])
    return 19000.0 + np.polyfit(np.arange(phases.size), phases, 1)[0] / (2 * np.pi)


def read_fm(rate, y, args=()):
    m = y[:, 0] / FM_FULL
    seconds = fm_seconds(args)
    head = FM_ANCHOR / rate
    print("pilot (% of 100 %), seconds after the first output frame:", " ".join(
        "%.1f:%.3f" % (t, 100 * 10 ** (line_db(m, rate, 19000.0, int((t - head) * rate)) / 20))
        for t in (0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10.5)))
    settled = [10 ** (line_db(m, rate, 19000.0, int(t * rate), 0.5) / 20)
               for t in np.arange(30, LEAD + seconds, 5)]
    print("pilot with the pink on: %.3f .. %.3f %%, at %.5f Hz from 20 s to %.0f s" %
          (100 * min(settled), 100 * max(settled), pilot_hz(m, rate, 20, LEAD + seconds),
           LEAD + seconds))
    ref = 0.5 * (19.0 / 75.0) ** 2
    a = int((LEAD + 10) * rate)
    sq = np.cumsum(np.concatenate([[0.0], m * m]))
    dbr = [10 * np.log10((sq[e] - sq[e - 60 * rate]) / (60 * rate) / ref)
           for e in range(a + 60 * rate, int((LEAD + seconds) * rate) + 1, rate)]
    print("BS.412: %d windows of 60 s, %.2f .. %.2f dBr (first %.2f, last %.2f)" %
          (len(dbr), min(dbr), max(dbr), dbr[0], dbr[-1]))
    print("peak %.3f %%, %d samples at or above 99.9 %% (of %d)" %
          (100 * np.abs(m).max(), np.count_nonzero(np.abs(m) >= 0.999), m.size))
    print("channels equal: %s" % bool(np.array_equal(y[:, 0], y[:, 1])))


FMLIN_PINK = 20.0  # seconds of mono pink noise after the lead
FMLIN_TONES = (1000.0, 15000.0, 15500.0, 16000.0)  # 3 s each after it
FMLIN_SIDE = 5.0  # seconds of 1 kHz in the left channel alone, then the right


def make_fmlin(rate):
    t = np.arange(int(3 * rate)) / rate
    a = np.sqrt(2) * 10 ** (-30 / 20)
    mono = [pink(int(FMLIN_PINK * rate), 51) * 10 ** (-30 / 20)]
    mono += [a * np.sin(2 * np.pi * hz * t) for hz in FMLIN_TONES]
    x = [np.stack([v, v], axis=1) for v in mono]
    ts = np.arange(int(FMLIN_SIDE * rate)) / rate
    for ch in (0, 1):
        side = np.zeros((ts.size, 2))
        side[:, ch] = 0.1 * np.sin(2 * np.pi * 1000 * ts)
        x.append(side)
    return lead(np.concatenate(x + [np.zeros((rate, 2))]), rate)


def project(z, rate, hz):
    """The complex amplitude of the line at `hz` in `z` (a whole number of
    seconds: lines at other whole hertz fall out)."""
    n = np.arange(z.size)
    return 2 * np.dot(z, np.exp(-2j * np.pi * hz * n / rate)) / z.size


def read_fmlin(rate, x, y, args):
    """The multiplex of a linear route: its main channel's response over the
    input's against a pre-emphasis of args[0] us (0: none), the low-pass on
    tones, and the stereo decoded with the pilot's phase."""
    us = float(args[0]) if args else 0.0
    def curve(f):
        return 10 * np.log10(1 + (2 * np.pi * f * us * 1e-6) ** 2)
    m = y[:, 0] / FM_FULL
    lag = lag_of(x, y, rate)
    at = lambda s: int((LEAD + s) * rate)
    xi, yi = x[at(4):at(FMLIN_PINK - 1), 0], m[at(4) + lag:at(FMLIN_PINK - 1) + lag]
    f, pxy = signal.csd(xi, yi, rate, nperseg=32768)
    _, pxx = signal.welch(xi, rate, nperseg=32768)
    h = 20 * np.log10(np.abs(pxy / pxx)) - curve(f)
    k1 = np.argmin(np.abs(f - 1000))
    dev = h - h[k1 - 3:k1 + 4].mean()
    inband = (f >= 40) & (f <= 15000)
    centres = 1000 * 2 ** (np.arange(-15, 13) / 3)
    print("lag %d; main channel over the input less a %.0f us pre-emphasis, re 1 kHz, per "
          "third octave:" % (lag, us), " ".join(
              "%.0f:%+.3f" % (c, dev[(f >= c * 2 ** (-1 / 6)) & (f < c * 2 ** (1 / 6))].mean())
              for c in centres if c < rate / 2))
    print("from 40 Hz to 15 kHz per %.1f Hz bin: %+.4f .. %+.4f dB" %
          (f[1], dev[inband].min(), dev[inband].max()))
    ref = None
    for k, hz in enumerate(FMLIN_TONES):
        a = at(FMLIN_PINK + 3 * k + 0.5) + lag
        g = (20 * np.log10(abs(project(m[a:a + 2 * rate], rate, hz)) /
                           abs(project(x[a - lag:a - lag + 2 * rate, 0], rate, hz))) - curve(hz))
        ref = g if ref is None else ref
        print("tone %.0f Hz: %+.3f dB re 1 kHz (less the pre-emphasis)" % (hz, g - ref))
    for ch in (0, 1):
        a = at(FMLIN_PINK + 3 * len(FMLIN_TONES) + ch * FMLIN_SIDE + 0.5) + lag
        z = m[a:a + 4 * rate]
        n = np.arange(z.size)
        pilot = project(z, rate, 19000.0)  # A cos(wn + phi): A e^(j phi)
        main = project(z, rate, 1000.0)
        w2 = 2 * np.pi * 38000.0 * n / rate
        zc, zs = project(2 * z * np.cos(w2), rate, 1000.0), project(2 * z * np.sin(w2), rate, 1000.0)
        def side(psi):  # L-R decoded with the carrier cos(2 w n + psi)
            return np.cos(psi) * zc - np.sin(psi) * zs
        def sep(psi):
            own, other = (main + side(psi), main - side(psi))[::1 - 2 * ch]
            return 20 * np.log10(abs(own) / max(abs(other), 1e-300))
        # a pilot sin(theta) carries the subcarrier sin(2 theta)
        std = 2 * np.angle(pilot) + np.pi / 2
        grid = std + np.linspace(-np.pi, np.pi, 7201)
        best = grid[np.argmax([sep(p) for p in grid])]
        fine = best + np.linspace(-1e-3, 1e-3, 2001)
        best = fine[np.argmax([sep(p) for p in fine])]
        print("%s alone: pilot %.4f %%, main 1 kHz %.5f, sidebands 37/39 kHz %.5f / %.5f (re "
              "100 %%), L-R over L+R %+.3f dB; separation with the pilot's phase %.1f dB, at "
              "best %.1f dB %+.2e rad off it" %
              ("LR"[ch], 100 * abs(pilot), abs(main), abs(project(z, rate, 37000.0)),
               abs(project(z, rate, 39000.0)), 20 * np.log10(abs(side(std)) / abs(main)),
               sep(std), sep(best), (best - std + np.pi) % (2 * np.pi) - np.pi))


FMPEAKS_FIRST, FMPEAKS_EACH = 14.0, 8.0  # seconds of the first signal, of each after it


def make_fmpeaks(rate, args):
    db = float(args[0]) if args else -23.0
    rms = 10 ** (db / 20)
    parts = []
    for k, hz in enumerate((5000.0, 10000.0, 15000.0)):
        t = np.arange(int((FMPEAKS_FIRST if k == 0 else FMPEAKS_EACH) * rate)) / rate
        parts.append(np.sqrt(2) * rms * np.sin(2 * np.pi * hz * t))
    parts.append(pink(int(FMPEAKS_EACH * rate), 61) * rms)
    v = np.concatenate(parts)
    return lead(np.stack([v, v], axis=1), rate)


def read_fmpeaks(rate, x, y, args):
    """Per signal, its last 5 s before the next one comes out (at the
    output's lag behind the input): the peak against the route's 100 %, the
    samples at or above 99.9 %, and the strongest line from 53 to 96 kHz
    outside RDS's 57 +- 2.4 kHz in each Hann window of 16,384 samples
    (median and highest over the windows)."""
    m = y[:, 0] / FM_FULL
    onset = lag_of(x, y, rate) + int(LEAD * rate)
    n = 1 << 14
    w = np.hanning(n)
    f = np.fft.rfftfreq(n, 1 / rate)
    keep = (f >= 53000) & (f < 96000) & ~((f >= 54600) & (f < 59400))
    ends = FMPEAKS_FIRST + FMPEAKS_EACH * np.arange(4)
    for name, end in zip(("5 kHz", "10 kHz", "15 kHz", "pink noise"), ends):
        b = onset + int(end * rate) - int(0.1 * rate)
        a = b - 5 * rate
        z = m[a:b]
        lines = [20 * np.log10(max(np.abs(np.fft.rfft(z[i:i + n] * w))[keep].max() * 4 / n, 1e-12))
                 for i in range(0, z.size - n, n // 2)]
        print("%s at %s dBFS: peak %.2f %% of 100 %%, %d samples at or above 99.9 %%; strongest "
              "line 53-96 kHz outside RDS %.1f dB re 100 %% (median window), %.1f (highest)" %
              (name, args[0] if args else "-23", 100 * np.abs(z).max(),
               np.count_nonzero(np.abs(z) >= 0.999), np.median(lines), max(lines)))


def make(kind, rate, args=()):
    if kind == "fm":
        n = int(fm_seconds(args) * rate)
        db = float(args[0]) if args else -10.0
        x = np.stack([pink(n, 41), pink(n, 42)], axis=1) * 10 ** (db / 20)
        return lead(x, rate)
    if kind == "fmlin":
        return make_fmlin(rate)
    if kind == "fmpeaks":
        return make_fmpeaks(rate, args)
    if kind in ("tone", "smpte", "crosstalk"):
        return tones(rate, tone_lines(kind, args))
    if kind == "pink":
        n = int(32 * rate)
        x = np.stack([pink(n, 17), pink(n, 18)], axis=1) * 10 ** (-40 / 20)
        return lead(x, rate)
    if kind.startswith("speech"):
        target = -10.0 if kind == "speech-loud" else -40.0
        parts = []
        for v in speech(rate, 30.0):
            s = np.stack([v, v], axis=1)
            s *= 10 ** ((target - lufs(s, rate)) / 20)
            parts += [s, np.zeros((int(LEAD * rate), 2))]
        return lead(np.concatenate(parts), rate)
    if kind in ("drums", "kick"):
        v = drums(rate, 40.0, kind == "drums")
        return lead(np.stack([v, v], axis=1), rate)
    if kind == "music":
        n = int(20 * rate)
        t = np.arange(n) / rate
        beat = drums(rate, 20.0, True)
        notes = 55.0 * 2 ** (np.array([0, 3, 7, 5]) / 12)
        step = (t // 2.0).astype(int) % notes.size
        bass = 0.2 * np.sin(2 * np.pi * np.cumsum(notes[step]) / rate)
        chord = sum(0.05 * np.sin(2 * np.pi * 4 * k * np.cumsum(notes[step]) / rate + k)
                    for k in (1, 1.26, 1.5))
        noise = np.stack([pink(n, 31), pink(n, 32)], axis=1) * 0.03
        x = np.stack([beat + bass + chord, beat + bass - chord], axis=1) + noise
        return x * 0.5
    if kind == "width":
        n = int(30 * rate)
        m, d = pink(n, 21), pink(n, 22) * 0.1
        x = np.stack([m + d, m - d], axis=1) * 10 ** (-30 / 20)
        return lead(x, rate)
    if kind == "image":
        t = np.arange(int(4 * rate)) / rate
        one = np.zeros((t.size, 2))
        one[:, 0] = 0.5 * np.sin(2 * np.pi * 1000 * t)
        t2 = np.arange(int(8 * rate)) / rate
        m = 10 ** (-40 / 20) * np.sqrt(2) * np.sin(2 * np.pi * 5000 * t2)
        return lead(np.concatenate([one, np.stack([m, m], axis=1)]), rate)
    raise SystemExit("unknown kind " + kind)


def lag_of(x, y, rate):
    """The output's lag behind the input in frames, up to 3 s (channel sum)."""
    a = x.sum(axis=1)
    b = y.sum(axis=1)
    n = min(a.size, b.size)
    c = signal.fftconvolve(b[:n], a[:n][::-1], mode="full")[n - 1:]
    return int(np.argmax(np.abs(c[: 3 * rate])))


def line_db(x, rate, hz, centre, half=0.1):
    h = int(half * rate)
    seg = x[max(centre - h, 0):centre + h]
    w = np.hanning(seg.size)
    f = np.arange(centre - h, centre - h + seg.size)
    z = np.sum(w * seg * np.exp(-2j * np.pi * hz * f / rate))
    return 20 * np.log10(max(2 * abs(z) / w.sum(), 1e-12))


def read(kind, rate, x, y, args=()):
    if kind in ("tone", "smpte", "crosstalk"):
        read_tone(kind, rate, y, args)
    elif kind == "fm":
        read_fm(rate, y, args)
    elif kind == "fmlin":
        read_fmlin(rate, x, y, args)
    elif kind == "fmpeaks":
        read_fmpeaks(rate, x, y, args)
    elif kind == "pink":
        lag = lag_of(x, y, rate)
        a = int((LEAD + 10) * rate)
        xin = x[a:a + int(20 * rate)]
        yout = y[a + lag:a + lag + int(20 * rate)]
        f, pin = signal.welch(xin, rate, nperseg=8192, axis=0)
        _, pout = signal.welch(yout, rate, nperseg=8192, axis=0)
        # third octaves from 40 Hz to the 16 kHz band, read up to 15 kHz
        centres = 1000 * 2 ** (np.arange(-14, 13) / 3)
        def band(p, c):
            lo, hi = c * 2 ** (-1 / 6), min(c * 2 ** (1 / 6), 15000)
            m = (f >= lo) & (f < hi)
            return p[m].sum()
        g = np.array([10 * np.log10(band(pout, c) / band(pin, c)) for c in centres])
        ref = g[list(centres.round()).index(1000)]
        print("lag %d; re 1 kHz:" % lag, " ".join("%.0f:%+.1f" % (c, v - ref) for c, v in zip(centres, g)))
        print("re 1 kHz from %.1f to %.1f dB; re the bands' mean from %.1f to %.1f dB" %
              ((g - ref).min(), (g - ref).max(), (g - g.mean()).min(), (g - g.mean()).max()))
    elif kind.startswith("speech"):
        p = int(30 * rate)
        gap = int(LEAD * rate)
        for k in range(2):
            start = int(LEAD * rate) + k * (p + gap)
            seg = y[start + p - int(20 * rate):start + p]
            print("voice %d: input %.1f LUFS, last 20 s out %.1f LUFS" %
                  (k + 1, lufs(x[start:start + p], rate), lufs(seg, rate)))
    elif kind in ("drums", "kick"):
        lag = lag_of(x[:, :1], y[:, :1], rate)
        out = y[:, 0]
        a = int(LEAD * rate)
        for name, hz in (("bass", 62.0), ("pad", 800.0)):
            if kind == "drums":
                # the bar profile: each line's level every 20 ms through a bar
                # (2 s), averaged over the bars from 10 s on, highest less
                # lowest; of the output over the input at the same moments,
                # and of the output alone. A 200 ms window at 62 Hz also
                # reads the kick's own spectrum there, so the input's bass
                # moves 1.8 dB through a bar; over the input, a gain that
                # takes the kick and the bass alike reads as it moves.
                steps = np.arange(0, 2.0, 0.02)
                bars = np.arange(10.0, 38.0, 2.0)
                def profile(z, shift):
                    return np.array([[line_db(z, rate, hz, a + shift + int((b + s) * rate))
                                      for s in steps] for b in bars]).mean(axis=0)
                prof = profile(out, lag)
                gain = prof - profile(x[:, 0], 0)
                i, j = np.argmin(gain), np.argmin(prof)
                print("%s: bar profile over the input %.2f dB (lowest %.2f s into the bar); "
                      "of the output alone %.2f dB (lowest %.2f s), level %.1f dB" %
                      (name, gain.max() - gain.min(), steps[i], prof.max() - prof.min(),
                       steps[j], prof.max()))
            else:
                dips = []
                for kick in np.arange(11.0, 37.0, 2.0):
                    at = a + lag + int(kick * rate)
                    before = line_db(out, rate, hz, at - int(0.25 * rate))
                    low = min(line_db(out, rate, hz, at + int(s * rate)) for s in np.arange(0.3, 1.0, 0.02))
                    dips.append(before - low)
                print("%s: median dip %.2f dB" % (name, np.median(dips)))
    elif kind == "width":
        lag = lag_of(x, y, rate)
        a = int((LEAD + 10) * rate)
        def side_db(z):
            m, d = z[:, 0] + z[:, 1], z[:, 0] - z[:, 1]
            return 10 * np.log10(np.sum(d * d) / np.sum(m * m))
        print("side re mid: in %.1f dB, out %.1f dB" % (side_db(x[a:]), side_db(y[a + lag:a + lag + x.shape[0] - a])))
    elif kind == "image":
        lag = lag_of(x, y, rate)
        a = int((LEAD + 4) * rate) + lag
        for s in np.arange(0.25, 7.8, 0.5):
            c = a + int(s * rate)
            l, r = (line_db(y[:, ch], rate, 5000.0, c) for ch in (0, 1))
            print("%.2f s: L %.1f R %.1f, R-L %+.1f dB" % (s, l, r, r - l))


def compare(rate, a, b):
    """Per second: the difference of two recordings against the first, and
    the frames that differ at all."""
    n = min(a.shape[0], b.shape[0])
    worst = -np.inf
    for s in range(n // rate):
        x, d = a[s * rate:(s + 1) * rate], a[s * rate:(s + 1) * rate] - b[s * rate:(s + 1) * rate]
        level = np.sum(x * x)
        db = 10 * np.log10(max(np.sum(d * d), 1e-300) / max(level, 1e-300))
        frames = np.count_nonzero(np.any(d != 0, axis=1))
        if s >= 1 and frames > 0:
            worst = max(worst, db)
        print("%2d s: output %.1f dBFS, difference %s, %d frames differ" %
              (s, 10 * np.log10(max(level / x.size, 1e-300)),
               "none" if frames == 0 else "%.1f dB" % db, frames))
    print("from 1 s on: %s" % ("bit-identical" if worst == -np.inf else "%.1f dB at worst" % worst))


def main():
    if sys.argv[1] == "compare":
        rate = int(sys.argv[2])
        a, b = (np.fromfile(p, dtype=np.float32).reshape(-1, 2).astype(np.float64)
                for p in sys.argv[3:5])
        compare(rate, a, b)
        return
    kind, rate, path = sys.argv[2], int(sys.argv[3]), sys.argv[4]
    if sys.argv[1] == "make":
        make(kind, rate, sys.argv[5:]).astype(np.float32).tofile(path)
    else:
        x = np.fromfile(path, dtype=np.float32).reshape(-1, 2).astype(np.float64)
        y = np.fromfile(sys.argv[5], dtype=np.float32).reshape(-1, 2).astype(np.float64)
        read(kind, rate, x, y, sys.argv[6:])


main()
