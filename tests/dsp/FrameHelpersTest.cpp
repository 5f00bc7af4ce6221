// Stereo FFT helpers against a direct DFT, the data movers' plain and vector
// variants, the overlap-add synthesis step and the windowed frame steps.
#include "DspTestSupport.h"
#include "dsp/Audio.h"
#include "dsp/FftBuffers.h"
#include "dsp/FrameHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using dsptest::AlignedFloats;
using dsptest::VectorPathScope;

// The tests from here to the transforms call free functions on plain arrays; the fixtures further
// down bind an FFT area first. The vector movers handle only whole groups of four frames, so of 6
// frames they move 4 and the caller must finish the other 2, while the plain form moves all 6.
TEST(FrameHelpersTest, VectorSampleMoversMoveWholeGroupsOfFour) {
    AlignedFloats in(16), left(8), right(8), plainL(8), plainR(8), merged(16);
    // Frame i is the pair (2i + 1, 2i + 2), so odd values belong to the left channel, even ones to
    // the right, and a swapped or shifted sample shows at once.
    for (int i = 0; i < 16; ++i) in[i] = float(i + 1);
    deinterleaveStereoSse2(in.p, left.p, right.p, 6);
    deinterleaveStereo(in.p, plainL.p, plainR.p, 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(left[i], float(2 * i + 1));
        EXPECT_EQ(right[i], float(2 * i + 2));
    }
    EXPECT_EQ(left[4], 0.0f); // frames 4 and 5 are left to the caller
    EXPECT_EQ(plainL[5], 11.0f);
    EXPECT_EQ(plainR[5], 12.0f);

    // Of 6 frames one group of four is merged, which is floats 0 to 7. Float 8 must keep the zero
    // it started with.
    interleaveStereoSse2(plainL.p, plainR.p, merged.p, 6);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(merged[i], in[i]);
    EXPECT_EQ(merged[8], 0.0f);
    deinterleaveStereoSse2(in.p, left.p, right.p, 3); // below one group: nothing
    interleaveStereo(plainL.p, plainR.p, merged.p, 0);
}

TEST(FrameHelpersTest, ChosenMoversGiveTheSameFloatsOnBothPathsForOddCounts) {
    // The counts lie below one group (1, 3), on whole groups (4, 1024) and on remainders of one to
    // three (5, 6, 7, 1023, 1027), so both the four-at-a-time part and the leftover part are run.
    for (int frames : {1, 3, 4, 5, 6, 7, 1023, 1024, 1027}) {
        // The arrays hold 1,028 frames, one more than the largest count, so the check just past
        // the end stays inside the allocation even for 1,027 frames.
        AlignedFloats in(2 * 1028), l1(1028), r1(1028), l2(1028), r2(1028), o1(2 * 1028),
            o2(2 * 1028);
        dsptest::fillNoise(in.p, 2 * frames, frames);
        {
            // The braces end this scope before the next one chooses the vector path; the two
            // choices must not overlap.
            VectorPathScope plain(false);
            splitSamples(in.p, l1.p, r1.p, frames);
            mergeSamples(l1.p, r1.p, o1.p, frames);
        }
        {
            VectorPathScope vector(true);
            splitSamples(in.p, l2.p, r2.p, frames);
            mergeSamples(l2.p, r2.p, o2.p, frames);
        }
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(l1[i], in[2 * i]) << frames;
            ASSERT_EQ(l2[i], l1[i]) << frames;
            ASSERT_EQ(r2[i], r1[i]) << frames;
        }
        // This also ties the right channel to the input: r2 is compared only with r1 above, but a
        // wrong r2 could not merge back into the original stream.
        for (int i = 0; i < 2 * frames; ++i) ASSERT_EQ(o2[i], in[i]) << frames;
        // This relies on o2 starting as zeros. A vector loop that rounded 5 frames up to 8 would
        // overwrite float 10.
        EXPECT_EQ(o2[2 * frames], 0.0f) << "wrote past the frame count " << frames;
    }
}

