/*
 * Locks onto the pilot of a multiplex signal and turns the signal into left and right audio,
 * written over the caller's block. run() goes through the enabled inputs in chunks: it copies the
 * first channel into scratch_, feeds the displays from that copy and passes each sample to
 * decode(). decode() advances per-input state in the trackers and filters, so samples must arrive
 * in order and once each. The filters have to be supplied from outside; until all exist, run()
 * only serves the displays and returns false.
 */
#include "app/MultiplexDecoder.h"

#include "app/StreamFilter.h"
#include "dsp/MpxWaveInterpolator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void PilotTracker::reset() {
    phase = 0.0;
    frequency = 0.0;
    sumS = 0.0;
    sumC = 0.0;
    ringS.fill(1024.0);
    ringC.fill(0.0);
    position = 0;
}

MultiplexDecoder::MultiplexDecoder() {
    reset();
}
// Defined here because StreamFilter is only forward-declared in the header, and unique_ptr needs
// the complete type to delete it.
MultiplexDecoder::~MultiplexDecoder() = default;

void MultiplexDecoder::reset() {
    for (PilotTracker& t : trackers) {
        t.reset();
    }
}

bool MultiplexDecoder::hasFilters() const {
    return std::all_of(filters.begin(), filters.end(), [](const auto& f) { return f != nullptr; });
}

StereoSample MultiplexDecoder::decode(int input, float x, double inc, int mode, float pilotOffset) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    PilotTracker& t = trackers[static_cast<std::size_t>(input)];
    StreamFilter& pilotFilter = *filters[static_cast<std::size_t>(kPilot + input)];
    StreamFilter& monoFilter = *filters[static_cast<std::size_t>(kMono + input)];
    StreamFilter& differenceFilter = *filters[static_cast<std::size_t>(kDifference + input)];

    const double p = pilotFilter.process(x);
    t.phase += inc;
    if (t.phase >= 1.0) {
        t.phase -= 1.0;
    }
    const double s = std::sin(kTwoPi * t.phase);
    const double c = std::cos(kTwoPi * t.phase);
    // Each step adds the newest product and drops the one stored 512 steps earlier, which keeps
    // the cost constant. The old entry must be subtracted before it is overwritten.
    t.sumS += p * s - t.ringS[t.position];
    t.sumC += p * c - t.ringC[t.position];
    t.ringS[t.position] = p * s;
    t.ringC[t.position] = p * c;
    t.position = (t.position + 1) % PilotTracker::kRing;

    // Phase error from the correlation with the cosine, normalised by the
    // pilot's level so that the loop gain does not depend on the deviation.
    const double e = t.sumC / (16384.0 * std::sqrt(t.sumS * t.sumS + t.sumC * t.sumC) + 16384.0);
    // A slow average of the corrections, over roughly 100000 samples. It does not steer the phase
    // and serves only the projection below.
    t.frequency = 0.99999 * t.frequency + 0.00001 * e;
    t.phase += e;

    // The filters run one frame behind: take the subcarrier phase that far
    // back (half the pilot filter's frame, plus the operator's offset).
    const double delay = static_cast<double>(pilotFilter.frameLength() / 2) + pilotOffset;
    // Projects the phase over the delay. At 192 kHz inc is about 0.09896; with delay 128,
    // frequency 0 and phase 0.25 this gives 12.917 cycles, of which the fraction 0.917 is kept and
    // then doubled for the subcarrier.
    const double cycles = (t.frequency + inc) * delay + t.phase;
    const double theta = 2.0 * kTwoPi * (cycles - std::floor(cycles));

    StereoSample out;
    if (mode <= 0) {
        const float m = monoFilter.process(x);
        const float d = differenceFilter.process(static_cast<float>(std::sin(theta)) * x);
        // Demodulating with a sine halves the difference signal, hence the factor 2: m 0.5 and d
        // 0.1 give left 0.7 and right 0.3.
        out.left = m + 2.0f * d;
        out.right = m - 2.0f * d;
    } else {
        const double carrier = mode == 1 ? std::sin(theta) : std::sin(theta + std::numbers::pi / 2);
        const float d = differenceFilter.process(static_cast<float>(carrier) * x);
        out.left = out.right = 2.0f * d;
    }
    return out;
}

