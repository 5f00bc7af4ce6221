#pragma once
// The values of one call of the chain's stage functions, shared by the stage
// source files of ProcessingChain. Not part of the chain's interface.

#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "engine/OldSamples.h"
#include "engine/ProcessingChain.h"

#include <algorithm>
#include <optional>

/// One block's call context: the thread's state, the block's frame and
/// switches, the buffers of the call and the per-block values the preamble
/// and the stages compute for later stages.
struct ProcessingChain::Block {
    Block(ProcessingChain& chain, int t, chain::ChainThreadState& state, const char*& label)
        : t(t), ts(state), frame(*state.frame), sw(state.sw), s(*chain.settings),
          jobs(chain.jobs_[t]), n(state.frame->length), overlap(state.frame->overlap),
          channels(state.channels), fftOrder(state.frame->order), slot(state.orderSlot),
          label(&label) {}

    int t;
    chain::ChainThreadState& ts;
    const OverlapFrame& frame;
    const chain::ChainSwitches& sw;
    const chain::ChainSettings& s;
    chain::HelperJobs& jobs;
    int n;       ///< frame length
    int overlap; ///< frame overlap
    int channels;
    int fftOrder;
    int slot; ///< order slot
    const char** label;

    float* planes = nullptr;
    float* micPlanes = nullptr;
    float* extraA = nullptr;
    float* extraB = nullptr;
    bool* extraAWritten = nullptr;
    bool* extraBWritten = nullptr;
    std::uint8_t reverse = 0; ///< channel-order toggle

    // Preamble values (main stage).
    int effectiveMode = 0;
    int previousHighsPlace = -1; ///< where the previous block ran the highs generator
    bool modeIsFour = false;
    bool secondOutputActive = false;
    bool endModeFlag = false;
    bool preEmphasisOn = false;
    bool modeIsSix = false;
    float outputBandLimit = 100000.0f;
    bool bandLimitActive = false;
    bool bandLimited = false;
    /// The block in interleaved form: claimed by the preamble; the AGC section
    /// may hand it over to another buffer, and this always names the live one
    /// (released once, at the end stage).
    float* interleaved = nullptr;
    bool sideActive = false;
    float* sideBuffer = nullptr;
    float sideGain = 1.0f;
    bool bassGainOnMain = false;
    int bassClipperPosition = -1;
    bool lowpassFlagB = false;
    bool lowpassFlagC = false;
    int bassHarmonicsLocation = -1;
    int previousBassHarmonicsLocation = -1; ///< the previous block's place
    int bassBoostLocation = -1;
    int previousBassBoostLocation = -1; ///< the previous block's place
    float inputIirCorner = 0.0f;
    float frequencyLimitA = 0.0f;
    float frequencyLimitB = 0.0f;
    std::uint32_t equalizerLocation = 0;
    // Late stages.
    bool lowpassF = false;
    bool finalLowpassDeferred = false;
    bool stereoDone = false;
    bool streamPreEmphasisApplied = false;
    float gainMemory[2] = {1.0f, 1.0f};
    bool compositePathRan = false;

    float* plane(float* block, int c) const { return block + c * chain::kPlaneFloats; }

    /// Runs fn(c) over the channels in the order the toggle gives, then flips it.
    template <class F> void channelLoop(F&& fn) {
        if (reverse) {
            for (int c = channels - 1; c >= 0; --c)
                fn(c);
        } else {
            for (int c = 0; c < channels; ++c)
                fn(c);
        }
        reverse = reverse ? 0 : 1;
    }
    /// Every sample of every channel of `block` times `gain`.
    void scale(float* block, float gain) {
        channelLoop([&](int c) {
            float* x = plane(block, c);
            for (int i = 0; i < n; ++i)
                x[i] *= gain;
        });
    }
    /// Every channel of `from` into `to`.
    void copy(const float* from, float* to) {
        channelLoop([&](int c) {
            std::copy_n(from + c * chain::kPlaneFloats, n, to + c * chain::kPlaneFloats);
        });
    }
    /// `from` added into `to`, channel by channel.
    void add(const float* from, float* to) {
        channelLoop([&](int c) {
            const float* a = from + c * chain::kPlaneFloats;
            float* x = to + c * chain::kPlaneFloats;
            for (int i = 0; i < n; ++i)
                x[i] += a[i];
        });
    }
    float* claim() { return claim_ss(ts.pool); }
    void release(float*& buffer) {
        if (buffer) {
            release_ss(ts.pool, buffer);
            buffer = nullptr;
        }
    }
    void capture(float* block, bool flag) {
        if (ts.difference)
            ts.difference->captureInput(block, flag);
    }
    void output(float* block, float gain) {
        if (ts.difference)
            ts.difference->outputDifference(block, gain);
    }
    /// One plane of the block into `ring` (null: nothing).
    void record(OldSamples* ring, const float* samples) {
        if (ring)
            ring->appendOverlapped(samples, n, overlap, slot);
    }
    /// What a highs enhancer added, moved to the other channel (the first two
    /// channels; `swap` exchanges the channels themselves, as heard when
    /// listening to the difference).
    void exchangeAdded(float* block, const float* dry, bool swap) {
        float* l = block;
        float* r = plane(block, 1);
        const float* dl = dry;
        const float* dr = dry + chain::kPlaneFloats;
        for (int i = 0; i < n; ++i) {
            if (swap) {
                std::swap(l[i], r[i]);
            } else {
                const float nl = dl[i] + (r[i] - dr[i]);
                const float nr = dr[i] + (l[i] - dl[i]);
                l[i] = nl;
                r[i] = nr;
            }
        }
    }
    /// `target` += `block` - `dry`, channel by channel (what a stage changed).
    void addChange(float* target, const float* block, const float* dry) {
        channelLoop([&](int c) {
            float* t = plane(target, c);
            const float* x = block + c * chain::kPlaneFloats;
            const float* d = dry + c * chain::kPlaneFloats;
            for (int i = 0; i < n; ++i)
                t[i] += x[i] - d[i];
        });
    }
    /// The values a Multiband3 call takes from the chain: every place gives
    /// the multiband flag and the shared dynamics setting; the others as the
    /// place asks (`differenceAllowed`: the places whose block takes the
    /// block's difference-listening switch).
    void prepareMultiband(Multiband3& m, std::optional<float> frequencyLimit, bool startup,
                          std::optional<float> speech, bool differenceAllowed = false) {
        if (differenceAllowed)
            m.differenceAllowed = sw.differenceAllowed;
        m.multibandFlag = sw.multibandFlag;
        m.sharedDynamicsSetting = sw.sharedDynamicsSetting;
        if (frequencyLimit)
            m.frequencyLimit = *frequencyLimit;
        if (startup)
            m.startupPeriodActive = sw.startupPeriodActive;
        if (speech)
            m.speechAmount = *speech;
    }
};