TEST(FrameHelpersTest, SpectrumMoversAgreeOnBinsZeroToHalfN) {
    // N real samples give N/2 + 1 bins, an odd number for 4, 8 and 64 and two for N = 2, so a
    // vector form that takes bins in pairs has to handle a single last bin too.
    for (int n : {2, 4, 8, 64}) {
        AlignedFloats left(n + 4), right(n + 4), plain(2 * n + 8), vec(2 * n + 8);
        AlignedFloats l1(n + 4), r1(n + 4), l2(n + 4), r2(n + 4);
        dsptest::fillNoise(left.p, n + 4, n);
        dsptest::fillNoise(right.p, n + 4, n + 1);
        interleaveSpectra(left.p, right.p, plain.p, n);
        interleaveSpectraSse2(left.p, right.p, vec.p, n);
        // Each bin takes four floats: left real, left imaginary, right real, right imaginary. The
        // loop includes k = N/2, the Nyquist bin, so N = 8 fills 5 bins or 20 floats.
        for (int k = 0; k <= n / 2; ++k) {
            ASSERT_EQ(plain[4 * k], left[2 * k]);
            ASSERT_EQ(plain[4 * k + 1], left[2 * k + 1]);
            ASSERT_EQ(plain[4 * k + 2], right[2 * k]);
            ASSERT_EQ(plain[4 * k + 3], right[2 * k + 1]);
            for (int f = 0; f < 4; ++f) ASSERT_EQ(vec[4 * k + f], plain[4 * k + f]);
        }
        // Both splitters read the plain form's output, so an error in one direction cannot hide
        // behind a matching error in the other. Each channel gets back N + 2 floats.
        deinterleaveSpectra(plain.p, l1.p, r1.p, n);
        deinterleaveSpectraSse2(plain.p, l2.p, r2.p, n);
        for (int i = 0; i < n + 2; ++i) {
            ASSERT_EQ(l1[i], left[i]);
            ASSERT_EQ(r1[i], right[i]);
            ASSERT_EQ(l2[i], left[i]);
            ASSERT_EQ(r2[i], right[i]);
        }
    }
}

// Zero padding for a 4x interpolation of an 8-point spectrum clears floats
// 10 to 33 and keeps the spectrum with its Nyquist bin; a factor of 1 or
// less clears nothing. Both forms alike.
TEST(FrameHelpersTest, ZeroPaddingClearsOnlyAboveTheSpectrum) {
    for (const int factor : {4, 1, 0}) {
        for (const bool vector : {false, true}) {
            SCOPED_TRACE(testing::Message() << factor << " " << vector);
            AlignedFloats s(48);
            // No float starts at zero, so each one cleared is visible. Eight points have 5 bins,
            // floats 0 to 9; 4 x 8 = 32 points have 17 bins, ending at float 33. Floats 34 to 47
            // lie beyond the padded spectrum and must survive.
            for (int i = 0; i < 48; ++i) s[i] = static_cast<float>(i + 1);
            (vector ? zeroPadSpectrumSse2 : zeroPadSpectrum)(8, factor, s.p);
            for (int i = 0; i < 48; ++i)
                ASSERT_EQ(s[i], (factor == 4 && i >= 10 && i <= 33) ? 0.0f : i + 1.0f) << i;
        }
    }
}

TEST(FrameHelpersTest, PlanarConversionDuplicatesAndAveragesOneChannel) {
    AlignedFloats planar(2 * Audio::kPlaneFloats), inter(2 * 8), back(2 * Audio::kPlaneFloats);
    // Channel 1 starts kPlaneFloats after channel 0, whatever the block length. Its values are
    // offset by 100 so that a sample taken from the wrong plane is recognisable.
    for (int i = 0; i < 8; ++i) {
        planar[i] = float(i);
        planar[Audio::kPlaneFloats + i] = float(100 + i);
    }
    // With one channel the first plane goes to both sides, and none of the second plane's 100 + i
    // may appear.
    planarToInterleavedStereo(planar.p, inter.p, 1, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(inter[2 * i], float(i));
        EXPECT_EQ(inter[2 * i + 1], float(i));
    }
    for (bool vec : {false, true}) {
        VectorPathScope scope(vec);
        planarToInterleavedStereo(planar.p, inter.p, 2, 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(inter[2 * i], float(i));
            EXPECT_EQ(inter[2 * i + 1], float(100 + i));
        }
        interleavedStereoToPlanar(inter.p, back.p, 2, 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(back[i], float(i));
            EXPECT_EQ(back[Audio::kPlaneFloats + i], float(100 + i));
        }
    }
    // inter still holds the stereo data of the last loop pass. Going back to one channel takes the
    // mean of the two sides, so frame 3 gives (3 + 103) / 2 = 53.
    interleavedStereoToPlanar(inter.p, back.p, 1, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], (float(i) + float(100 + i)) * 0.5f);
}

