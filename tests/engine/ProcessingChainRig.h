#pragma once
// A processing chain driven directly, one block at a time, the way a
// framework chain thread drives it: order slot, frame, input stage, main
// stage. Blocks are planar (planes 4,224 floats apart).

#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "engine/ProcessingChain.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace chaintest {

using chain::kPlaneFloats;

/// Aligned planar buffer of two planes, zeroed.
struct Planes {
    Planes() : data(static_cast<float*>(platform::alignedAllocZeroed(2 * kPlaneFloats * 4))) {}
    ~Planes() { platform::alignedFree(data); }
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;
    float* operator[](int c) { return data + c * kPlaneFloats; }
    float* data;
};

/// One chain and everything a framework thread gives it.
class ChainRig {
public:
    explicit ChainRig(chain::ChainLayout layout = chain::ChainLayout::main(), int order = 10,
                      int overlap = 512, int channels = 2, float rate = 48000.0f,
                      bool enginesOnDemand = false)
        : channels(channels), settings(new chain::ChainSettings),
          chain(new ProcessingChain(layout)) {
        EXPECT_TRUE(platform::initFftSpecs());
        for (int t = 0; t < layout.threads; ++t) {
            pools[t] = ScratchPool::create();
            windows[t].reset(new OverlapWindows);
            windows[t]->init(order <= 8);
            OverlapFrame& f = frames[t];
            f.pool = pools[t];
            f.windows = windows[t].get();
            setGeometry(t, order, overlap, rate);
        }
        chain->enginesOnDemand = enginesOnDemand;
        chain->build(nullptr, false, false, settings.get(), taps);
    }
    ~ChainRig() {
        chain->destroy();
        chain.reset();
        for (ScratchPool*& p : pools) {
            ScratchPool::destroy(p);
            p = nullptr;
        }
        platform::releaseFftSpecs();
    }

    void setGeometry(int t, int order, int overlap, float rate) {
        OverlapFrame& f = frames[t];
        const int length = 1 << order;
        f.setGeometry(order, length, overlap, 2.0f * overlap / length, rate);
        windows[t]->rebuild(f, 0);
    }

    int length(int t = 0) const { return frames[t].length; }

    /// Publishes `sw` and runs one block on thread t as block number `sequence`.
    void runBlock(int t = 0, int sequence = -1) {
        if (sequence < 0) {
            sequence = nextSequence_;
        }
        nextSequence_ = sequence + 1;
        const int slot = sequence % chain->orders.slotCount();
        chain->switches().store(sw);
        chain->orders.beginBlock(t, slot);
        OverlapFrame& f = frames[t];
        chain->setThreadFrame(t, f.order, static_cast<int>(f.hop), f.length, f.overlap, mismatch);
        chain->prepareThread(t, f, channels);
        label = "Framework";
        chain->processInput(t, planes[t].data, label);
        aWritten = false;
        bWritten = true;
        chain->process(t, mic[t].data, planes[t].data, extraA[t].data, aWritten, extraB[t].data,
                       bWritten, label);
        chain->orders.finishBlock(slot);
    }

    /// Fills the block of thread t with a test signal (different per channel).
    void fill(int t, float amplitude = 1000.0f, int seed = 1) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kPlaneFloats; ++i) {
                planes[t][c][i] =
                    amplitude * std::sin(0.01f * (i + 1) * (c + 1) * seed) + (c ? 7.0f : -3.0f);
            }
        }
    }

    /// Largest difference between the block of thread t and `reference` over the frame.
    float worstDifference(int t, const std::vector<float>& reference) {
        float worst = 0.0f;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < length(t); ++i) {
                worst =
                    std::max(worst, std::fabs(planes[t][c][i] - reference[c * kPlaneFloats + i]));
            }
        }
        return worst;
    }
    std::vector<float> snapshot(int t = 0) {
        return std::vector<float>(planes[t].data, planes[t].data + 2 * kPlaneFloats);
    }

    int channels;
    std::unique_ptr<chain::ChainSettings> settings;
    ChainTaps taps;
    std::unique_ptr<ProcessingChain> chain;
    chain::ChainSwitches sw;
    bool mismatch = false;
    ScratchPool* pools[chain::kMaxChainThreads] = {};
    std::unique_ptr<OverlapWindows> windows[chain::kMaxChainThreads];
    OverlapFrame frames[chain::kMaxChainThreads];
    Planes planes[chain::kMaxChainThreads];
    Planes mic[chain::kMaxChainThreads];
    Planes extraA[chain::kMaxChainThreads];
    Planes extraB[chain::kMaxChainThreads];
    const char* label = nullptr;
    bool aWritten = false;
    bool bWritten = false;

private:
    int nextSequence_ = 0;
};

/// The labels and order points of a trace, as text ("IN", "4", ...): labels
/// without their "Chain_HQ PC " / "Chain_HQ " prefix.
inline std::vector<std::string> traceText(const chain::StageTrace& trace) {
    std::vector<std::string> out;
    for (int i = 0; i < trace.count; ++i) {
        const auto& e = trace.entries[i];
        if (e.label) {
            std::string s = e.label;
            for (const char* prefix : {"Chain_HQ PC ", "Chain_HQ "}) {
                if (s.rfind(prefix, 0) == 0) {
                    s = s.substr(std::string(prefix).size());
                    break;
                }
            }
            out.push_back(s);
        } else {
            out.push_back(std::to_string(e.orderPoint));
        }
    }
    return out;
}

} // namespace chaintest
