// The older format's encoder through its entropy coder to a receiver built
// from the receiver-side operations: codes, reconstruction energy and the
// whole coding state must agree after every block, across resets; then the
// encoder's edge cases, its reset record and its rate control.
#include "ReferenceLegacyDecoder.h"
#include "codec/HuffmanCoder.h"
#include "codec/LegacyEncoder.h"
#include "codec/QuadrelContext.h"
#include "platform/AlignedAlloc.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace codec;
using testsupport::ReferenceLegacyDecoder;

// Buffers hold one plane per channel: sample i of channel c is at c * kPlane + i whatever the
// block length. A block can therefore have at most 4096 samples here.
constexpr std::size_t kPlane = 4096;
constexpr std::uint64_t kBlockMicros = 10625; // 408 samples at 38,400 Hz

// A generator of test input. It is given the absolute sample time t, so a signal runs on unbroken
// across blocks of differing length, and the random generator comes from the caller, so a run can
// be repeated.
struct Signal {
    const char* name;
    float (*sample)(int channel, std::uint64_t t, std::mt19937& random);
};

float tones(int c, std::uint64_t t, std::mt19937&) {
    const double f[3] = {1000, 440, 3000}, a[3] = {0.5, 0.3, 0.05};
    return static_cast<float>(a[c] * std::sin(2 * M_PI * f[c] * static_cast<double>(t) / 38400));
}
float noise(int c, std::uint64_t, std::mt19937& random) {
    return std::uniform_real_distribution<float>(-0.5f, 0.5f)(random) * (c == 2 ? 0.1f : 1.0f);
}
float silence(int, std::uint64_t, std::mt19937&) { return 0.0f; }
/// Loud tones with noise, a jump every 3,000 samples, channel 2 silent for a while.
float loud(int c, std::uint64_t t, std::mt19937& random) {
    if (c == 2 && t < 5000)
        return 0.0f;
    const float jump = (t / 3000) % 2 ? 0.4f : -0.4f;
    // Dividing by 0.05 lifts channel 2's tone to an amplitude of 0.5, while channels 0 and 1 keep
    // theirs. With noise and jump, channel 0 peaks near 0.5 + 0.05 + 0.4 = 0.95.
    return 0.5f * tones(c, t, random) / (c == 2 ? 0.05f : 0.5f) + 0.1f * noise(c, t, random) + jump;
}
// The bad samples hit all three channels at the same instant: infinity in channel 1, NaN in the
// others. A spacing of 997 is no multiple of a block length, so their position within the block
// keeps moving.
float damaged(int c, std::uint64_t t, std::mt19937& random) {
    if (t % 997 == 5)
        return c == 1 ? std::numeric_limits<float>::infinity() : std::nanf("");
    return tones(c, t, random);
}

// Sender and receiver have separate coding states and separate entropy coders. They share the
// context, the reset record, the packet and the figures handed to both rate controls, so equal
// states after a block show that the receiver worked them out itself.
struct LegacyRoundTrip : ::testing::Test {
    QuadrelContext context;
    std::unique_ptr<LegacyEncoder> encoder = std::make_unique<LegacyEncoder>(context);
    std::unique_ptr<ReferenceLegacyDecoder> decoder = std::make_unique<ReferenceLegacyDecoder>(context);
    std::unique_ptr<HuffmanCoder> sendCoder = std::make_unique<HuffmanCoder>(context);
    std::unique_ptr<HuffmanCoder> receiveCoder = std::make_unique<HuffmanCoder>(context);
    std::vector<float> input = std::vector<float>(3 * kPlane);
    std::vector<std::int32_t> codes = std::vector<std::int32_t>(3 * kPlane);
    std::vector<std::int32_t> received = std::vector<std::int32_t>(3 * kPlane);
    std::vector<std::int32_t> joint = std::vector<std::int32_t>(2 * kPlane);
    std::vector<double> recon = std::vector<double>(3 * kPlane);
    std::vector<std::uint8_t> packet = std::vector<std::uint8_t>(32766);