TEST(FrameHelpersTest, EdgeWindowCopyAndOverlapAdd) {
    // With length 10 and edge 3 the head is samples 0 to 2, the middle 3 to 6 and the tail 7 to 9.
    const int length = 10, edge = 3;
    std::vector<float> src(length), window(length), dst(length, 5.0f);
    for (int i = 0; i < length; ++i) {
        src[i] = float(i + 1);
        // The window runs from 0.5 to 0.59 and never reaches 1, so a windowed sample always
        // differs from a copied one. Its middle values must have no effect.
        window[i] = 0.5f + 0.01f * float(i);
    }
    copyWithEdgeWindows(dst.data(), src.data(), length, edge, false, false, window.data());
    EXPECT_EQ(dst, src);

    copyWithEdgeWindows(dst.data(), src.data(), length, edge, true, true, window.data());
    for (int i = 0; i < length; ++i) {
        const bool edgeSample = i < edge || i >= length - edge;
        EXPECT_FLOAT_EQ(dst[i], edgeSample ? window[i] * src[i] : src[i]) << i;
    }

    // Head and tail overlap (L <= 2E): the tail, written last, wins.
    std::vector<float> shortDst(4, 0.0f);
    // The tail starts at 4 - 3 = 1, so samples 1 and 2 belong to both edges. Only sample 0 is left
    // to the head, which is copied without a window here.
    copyWithEdgeWindows(shortDst.data(), src.data(), 4, 3, false, true, window.data());
    EXPECT_EQ(shortDst[0], src[0]);
    EXPECT_FLOAT_EQ(shortDst[1], window[1] * src[1]);
    EXPECT_FLOAT_EQ(shortDst[3], window[3] * src[3]);

    // Only the head is added to what acc holds. The middle and the tail replace it, so the old 2.0
    // must not show through there.
    std::vector<float> acc(length, 2.0f);
    overlapAddWithEdgeWindows(src.data(), acc.data(), length, edge, true, true, window.data());
    for (int i = 0; i < edge; ++i) EXPECT_FLOAT_EQ(acc[i], 2.0f + window[i] * src[i]);
    for (int i = edge; i < length - edge; ++i) EXPECT_EQ(acc[i], src[i]);
    for (int i = length - edge; i < length; ++i) EXPECT_FLOAT_EQ(acc[i], window[i] * src[i]);
    // Without the head flag nothing is added: the head is stored too, and the earlier contents of
    // acc vanish completely.
    overlapAddWithEdgeWindows(src.data(), acc.data(), length, edge, false, false, window.data());
    EXPECT_EQ(acc, src);
}