bool MultiplexDecoder::run(ProcessingInstance& instance, const FmAnalyserSettings& settings,
                           float* block, int frames, int channels, int sampleRate,
                           const float* second) {
    const bool twoInputs = settings.inputCount >= 2;
    // With two inputs the one the operator listens to goes last, so that the
    // other still reads the undecoded block.
    const int listen = std::clamp(settings.listenTo, 0, 1);
    // With two inputs, listenTo 0 gives the order 1, 0 and listenTo 1 gives 0, 1. A single input
    // is followed by -1, which the loop skips.
    const int order[2] = {twoInputs ? 1 - listen : 0, twoInputs ? listen : -1};
    const bool decodes = channels == 2 && (settings.demodulate || twoInputs) && hasFilters();
    const double increment = 19000.0 / static_cast<double>(sampleRate);
    bool replaced = false;

    if (decodes) {
        for (auto& f : filters) {
            f->setSampleRate(static_cast<float>(sampleRate));
        }
    }
    for (const int input : order) {
        if (input < 0) {
            continue;
        }
        const bool on = input == 0 ? settings.on : settings.secondOn;
        if (!on) {
            continue;
        }
        const int select = input == 0 ? settings.selectInput : settings.secondSelectInput;
        // Without a second buffer the main block is read whatever the selection says. A second
        // buffer must have the block's frame and channel counts.
        const bool fromMain = select == 1 || second == nullptr;
        const float* source = fromMain ? block : second;
        const int sourceIndex = fromMain ? 0 : 1;
        const bool tilt = fromMain ? settings.tiltMain : settings.tiltSecond;
        const float offset = input == 0 ? settings.pilotOffset : settings.secondPilotOffset;
        const bool feedsAudio = twoInputs ? input == listen : settings.demodulate;
        FmAnalyserTaps* taps = instance.fmAnalyserTaps(input);

        // 600 frames run as 256, 256 and 88. Each chunk is copied to scratch_ before decoded
        // frames overwrite it in the block.
        for (int start = 0; start < frames; start += kChunk) {
            const int n = std::min(kChunk, frames - start);
            for (int k = 0; k < n; ++k) {
                float x = source[static_cast<std::size_t>(start + k) * channels];
                if (tilt) {
                    x = instance.tiltSample(sourceIndex, x);
                }
                scratch_[static_cast<std::size_t>(k)] = x;
            }
            if (taps != nullptr) {
                taps->feedRfAnalyser(static_cast<float>(sampleRate), scratch_.data(), n);
                if (taps->waveformMode() < 2) {
                    taps->feedWaveformDirect(scratch_.data(), n);
                } else if (MpxWaveInterpolator* wave = taps->waveformInterpolator()) {
                    for (int k = 0; k < n; ++k) {
                        wave->push(scratch_[static_cast<std::size_t>(k)]);
                    }
                }
            }
            if (!decodes) {
                continue;
            }
            for (int k = 0; k < n; ++k) {
                const StereoSample lr = decode(input, scratch_[static_cast<std::size_t>(k)],
                                               increment, settings.decoderMode, offset);
                if (taps != nullptr) {
                    taps->pushDecoded(lr.left);
                }
                if (feedsAudio) {
                    // The stride of 2 holds because decodes requires two channels.
                    float* frame = block + static_cast<std::size_t>(start + k) * 2;
                    frame[0] = lr.left;
                    frame[1] = lr.right;
                }
            }
        }
        replaced = replaced || (decodes && feedsAudio);
    }
    return replaced;
}