    // The encoder writes the record, the decoder starts from it, and both are set to the same
    // rate. The escape width must agree on both sides because the coded blocks do not carry it; a
    // receiver with another width would misread everything after the first escape.
    void reset(std::uint32_t rate) {
        std::uint8_t record[LegacyEncoder::kResetRecordBytes];
        encoder->resetState(record);
        const std::uint32_t escape = encoder->configure(rate);
        decoder->importState(record);
        ASSERT_EQ(decoder->configure(rate), escape);
        for (HuffmanCoder* coder : {sendCoder.get(), receiveCoder.get()}) {
            coder->setDirectRange(rate);
            coder->setEscapeBits(escape);
        }
    }

    /// Codes the planes as the stream carries them (channels 0 and 1 jointly,
    /// channel 2 with zero runs unless silent), decodes them on the receiving
    /// side and returns the packet's bytes.
    std::uint64_t sendBlock(std::size_t n, bool silent) {
        // The entropy coder takes one unbroken run of values, so channels 0 and 1 are packed
        // without the gap between their planes. One histogram then serves both.
        for (std::size_t i = 0; i < n; ++i) {
            joint[i] = codes[i];
            joint[n + i] = codes[kPlane + i];
        }
        std::uint64_t bytes = sendCoder->encode(joint.data(), 2 * n, packet.data(), packet.size());
        EXPECT_GT(bytes, 0u);
        std::uint64_t third = 0;
        if (!silent) {
            third = sendCoder->encodeWithZeroRuns(codes.data() + 2 * kPlane, n, packet.data() + bytes,
                                                  packet.size() - bytes);
            EXPECT_GT(third, 0u);
        }
        std::uint64_t used = 0;
        // The output goes back into joint and overwrites what was sent, so comparisons have to use
        // codes. The used count must match exactly, as channel 2's block starts right behind this
        // one.
        EXPECT_EQ(receiveCoder->decode(packet.data(), bytes, 2 * n, joint.data(), used), 2 * n);
        EXPECT_EQ(used, bytes);
        for (std::size_t i = 0; i < n; ++i) {
            received[i] = joint[i];
            received[kPlane + i] = joint[n + i];
            // A silent block carries nothing for channel 2, so the receiver has to fill in zeros
            // itself; otherwise the codes of the block before would stay in place.
            received[2 * kPlane + i] = 0;
        }
        if (!silent) {
            EXPECT_EQ(receiveCoder->decodeWithZeroRuns(packet.data() + bytes, third, n,
                                                       received.data() + 2 * kPlane, used), n);
            EXPECT_EQ(used, third);
        }
        return bytes + third + 2;
    }

    // Exact equality of doubles is intended. Each block is predicted and quantised from the state
    // the last one left, so even a tiny difference would carry on into later blocks. A failed
    // ASSERT leaves just this function, which is why the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE.
    void expectSameState() {
        CodecState& a = encoder->state();
        CodecState& b = decoder->state();
        for (int c = 0; c < 3; ++c) {
            const int ring = c < 2 ? 16 : 6;
            for (int i = 0; i < ring; ++i)
                ASSERT_EQ(a.history(c).samples[i], b.history(c).samples[i]) << "channel " << c << " slot " << i;
            ASSERT_EQ(a.history(c).writeIndex, b.history(c).writeIndex) << c;
            ASSERT_EQ(a.quantizerState(c).energy, b.quantizerState(c).energy) << c;
            ASSERT_EQ(a.quantizerState(c).scale, b.quantizerState(c).scale) << c;
        }
        ASSERT_EQ(a.reservoir(), b.reservoir());
    }
};