// The frame steps run four floats at a time: over frame and edge lengths that
// leave every remainder of four, on offset (unaligned) arrays, each output
// float is exactly the plain per-sample rule's.
TEST(FrameHelpersTest, EdgeWindowStepsMatchThePlainRuleAtEveryLength) {
    struct Case {
        int length, edge;
    };
    // The pairs cover edges that meet exactly (256 / 128, 30 / 15), a single middle sample (257 /
    // 128, 1023 / 511, 13 / 6), edges that overlap (9 / 5), an edge as long as the frame or longer
    // (7 / 7, 6 / 10) and no edge at all (31 / 0).
    const Case cases[] = {{256, 128}, {257, 128}, {1023, 511}, {1024, 512}, {9, 5},
                          {13, 6},    {7, 7},     {6, 10},     {31, 0},     {30, 15}};
    for (const Case& c : cases) {
        // Bit 0 is the head flag and bit 1 the tail flag, so the four values give all
        // combinations.
        for (int flags = 0; flags < 4; ++flags) {
            const bool head = (flags & 1) != 0, tail = (flags & 2) != 0;
            SCOPED_TRACE(testing::Message() << c.length << " / " << c.edge << " head " << head
                                            << " tail " << tail);
            const int n = c.length;
            // Each array has one float more than the frame. Float 0 lies before the shifted frame
            // and serves as a guard, which the checks after the sample loop read.
            std::vector<float> src(n + 1), window(n + 1), dst(n + 1, -7.0f), acc(n + 1);
            for (int i = 0; i <= n; ++i) {
                src[i] = std::sin(0.37f * float(i)) * 1000.0f + 0.1f;
                window[i] = 0.3f + 0.6f * std::cos(0.011f * float(i)) * std::cos(0.011f * float(i));
                acc[i] = std::cos(0.21f * float(i)) * 333.0f;
            }
            // One float in, so no run starts on a 16-byte boundary.
            const float* s = src.data() + 1;
            const float* w = window.data() + 1;
            std::vector<float> copied = dst, added = acc;
            copyWithEdgeWindows(copied.data() + 1, s, n, c.edge, head, tail, w);
            overlapAddWithEdgeWindows(s, added.data() + 1, n, c.edge, head, tail, w);
            for (int i = 0; i < n; ++i) {
                // The tail owns a sample that lies in both edges, even when its flag is off. For 9
                // / 5 the tail starts at 4, so the head keeps only samples 0 to 3; for 6 / 10 the
                // tail start is negative and the whole frame is tail.
                const bool inTail = c.edge > 0 && i >= n - c.edge;
                const bool inHead = i < c.edge && !inTail;
                float wantCopy = s[i], wantAdd = s[i];
                if (inTail && tail) {
                    wantCopy = wantAdd = w[i] * s[i];
                } else if (inHead) {
                    wantCopy = head ? w[i] * s[i] : s[i];
                    // acc is indexed one higher because the function was given added.data() + 1.
                    // With the head flag off the rule stores the sample instead of adding it.
                    wantAdd = head ? acc[i + 1] + w[i] * s[i] : s[i];
                }
                // The comparison is exact, so the vector steps must do the same multiplication and
                // addition per sample as the plain rule, not merely come close.
                ASSERT_EQ(copied[i + 1], wantCopy) << "copy, float " << i;
                ASSERT_EQ(added[i + 1], wantAdd) << "overlap-add, float " << i;
            }
            EXPECT_EQ(copied[0], -7.0f) << "the copy wrote before its frame";
            EXPECT_EQ(added[0], acc[0]) << "the overlap-add wrote before its frame";
        }
    }
}

TEST(FrameHelpersTest, DoubleWindowedAddsThreeQuartersAndStoresTheRest) {
    const int length = 1024;
    // dst starts at 1, so an added sample and a stored one differ by exactly 1 and the border
    // between the two parts can be located.
    std::vector<float> src(length), a(length), b(length), dst(length, 1.0f);
    for (int i = 0; i < length; ++i) {
        src[i] = float(i % 7) - 3.0f;
        a[i] = 0.25f + float(i) / length;
        b[i] = 1.5f - float(i) / length;
    }
    // With the flag false the first 768 of 1,024 samples are added and the last 256 replace what
    // was there. With the flag true, below, the whole frame is stored. Both windows multiply the
    // source in either case.
    overlapAddDoubleWindowed(src.data(), dst.data(), length, false, a.data(), b.data());
    for (int i = 0; i < 768; ++i) ASSERT_FLOAT_EQ(dst[i], 1.0f + a[i] * src[i] * b[i]) << i;
    for (int i = 768; i < length; ++i) ASSERT_FLOAT_EQ(dst[i], a[i] * src[i] * b[i]) << i;
    std::fill(dst.begin(), dst.end(), 1.0f);
    overlapAddDoubleWindowed(src.data(), dst.data(), length, true, a.data(), b.data());
    for (int i = 0; i < length; ++i) ASSERT_FLOAT_EQ(dst[i], a[i] * src[i] * b[i]) << i;
}

// --- transforms on a bound FFT area ---

class StereoFftTest : public dsptest::FftSuite {
protected:
    // The area must be allocated before it is bound. A failed allocation ends SetUp, and the test
    // body is then not run.
    void SetUp() override {
        ASSERT_TRUE(buffers.allocate());
        block.bindFftBuffers(buffers);
    }
    void TearDown() override { buffers.release(); }

