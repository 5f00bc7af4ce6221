/*
 * Stores a frame's geometry and serves its windows from whichever of two window objects it holds,
 * with the 25-table object taking precedence. It also lends the large scratch areas that window
 * rebuilds work in: a claim raises six in-use flags and writes a guard, and the matching release
 * checks the guard and lowers the flags. The geometry is written before a rebuild because the
 * rebuild reads it back from the frame.
 */
#include "dsp/OverlapFrame.h"

#include "dsp/Assertion.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"

static_assert(kBigFloatCount == 6 * ScratchPool::kBufferFloats);
static_assert(3 * 6 <= ScratchPool::kBufferCount);

void OverlapFrame::setGeometry(int newOrder, int newLength, int newOverlap, float ratio,
                               float rate) {
    length = newLength;
    overlap = newOverlap;
    normOverlap = newOverlap;
    overlapRatio = ratio;
    order = newOrder;
    sampleRate = rate;
    hop = static_cast<std::uint32_t>(newLength - newOverlap);
    // Integer halving agrees with the window builders' test N < 2 * ov: for length 5, overlap 3 is
    // wide and overlap 2 is not.
    wideOverlap = newOverlap > newLength / 2;
}

void OverlapFrame::configure(int newOrder, int newLength, int newOverlap, std::uint8_t flag,
                             float ratio, float rate) {
    setGeometry(newOrder, newLength, newOverlap, ratio, rate);
    if (frameWindows) {
        frameWindows->rebuild(*this, flag);
    }
}

const float* OverlapFrame::analysisWindow() const {
    if (windows) {
        return windows->analysis();
    }
    return frameWindows ? frameWindows->analysis : nullptr;
}

const float* OverlapFrame::synthesisWindow() const {
    if (windows) {
        return windows->synthesis();
    }
    return frameWindows ? frameWindows->synthesis : nullptr;
}

float* bigFloatBuffer(ScratchPool* pool, int b) {
    return pool ? pool->ss[6 * b] : nullptr;
}

float* claimbigf(ScratchPool* pool, int b) {
    if (!pool) {
        return nullptr;
    }
    // Big buffer 1, for example, covers scratch buffers 6 to 11.
    for (int i = 6 * b; i < 6 * b + 6; ++i) {
        if (pool->ss_inuse[i]) {
            reportAssertion("claimbigf: in use!");
        }
        pool->ss_inuse[i] = 1;
    }
    float* big = bigFloatBuffer(pool, b);
    // A write one float past the usable range lands here, so the release notices it unless it
    // stored the same value.
    big[kBigFloatUsable] = kBigFloatGuard;
    return big;
}

void releasebigf(ScratchPool* pool, int b) {
    if (!pool) {
        return;
    }
    if (bigFloatBuffer(pool, b)[kBigFloatUsable] != kBigFloatGuard) {
        reportAssertion("releasebigf: Data corrupted (0x4321)");
    }
    for (int i = 6 * b; i < 6 * b + 6; ++i) {
        if (!pool->ss_inuse[i]) {
            reportAssertion("releasebigf: not in use!");
        }
        pool->ss_inuse[i] = 0;
    }
}

const float* OverlapFrame::windowSetEntry(int k) const {
    switch (k) {
    case 0:
        return analysisWindow();
    case 1:
        return synthesisWindow();
    default:
        return nullptr;
    }
}

const float* unitWindow() {
    static const float* table = [] {
        static float t[kUnitWindowLength];
        for (float& v : t) {
            v = 1.0f;
        }
        return t;
    }();
    return table;
}