TEST_F(LegacyRoundTrip, TheReceiverFollowsTheEncoderExactly) {
    const Signal signals[] = {{"tones", tones}, {"noise", noise}, {"silence", silence},
                              {"loud", loud},   {"damaged", damaged}};
    for (const Signal& signal : signals) {
        // The lowest rate thus has to do better than -1 dB, and each higher rate has to beat the
        // one before it.
        double previousSnr = -1;
        for (std::uint32_t rate : {96u, 320u, 400u}) {
            SCOPED_TRACE(testing::Message() << signal.name << " at " << rate << " kbit/s");
            // A new encoder and decoder for each rate keep one run's state out of the next. The
            // two entropy coders live on, so the failure count at the end covers the whole test;
            // reset gives them their settings in block 0.
            encoder = std::make_unique<LegacyEncoder>(context);
            decoder = std::make_unique<ReferenceLegacyDecoder>(context);
            std::mt19937 random(rate);
            std::uint64_t t = 0;
            double power = 0, error = 0;
            std::size_t silentBlocks = 0;
            for (int block = 0; block < 45; ++block) {
                // Blocks 10, 21, 32 and 43 have 97 samples, and resets come before blocks 0, 15
                // and 30, so short blocks also follow a state that is well under way.
                SCOPED_TRACE(block);
                // Odd block lengths now and then, resets every 15 blocks.
                const std::size_t n = block % 11 == 10 ? 97 : 408;
                if (block % 15 == 0)
                    reset(rate);
                for (int c = 0; c < 3; ++c)
                    for (std::size_t i = 0; i < n; ++i)
                        input[c * kPlane + i] = signal.sample(c, t + i, random);
                t += n;
                float energy = -1;
                std::uint64_t count = 0;
                // A true result means that channel 2 has nothing but zero codes, and sendBlock
                // then leaves it out of the packet. The count covers channels 0 and 1 together,
                // hence 2n.
                const bool silent = encoder->encode(input.data(), codes.data(), n, energy, count);
                ASSERT_EQ(count, 2 * n);
                silentBlocks += silent;
                const std::uint64_t bytes = sendBlock(n, silent);
                for (int c = 0; c < 3; ++c)
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(received[c * kPlane + i], codes[c * kPlane + i]) << "channel " << c << " sample " << i;
                float rxEnergy = -1;
                decoder->decodeBlock(received.data(), n, recon.data(), rxEnergy);
                ASSERT_EQ(rxEnergy, energy);
                // Multiplying before dividing matters in whole numbers: 97 samples last 10625 × 97
                // / 408 = 2526 µs, while 97 / 408 taken first would be 0. Both sides must get the
                // same duration, bytes and count, or their reservoirs and scales drift apart.
                encoder->updateRateControl(kBlockMicros * n / 408, bytes, count, energy);
                decoder->updateRateControl(kBlockMicros * n / 408, bytes, count, rxEnergy);
                ASSERT_NO_FATAL_FAILURE(expectSameState());
                // The first five blocks are left out while the scale adapts, and the measure
                // covers channels 0 and 1. Non-finite inputs are skipped because a single one
                // would spoil both sums.
                if (block >= 5)
                    for (int c = 0; c < 2; ++c)
                        for (std::size_t i = 0; i < n; ++i) {
                            const double x = input[c * kPlane + i];
                            if (std::isfinite(x)) {
                                power += x * x;
                                error += (recon[c * kPlane + i] - x) * (recon[c * kPlane + i] - x);
                            }
                        }
            }
            if (signal.sample == silence) {
                EXPECT_EQ(silentBlocks, 45u);
                EXPECT_EQ(error, 0.0);
            } else {
                // The quality scale starts from its reset byte and adapts by a
                // fraction per block, so these short runs stay below the codec's
                // settled quality; more bits must still give a cleaner signal.
                const double snr = 10 * std::log10(power / std::max(error, 1e-30));
                std::printf("%-8s %3u kbit/s: signal to coding noise %.1f dB\n", signal.name, rate, snr);
                EXPECT_GT(snr, previousSnr);
                // Noise is exempt from the 20 dB demand: its samples are independent of each
                // other, so prediction gains nothing.
                if (rate == 400 && signal.sample != noise) {
                    EXPECT_GT(snr, 20.0);
                }
                previousSnr = snr;
            }
            if (signal.sample == damaged) {
                EXPECT_GT(encoder->nonFiniteInputs(), 0u);
            } else {
                EXPECT_EQ(encoder->nonFiniteInputs(), 0u);
            }
        }
    }
    EXPECT_EQ(receiveCoder->failedBlocks(), 0u);
}