    FftBuffers buffers;
    Audio block;
};

TEST_F(StereoFftTest, ForwardMatchesDirectDftAndInverseRestoresTheFrame) {
    for (int order : {1, 2, 3, 5, 8, 11}) {
        const int n = 1 << order;
        for (bool vec : {false, true}) {
            // In place, the spectrum overwrites the samples and the inverse then overwrites the
            // spectrum, so each step must have finished reading a value before it replaces it.
            for (bool inPlace : {false, true}) {
                VectorPathScope scope(vec);
                // The spectrum takes 4 (N/2 + 1) = 2N + 4 floats, four more than the samples. All
                // arrays have room for it, since in place the sample array holds the spectrum too.
                AlignedFloats samples(2 * n + 8), spectrum(2 * n + 8), back(2 * n + 8);
                dsptest::fillNoise(samples.p, 2 * n, order);
                // The in-place run destroys samples, so the reference transforms and the final
                // comparison need their own copy.
                const std::vector<float> input(samples.p, samples.p + 2 * n);
                // A stride of 2 picks one channel out of the interleaved frame; starting one float
                // later gives the right channel.
                const auto refL = dsptest::directDft(input.data(), n, 2);
                const auto refR = dsptest::directDft(input.data() + 1, n, 2);

                float* spec = inPlace ? samples.p : spectrum.p;
                block.fftForwardStereo(spec, order, samples.p);
                // A bin sums N samples, so the allowed error grows with N: 0.00003 for N = 2 and
                // about 0.02 for N = 2,048.
                const double tol = 1e-5 * n + 1e-5;
                for (int k = 0; k <= n / 2; ++k) {
                    ASSERT_NEAR(spec[4 * k], refL[2 * k], tol) << order << " bin " << k;
                    ASSERT_NEAR(spec[4 * k + 1], refL[2 * k + 1], tol) << order << " bin " << k;
                    ASSERT_NEAR(spec[4 * k + 2], refR[2 * k], tol) << order << " bin " << k;
                    ASSERT_NEAR(spec[4 * k + 3], refR[2 * k + 1], tol) << order << " bin " << k;
                }
                float* out = inPlace ? spec : back.p;
                // The inverse includes the division by N: the frame comes back at its original
                // level without any scaling here.
                block.fftInverseStereo(spec, order, out);
                for (int i = 0; i < 2 * n; ++i)
                    ASSERT_NEAR(out[i], input[i], 1e-5) << order << " sample " << i;
            }
        }
    }
}

TEST_F(StereoFftTest, VectorAndPlainTransformsAgree) {
    const int order = 10, n = 1 << order;
    AlignedFloats samples(2 * n + 8), plain(2 * n + 8), vec(2 * n + 8);
    dsptest::fillNoise(samples.p, 2 * n, 42);
    {
        VectorPathScope scope(false);
        block.fftForwardStereo(plain.p, order, samples.p);
    }
    {
        VectorPathScope scope(true);
        block.fftForwardStereo(vec.p, order, samples.p);
    }
    // 2N + 4 floats cover all 513 bins of both channels. The two paths must agree exactly, not
    // just within a tolerance.
    for (int i = 0; i < 2 * n + 4; ++i) ASSERT_EQ(plain[i], vec[i]) << i;
}

TEST_F(StereoFftTest, UnboundAreaTransformsNothing) {
    FftBuffers none;
    Audio unbound;
    // These buffers were never allocated. The transform must then return without touching its
    // output, which keeps the 9.0 it was filled with.
    unbound.bindFftBuffers(none);
    std::vector<float> samples(16, 1.0f), spectrum(24, 9.0f);
    unbound.fftForwardStereo(spectrum.data(), 3, samples.data());
    EXPECT_EQ(spectrum[0], 9.0f);
}

// Synthesis step on a block with a ring and a tail, order 12 (N = 4,096).
class StereoOverlapAddTest : public StereoFftTest {
protected:
    static constexpr int kOrder = 12, kN = 1 << kOrder, kH = 1024;

    void SetUp() override {
        StereoFftTest::SetUp();
        block.fftOrder = kOrder;
        block.fftSize = kN;
        block.overlap = kH;
        // Ring lengths and positions count floats, not frames. One step writes N - H = 3,072
        // frames or 6,144 floats, and the ring has 6,146, so a step starting at 0 does not wrap
        // and ring[2 * i] is output frame i.
        block.ringLength = 2 * (kN - kH) + 2;
        block.ringWrite = 0;
        block.outputRing = ring.p;
        block.crossfadeRamp = ramp.p;
        block.crossfadeSaved = saved.p;
        // The ramp reaches exactly 1 at its last entry because it divides by H - 1.
        for (int k = 0; k < kH; ++k) ramp[k] = float(k) / float(kH - 1);
    }
    // Spectrum of an interleaved frame, built with the helpers under test
    // (their round trip is checked above).
    void spectrumOf(const std::vector<float>& frame) {
        AlignedFloats tmp(2 * kN + 8);
        std::copy(frame.begin(), frame.end(), tmp.p);
        block.fftForwardStereo(spectrum.p, kOrder, tmp.p);
    }
    // A constant frame comes back from the inverse as the same constant, so whatever shape appears
    // in the ring or the tail is the taper or crossfade itself.
    std::vector<float> constantFrame(float left, float right) const {
        std::vector<float> f(2 * kN);
        for (int i = 0; i < kN; ++i) {
            f[2 * i] = left;
            f[2 * i + 1] = right;
        }
        return f;
    }

    AlignedFloats ring{2 * kN + 8}, ramp{kH}, saved{2 * kH}, tail{2 * kH}, spectrum{2 * kN + 8};
};

TEST_F(StereoOverlapAddTest, TaperScalesTheFrameEdgesAndTheTailWaits) {
    block.fadeOption = 0; // T = truncation of 1,024 × 0.085 = 87
    spectrumOf(constantFrame(1.0f, 2.0f));
    // The stored tail is added to the head of the new frame. With 0.5 in it, the first left output
    // is 0.5 + 1/87, and after the taper the sum stays at 1.5 until frame H.
    for (int i = 0; i < 2 * kH; ++i) tail[i] = 0.5f;
    block.inverseFftOverlapAdd(spectrum.p, tail.p, 0);

    EXPECT_EQ(block.ringWrite, 2 * (kN - kH));
    for (int i = 0; i < 87; ++i) {
        ASSERT_NEAR(ring[2 * i], 0.5f + float(i + 1) / 87.0f, 1e-5) << i;
        ASSERT_NEAR(ring[2 * i + 1], 0.5f + 2.0f * float(i + 1) / 87.0f, 1e-5) << i;
    }
    for (int i = 87; i < kH; ++i) ASSERT_NEAR(ring[2 * i], 1.5f, 1e-5) << i;
    for (int i = kH; i < kN - kH; ++i) ASSERT_NEAR(ring[2 * i + 1], 2.0f, 1e-5) << i;
    // The new tail is the frame's last H frames, tapered at its very end.
    for (int i = 0; i < kH - 87; ++i) ASSERT_NEAR(tail[2 * i], 1.0f, 1e-5) << i;
    // j counts back from the last frame, which has the weight 1/87; the taper is the mirror image
    // of the one at the head.
    for (int j = 0; j < 87; ++j)
        ASSERT_NEAR(tail[2 * (kH - 1 - j)], float(j + 1) / 87.0f, 1e-5) << j;

    block.fadeOption = 1; // T = 256
    // The write position returns to 0 so that ring indices are frame positions again, and the tail
    // left by the first call is cleared so that it does not add to the result. The spectrum is
    // used a second time, so the synthesis must leave it intact.
    block.ringWrite = 0;
    for (int i = 0; i < 2 * kH; ++i) tail[i] = 0.0f;
    block.inverseFftOverlapAdd(spectrum.p, tail.p, 0);
    EXPECT_NEAR(ring[2 * 255], 1.0f, 1e-5);
    EXPECT_NEAR(ring[2 * 127], 128.0f / 256.0f, 1e-5);
}

