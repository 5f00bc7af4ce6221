// The clipper's split weights and the distortion limit's inverse window
// squares are kept while the threshold window stays: a window rebuilt in
// place for another overlap or another frame length, or a reset, makes them
// again, so they are always what an engine making them afresh for that
// window gives.

#include "ClipEngineSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using cliptest::EngineRig;
using cliptest::kRate;

/// The split weights of `e` for its current window and length.
std::vector<float> weightsOf(const Clip1Ch& e) {
    const int n = e.fftSize;
    std::vector<float> w(e.splitWeightIn, e.splitWeightIn + n);
    w.insert(w.end(), e.splitWeightOut, e.splitWeightOut + n);
    w.insert(w.end(), e.splitClampWindow, e.splitClampWindow + n);
    return w;
}

/// The distortion limit's inverse window squares of `e` for its current
/// window, after a limit of a small programme.
std::vector<float> squaresOf(Clip1Ch& e) {
    const int n = e.fftSize;
    std::vector<float> a(n + 8), b(n + 8), s(n + 8), z(n + 8, 1000.0f);
    for (int i = 0; i < n; ++i) {
        a[i] = 3000.0f * std::sin(0.01f * static_cast<float>(i));
        b[i] = 0.5f * a[i];
        e.frameSideSignal[i] = a[i];
    }
    e.limitDistortion(s.data(), a.data(), b.data(), z.data(), e.frameSideSignal);
    const int used = 25 * std::min(n / 25, Clip1Ch::kSegments);
    return std::vector<float>(e.windowInverseSquares, e.windowInverseSquares + used);
}

/// The weights and squares an engine that has made none yet makes for
/// `rig`'s frame.
std::pair<std::vector<float>, std::vector<float>> fresh(EngineRig& rig) {
    Clip1Ch engine;
    Clip1ChArrays arrays;
    arrays.lendTo(engine);
    engine.bindFftBuffers(rig.frame.buffers);
    engine.configureFrame(rig.frame.frame);
    engine.prepareSplitWeights();
    return {weightsOf(engine), squaresOf(engine)};
}
std::vector<float> freshWeights(EngineRig& rig) {
    return fresh(rig).first;
}

} // namespace

TEST(Clip1ChSplitWeights, AWindowRebuiltInPlaceOrAResetMakesThemAgain) {
    EngineRig rig(12, 2);
    Clip1Ch& e = *rig.engine;
    e.prepareSplitWeights();
    ASSERT_EQ(weightsOf(e), freshWeights(rig));
    const float* window = e.thresholdWindow;
    const struct {
        const char* what;
        int order;
        int overlap;
    } rebuilt[] = {
        {"another overlap", 12, 1024},
        // Half the length and half the overlap: the same value (1) at N / 4.
        {"another length", 11, 512},
        {"back to the first window", 12, 2048},
    };
    for (const auto& r : rebuilt) {
        SCOPED_TRACE(r.what);
        rig.frame.useRealWindows(r.order, 1 << r.order, r.overlap, kRate);
        ASSERT_TRUE(e.configureFrame(rig.frame.frame));
        e.prepareSplitWeights();
        EXPECT_EQ(weightsOf(e), freshWeights(rig));
    }
    EXPECT_EQ(e.thresholdWindow, window) << "the window was rebuilt where it was";

    // A window changed where the record of it cannot see (its value at N / 4
    // kept): a reset clears the record, and the weights follow the window.
    float* w = const_cast<float*>(e.thresholdWindow);
    const int n = e.fftSize;
    std::vector<float> saved(w, w + n);
    for (int i = 0; i < n; ++i)
        if (i != n / 4)
            w[i] *= 0.5f;
    e.reset();
    ASSERT_TRUE(e.configureFrame(rig.frame.frame));
    e.prepareSplitWeights();
    EXPECT_EQ(weightsOf(e), freshWeights(rig));
    std::copy(saved.begin(), saved.end(), w);
    // The same for the distortion limit's inverse window squares.
    ASSERT_EQ(squaresOf(e), fresh(rig).second);
    for (int i = 0; i < n; ++i)
        if (i != n / 4)
            w[i] *= 0.5f;
    e.reset();
    ASSERT_TRUE(e.configureFrame(rig.frame.frame));
    EXPECT_EQ(squaresOf(e), fresh(rig).second);
    std::copy(saved.begin(), saved.end(), w);
}