TEST_F(LegacyRoundTrip, AResetExportsChannelsZeroAndOneAndRestartsChannelTwo) {
    reset(320);
    std::mt19937 random;
    for (std::size_t i = 0; i < 408; ++i)
        for (int c = 0; c < 3; ++c)
            input[c * kPlane + i] = tones(c, i, random);
    float energy;
    std::uint64_t count;
    encoder->encode(input.data(), codes.data(), 408, energy, count);
    encoder->updateRateControl(kBlockMicros, 700, count, energy);
    // This is a copy, so the reset below cannot change it. The energy must be above 0, or the
    // later check that it carries on would prove nothing.
    const QuantizerState<double> third = encoder->state().quantizerState(2);
    ASSERT_GT(third.energy, 0.0);

    std::uint8_t record[36];
    encoder->resetState(record);
    CodecState& s = encoder->state();
    PredictorHistory<double> imported;
    QuantizerState<double> q;
    for (int c = 0; c < 2; ++c) {
        // Each channel takes 18 bytes: 16 for the history, one per sample, then the quantiser
        // state. The encoder has to continue from the coarse values in the record and not from its
        // finer ones, since the receiver knows no others.
        LegacyPredictor<16>::importHistory(record + 18 * c, imported);
        LegacyQuantizer<true>::importState(record + 18 * c + 16, q);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(s.history(c).samples[i], imported.samples[i]) << c << " " << i;
        EXPECT_EQ(s.history(c).writeIndex, 0u);
        EXPECT_EQ(s.quantizerState(c).energy, q.energy);
        EXPECT_EQ(s.quantizerState(c).scale, q.scale);
    }
    // The 36 bytes hold nothing for channel 2, so its history restarts from zeros, which the
    // receiver can do without being told.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.history(2).samples[i], 0.0) << i;
    EXPECT_EQ(s.history(2).writeIndex, 0u);
    EXPECT_EQ(s.quantizerState(2).energy, third.energy) << "channel 2's quantiser state carries on";
    EXPECT_EQ(s.quantizerState(2).scale, third.scale);
    EXPECT_EQ(s.reservoir(), 0);
}

TEST_F(LegacyRoundTrip, BlockEdgeCases) {
    // The odd starting values show that even an empty block writes both outputs.
    float energy = -1;
    std::uint64_t count = 99;
    reset(320);
    EXPECT_TRUE(encoder->encode(input.data(), codes.data(), 0, energy, count)) << "an empty block";
    EXPECT_EQ(energy, 0.0f);
    EXPECT_EQ(count, 0u);

    // Silence on a fresh encoder: every code 0, the state-derived steps stay at 2^-15.
    EXPECT_TRUE(encoder->encode(input.data(), codes.data(), 408, energy, count));
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](std::int32_t v) { return v == 0; }));
    EXPECT_EQ(energy, 0.0f);
    EXPECT_EQ(count, 816u);
    EXPECT_EQ(encoder->state().quantizerState(0).energy, 0.0);

    // Channel 2 then steps at 0.02: 0.031 is 1.55 steps, code 2.
    input[2 * kPlane] = 0.031f;
    EXPECT_FALSE(encoder->encode(input.data(), codes.data(), 1, energy, count));
    // The history is silent, so the prediction is 0 and 0.031 / 0.02 = 1.55 rounds to 2, rebuilt
    // as 2 × 0.02 = 0.04. It lands in slot 0 because the 408 zeros before it are 68 full turns of
    // the six-slot ring.
    EXPECT_EQ(codes[2 * kPlane], 2);
    EXPECT_NEAR(encoder->state().history(2).samples[0], 0.04, 1e-15);
}

TEST_F(LegacyRoundTrip, ConfigureReturnsTheEscapeWidthAndRefusesRatesBeyondTheTable) {
    // A width of 0 means the rate was refused and the encoder is left unconfigured. The last pair
    // must stay a refused rate, as the silence check below depends on it. Acceptance here does not
    // promise a codable block: 576 gives 11 bits, while HuffmanCoder refuses 544 and 607.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{320, 8}, {576, 11}, {64, 5}, {400, 9}, {671, 12},
                                                             {672, 0}, {800, 0},  {63, 0}};
    for (const auto& [rate, bits] : cases) {
        EXPECT_EQ(encoder->configure(rate), bits) << rate;
        EXPECT_EQ(encoder->configured(), bits != 0) << rate;
    }
    // Unconfigured, a block codes as silence.
    for (std::size_t i = 0; i < 408; ++i)
        input[i] = 0.5f;
    // Filling with 7 first shows that encode really writes the zeros, from channel 0's first
    // sample to channel 2's last.
    codes.assign(codes.size(), 7);
    float energy;
    std::uint64_t count;
    EXPECT_TRUE(encoder->encode(input.data(), codes.data(), 408, energy, count));
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[2 * kPlane + 407], 0);
}