TEST_F(StereoOverlapAddTest, PendingDcFadesInOverTheHeadAndOutOverTheTail) {
    block.fadeOption = 0;
    spectrumOf(constantFrame(0.0f, 0.0f));
    // With a silent frame and an empty tail, the offset is all that reaches the output: it rises
    // along the ramp over H frames, stays at 1, and its fall is kept in the tail.
    block.pendingDc[0] = 1.0f;
    block.pendingDc[1] = 0.0f;
    block.inverseFftOverlapAdd(spectrum.p, tail.p, 0); // the taper of a zero frame is zero
    // The offset must be used up by one call. If it stayed, the second frame below would fade it
    // in again, and ramp plus 1 - ramp would give a constant 1 instead of a fade-out.
    EXPECT_EQ(block.pendingDc[0], 0.0f);
    for (int k = 0; k < kH; ++k) {
        ASSERT_NEAR(ring[2 * k], ramp[k], 1e-5) << k;
        ASSERT_NEAR(ring[2 * k + 1], 0.0f, 1e-5) << k;
        ASSERT_NEAR(tail[2 * k], 1.0f - ramp[k], 1e-5) << k;
    }
    for (int k = kH; k < kN - kH; ++k) ASSERT_NEAR(ring[2 * k], 1.0f, 1e-5) << k;

    // A second frame with no offset: its head plus the stored tail gives the
    // continuation 1 − r of the offset across the overlap.
    block.ringWrite = 0;
    block.inverseFftOverlapAdd(spectrum.p, tail.p, 0);
    for (int k = 0; k < kH; ++k) ASSERT_NEAR(ring[2 * k], 1.0f - ramp[k], 1e-5) << k;
}

TEST_F(StereoOverlapAddTest, ShortHopCrossfadesSavedSegmentsAndWritesNothingWithoutLength) {
    spectrumOf(constantFrame(1.0f, -1.0f));
    block.shortHopCount = 1;
    // In short-hop mode the crossfade length is also the number of frames written, so a length of
    // 0 leaves the write position where it was.
    block.crossfadeLength = 0;
    block.inverseFftOverlapAdd(spectrum.p, tail.p, 0);
    EXPECT_EQ(block.ringWrite, 0);

    const int c = 64;
    block.crossfadeLength = c;
    block.shortHopMargin = 8;
    // Fading from saved zeros to a constant frame shows the weight of the new segment directly.
    // The constant also makes the result independent of where in the frame the segment is taken.
    for (int i = 0; i < 2 * c; ++i) saved[i] = 0.0f;
    block.inverseFftOverlapAdd(spectrum.p, tail.p, 0);
    EXPECT_EQ(block.ringWrite, 2 * c);
    for (int k = 0; k < c; ++k) {
        // The weight is k / 64, from 0 up to 63/64, and not the fixture's ramp of k / 1,023. The
        // looser tolerance is far below the difference between the two.
        ASSERT_NEAR(ring[2 * k], float(k) / c, 1e-4) << k;
        ASSERT_NEAR(ring[2 * k + 1], -float(k) / c, 1e-4) << k;
        // The saved segment must be replaced by new frames, since the next short hop fades out
        // from it.
        ASSERT_NEAR(saved[2 * k], 1.0f, 1e-5) << k;
    }
}

TEST_F(StereoOverlapAddTest, ShiftedSynthesisHoldsEachFrameForTwoPositions) {
    // A half-length spectrum (order 11) of a ramp: each of its frames stands
    // for two full-rate positions, scaled by 1/2.
    const int half = kN / 2;
    AlignedFloats frame(2 * half + 8);
    // Values repeat every 100 frames and differ between neighbours, so a position that reads the
    // wrong source frame is noticed.
    for (int q = 0; q < half; ++q) {
        frame[2 * q] = float(q % 100);
        frame[2 * q + 1] = 1.0f;
    }
    block.fftForwardStereo(spectrum.p, kOrder - 1, frame.p);
    block.fadeOption = 0;
    block.inverseFftOverlapAdd(spectrum.p, tail.p, 1);
    EXPECT_EQ(block.ringWrite, 2 * (kN - kH));
    // The range leaves out the first H positions, where the taper and the old tail act, and the
    // last H, which go to the tail. Positions 1,024 and 1,025 both read source frame 512, whose
    // value 12 comes out as 6.
    for (int p = kH; p < kN - kH; ++p)
        ASSERT_NEAR(ring[2 * p], 0.5f * float((p / 2) % 100), 1e-3) << p;
}

} // namespace
