#!/usr/bin/python3
"""Makes the on-air programmes and measures what the processor made of them.

  measure.py make KIND RATE IN.f32        writes a programme
  measure.py read KIND RATE IN.f32 OUT.f32 prints its figures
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
Every programme but music starts with 11 s of silence, past the start's
fade-in.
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


def make(kind, rate):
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


def read(kind, rate, x, y):
    if kind == "pink":
        lag = lag_of(x, y, rate)
        a = int((LEAD + 10) * rate)
        xin = x[a:a + int(20 * rate)]
        yout = y[a + lag:a + lag + int(20 * rate)]
        f, pin = signal.welch(xin, rate, nperseg=8192, axis=0)
        _, pout = signal.welch(yout, rate, nperseg=8192, axis=0)
        centres = 1000 * 2 ** (np.arange(-14, 12) / 3)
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
        make(kind, rate).astype(np.float32).tofile(path)
    else:
        x = np.fromfile(path, dtype=np.float32).reshape(-1, 2).astype(np.float64)
        y = np.fromfile(sys.argv[5], dtype=np.float32).reshape(-1, 2).astype(np.float64)
        read(kind, rate, x, y)


main()