TEST_F(LegacyRoundTrip, RateControl) {
    reset(320);
    CodecState& s = encoder->state();
    s.quantizerState(0).scale = s.quantizerState(1).scale = 1.0;
    s.quantizerState(2).scale = 0.7;
    // 3,400 bits allowed, 4,000 used: 600 overspent, the quantisers hear 4,600.
    encoder->updateRateControl(kBlockMicros, 500, 816, 10.0f);
    // 320 kbit/s over 10.625 ms allows 3400 bits and 500 bytes are 4000, so a positive reservoir
    // means overspending. The quantisers are told 4000 + 600, which raises the scale by 4600 /
    // 3400 − 1, about 0.353.
    EXPECT_EQ(s.reservoir(), 600);
    EXPECT_NEAR(s.quantizerState(0).scale, 1.0 + 4600.0 / 3400 - 1, 1e-12);
    EXPECT_EQ(s.quantizerState(1).scale, s.quantizerState(0).scale);
    EXPECT_EQ(s.quantizerState(2).scale, 0.7);

    // Small packets save bits up to 10 ms worth and no more.
    for (int i = 0; i < 200; ++i)
        encoder->updateRateControl(kBlockMicros, 10, 816, 10.0f);
    // Each small packet saves 3400 − 80 = 3320 bits, so the reservoir goes from 600 to -2720 and
    // meets its lower limit on the second call. The remaining calls show that it stays there.
    EXPECT_EQ(s.reservoir(), -3200);
    // The quantisers still hear three quarters of what was used.
    const double before = s.quantizerState(0).scale = 2.0;
    encoder->updateRateControl(kBlockMicros, 100, 816, 10.0f);
    // 800 bits used plus the reservoir of -3200 would be negative, so the floor of 600 applies.
    // The drop of 1 − 600 / 3400, about 0.824, counts by half and takes the scale from 2 to about
    // 1.588, whereas the rise above counted in full.
    EXPECT_NEAR(s.quantizerState(0).scale, std::max(0.0, (before - (1 - 600.0 / 3400)) * 0.5 + before * 0.5), 1e-12);
}

TEST(LegacyEncoderTest, AChannelQuantizerThatCannotBeAllocatedFailsTheConstruction) {
    QuadrelContext context;
    // The encoder's own storage is not from the allocator here, so the next
    // aligned allocation is the first channel quantiser's.
    void* storage = platform::alignedAlloc(sizeof(LegacyEncoder));
    ASSERT_NE(storage, nullptr);
    ::testing::internal::CaptureStderr();
    // The failure is armed after the storage has been obtained, or that allocation would be the
    // one to fail. It is disarmed right after the throw so that nothing later is hit.
    platform::failNextAllocations(1);
    EXPECT_THROW(::new (storage) LegacyEncoder(context), std::bad_alloc);
    platform::failNextAllocations(0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Memory allocation of size " + std::to_string(sizeof(LegacyQuantizer<true>)) + " failed."),
              std::string::npos)
        << said;
    // The constructor threw, so there is no encoder to destroy, just its storage to give back.
    platform::alignedFree(storage);
}

TEST_F(LegacyRoundTrip, EncodeAllocatesNothing) {
    reset(400);
    std::mt19937 random(1);
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 408; ++i)
            input[c * kPlane + i] = noise(c, i, random);
    float energy;
    std::uint64_t count;
    // The reset and the filling of the input stay outside the counted part. What is measured is
    // the work repeated for each block: encoding, both entropy coder calls and the rate control.
    const std::size_t allocations = testsupport::allocationsIn([&] {
        const bool silent = encoder->encode(input.data(), codes.data(), 408, energy, count);
        sendCoder->encode(codes.data(), 816, packet.data(), packet.size());
        if (!silent)
            sendCoder->encodeWithZeroRuns(codes.data() + 2 * kPlane, 408, packet.data(), packet.size());
        encoder->updateRateControl(kBlockMicros, 600, count, energy);
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace
