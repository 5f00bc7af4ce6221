// The current encoders end to end: bit-exact round trips through the
// sorted-list coder and a receiver, agreement with a single-threaded run,
// the stream parameters and rate control, the reset snapshot, the block
// edge cases and a clean stop of the worker.
#include "LogCapture.h"
#include "ReferenceCodec.h"
#include "ReferenceSortedListDecoder.h"
#include "codec/Encoder.h"
#include "codec/QuadrelContext.h"
#include "codec/SortedListHuffmanCoder.h"
#include "platform/AlignedAlloc.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace codec;
using testsupport::ReferenceCodec;
using testsupport::ReferenceSortedListDecoder;

// The distance between the channel planes in every buffer, whatever the block size: sample i of
// channel p is at p * kPlane + i. A block may hold at most this many samples.
constexpr std::size_t kPlane = 4096;

enum class Signal { Tones, Noise, Silence, Mono, Steps };
const char* name(Signal s) {
    switch (s) {
    case Signal::Tones: return "tones";
    case Signal::Noise: return "noise";
    case Signal::Silence: return "silence";
    case Signal::Mono: return "mono";
    case Signal::Steps: return "steps";
    }
    return "?";
}

/// Block b of a signal: three planes of n samples at 38,400 samples/s.
void makeBlock(Signal signal, int b, std::size_t n, std::mt19937& random, std::vector<float>& planes) {
    // The generator belongs to the caller and runs on from block to block, so the noise does not
    // repeat, yet a run can be reproduced from its seed.
    std::normal_distribution<float> noise(0.0f, 1.0f);
    // Samples from n to the end of each plane stay zero.
    planes.assign(3 * kPlane, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        // Time is counted from the start of the stream, so the tones pass a block boundary without
        // a jump. With 408 samples, block 1 starts at 408 / 38,400 s = 10.625 ms.
        const double t = (b * static_cast<double>(n) + i) / 38400.0;
        float l = 0, r = 0, third = 0;
        switch (signal) {
        case Signal::Tones:
            l = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 5000 * t));
            r = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * t + 0.5));
            third = static_cast<float>(0.05 * std::sin(2 * M_PI * 3000 * t));
            break;
        case Signal::Noise:
            l = 0.15f * noise(random);
            r = 0.1f * noise(random);
            third = 0.02f * noise(random);
            break;
        case Signal::Silence:
            break;
        case Signal::Mono:
            l = static_cast<float>(0.4 * std::sin(2 * M_PI * 300 * t)) + 0.05f * noise(random);
            r = static_cast<float>(0.2 * std::sin(2 * M_PI * 700 * t));
            break;
        case Signal::Steps: {
            // The level changes every three blocks between 0.005 and 0.5, a step of 40 dB that the
            // scale adaptation has to follow.
            const float level = (b / 3) % 2 ? 0.5f : 0.005f;
            // Every fifth block also carries an offset of 0.3, which puts jumps at the block
            // boundaries.
            l = level * static_cast<float>(std::sin(2 * M_PI * 800 * t)) + (b % 5 == 0 ? 0.3f : 0.0f);
            r = level * noise(random);
            // The third signal is present in one block out of four, so the stream switches between
            // a silent and a non-silent channel 2.
            third = (b % 4 == 1) ? 0.03f * noise(random) : 0.0f;
            break;
        }
        }
        planes[i] = l;
        planes[kPlane + i] = r;
        planes[2 * kPlane + i] = third;
    }
}

struct RoundTrip {
    Signal signal;
    std::uint32_t bitRate;
    std::int32_t codingMode; // 1, 2: double precision; 3: single precision
};

struct Outcome {
    double snr = 0; // dB, channels 0 and 1 after the receiver's inverse pre-filter
    // Counted at the end of a block. The early returns leave it short, which is how callers notice
    // a broken run.
    std::uint64_t blocks = 0;
};

/// Runs `blocks` blocks through the encoder, the entropy coder, the
/// reference receiver and a single-threaded sender, resetting every
/// `resetEvery` blocks; fails the test on the first difference.
template <class T, int N>
Outcome runRoundTrip(const RoundTrip& k, int blocks, int resetEvery, std::size_t n) {
    // Declared first and therefore destroyed last, after the encoder and the coder that were built
    // with it.
    QuadrelContext context;
    auto encoder = std::unique_ptr<Encoder<T, N>>(new Encoder<T, N>(context));
    auto coder = std::make_unique<SortedListHuffmanCoder>(context);
    auto sender = std::make_unique<ReferenceCodec<T, N>>();
    auto receiver = std::make_unique<ReferenceCodec<T, N>>();
    // The seed depends on the rate and the signal, so each combination has its own repeatable
    // noise: Steps at 320 gives 320 + 4 × 7 = 348.
    std::mt19937 random(static_cast<unsigned>(k.bitRate) + static_cast<unsigned>(k.signal) * 7);
    const bool mono = k.signal == Signal::Mono;
    // Without this flag a stereo rate of 160 would be raised to the floor of 320, and the lowest
    // rate of the table would not be tested.
    const bool lowRate = k.bitRate < 320;
    std::vector<float> input, original, senderInput;
    std::vector<std::int32_t> codes(3 * kPlane), senderCodes(3 * kPlane), decoded(3 * kPlane);
    std::vector<float> senderRecon(3 * kPlane), recon(3 * kPlane);
    std::vector<std::uint8_t> packet(32766);
    double signalPower = 0, errorPower = 0;
    Outcome outcome;
    // Set by the reset in block 0, since 0 is a multiple of any interval, and so valid before the
    // coder first uses it.
    std::int32_t c = 0;
    for (int b = 0; b < blocks; ++b) {
        const std::string where = std::string(name(k.signal)) + " " + std::to_string(k.bitRate) +
                                  " mode " + std::to_string(k.codingMode) + " block " + std::to_string(b);
        std::uint64_t resetBytes = 0;
        if (b % resetEvery == 0) {
            // Encoder and single-threaded sender must write identical records. The receiver gets
            // its start state through these 36 bytes alone, as it would from a stream.
            std::uint8_t record[36], senderRecord[36];
            encoder->resetState(record);
            sender->resetState(senderRecord);
            EXPECT_EQ(std::vector<std::uint8_t>(record, record + 36),
                      std::vector<std::uint8_t>(senderRecord, senderRecord + 36)) << where;
            // The state is imported before the receiver is configured, the same order of reset and
            // configuration as on the sending side.
            receiver->importState(record);
            encoder->setRateControlMode(k.codingMode);
            const std::uint32_t bits = encoder->configure(k.bitRate, lowRate, false, 1, k.bitRate, mono);
            sender->configure(k.bitRate, lowRate, false, 1, k.bitRate, mono, k.codingMode);
            receiver->configure(k.bitRate, lowRate, false, 1, k.bitRate, mono, k.codingMode);
            // The coder and the reader below have to use the same escape width, and it follows
            // from the configured rate.
            coder->setEscapeBits(bits);
            // Taken from the state and not from the request, because configure may have clamped
            // the rate. Mono doubles it, so 160 becomes 320.
            c = static_cast<std::int32_t>(encoder->state().bitRate() * (mono ? 2 : 1));
            resetBytes = 36;
        }
        makeBlock(k.signal, b, n, random, input);
        original = input;
        // In mono both channels carry the mean, so the error is measured against the mean and not
        // against the two inputs.
        if (mono)
            for (std::size_t i = 0; i < n; ++i)
                original[i] = original[kPlane + i] = (original[i] + original[kPlane + i]) * 0.5f;
        // Encoding changes the input planes in place, so the second sender needs its own copy,
        // made before the first call.
        senderInput = input;
        float energy = -1, senderEnergy = -1;
        std::uint64_t count = 0;
        const bool silent = encoder->encode(input.data(), codes.data(), n, energy, count);
        const bool senderSilent = sender->encodeBlock(senderInput.data(), senderCodes.data(), n,
                                                      senderRecon.data(), senderEnergy);
        EXPECT_EQ(count, 2 * n);
        // A differing code would make all later state differ too, so the run stops at the first
        // one.
        for (int p = 0; p < 3; ++p)
            for (std::size_t i = 0; i < n; ++i)
                if (codes[p * kPlane + i] != senderCodes[p * kPlane + i]) {
                    ADD_FAILURE() << where << ": channel " << p << " sample " << i << " code "
                                  << codes[p * kPlane + i] << " single-threaded " << senderCodes[p * kPlane + i];
                    return outcome;
                }
        EXPECT_EQ(silent, senderSilent) << where;
        EXPECT_EQ(energy, senderEnergy) << where;
        EXPECT_EQ(std::vector<float>(input.begin(), input.begin() + n),
                  std::vector<float>(senderInput.begin(), senderInput.begin() + n)) << where;

        // Entropy-code each channel (channel 2 only when it is not silent)
        // and read it back as a receiver does.
        std::uint64_t bytes = 0;
        // Channel 2 is not transmitted when it is silent. Clearing the buffer gives the receiver
        // zeros there and not the previous block's codes.
        std::fill(decoded.begin(), decoded.end(), 0);
        // In mono the block writer's difference channel (1 − 0) is all zeros.
        std::vector<std::int32_t> plane(n);
        for (int p = 0; p < (silent ? 2 : 3); ++p) {
            // In mono channel 1 is sent as its difference from channel 0. Codes of 5 and 5 give 0,
            // and the reader adds channel 0's 5 again, which works because channel 0 is decoded
            // first.
            for (std::size_t i = 0; i < n; ++i)
                plane[i] = codes[p * kPlane + i] - (mono && p == 1 ? codes[i] : 0);
            const std::uint64_t used = coder->encode(plane.data(), n, packet.data(), packet.size(), c,
                                                     k.codingMode);
            // The coder returns 0 when the packet buffer is too small, so 0 must not be taken for
            // a valid length.
            if (used == 0) {
                ADD_FAILURE() << where << ": channel " << p << " did not fit";
                return outcome;
            }
            bytes += used;
            ReferenceSortedListDecoder reader;
            // The reader gets exactly the bytes the coder reported, so a length that is too short
            // makes the read fail or the values differ.
            const auto values = reader.decode(std::vector<std::uint8_t>(packet.begin(), packet.begin() + used), n, c,
                                              k.codingMode, static_cast<unsigned>(coder->escapeBits()));
            if (!values) {
                ADD_FAILURE() << where << ": channel " << p << " unreadable";
                return outcome;
            }
            for (std::size_t i = 0; i < n; ++i)
                decoded[p * kPlane + i] = (*values)[i] + (mono && p == 1 ? decoded[i] : 0);
        }
        float receiverEnergy = -1;
        receiver->decodeBlock(decoded.data(), n, recon.data(), receiverEnergy);
        EXPECT_EQ(receiverEnergy, energy) << where;
        // Reconstructions are compared by bytes, which also tells -0.0 from 0.0. They must be
        // identical because both sides predict the following samples from them.
        for (int p = 0; p < 3; ++p)
            for (std::size_t i = 0; i < n; ++i)
                if (std::memcmp(&recon[p * kPlane + i], &senderRecon[p * kPlane + i], sizeof(float)) != 0) {
                    ADD_FAILURE() << where << ": reconstruction differs at channel " << p << " sample " << i;
                    return outcome;
                }
        // The inverse filter works in place and has to wait until the comparison is done, as the
        // sender's reconstruction is still pre-filtered.
        receiver->invertPreFilter(recon.data(), n);
        // The first 20 blocks are left out of the SNR. A run of 12 blocks collects no error power
        // at all, and its SNR reads 999.
        if (b >= 20)
            for (int p = 0; p < 2; ++p)
                for (std::size_t i = 0; i < n; ++i) {
                    const double x = original[p * kPlane + i];
                    const double e = recon[p * kPlane + i] - x;
                    signalPower += x * x;
                    errorPower += e * e;
                }

        // Whole microseconds, rounded down: 408 samples give 10,625 and a single sample gives 26.
        const std::uint64_t duration = n * 1000000 / 38400;
        (void)resetBytes; // the reset record is not counted as the packet's bytes
        // All three sides get the same duration and byte count. Each adapts its scale from them,
        // so one differing argument would make the next block's codes or reconstruction diverge.
        encoder->updateRateControl(duration, bytes, static_cast<std::uint32_t>(2 * n), count, energy);
        sender->updateRateControl(duration, bytes, static_cast<std::uint32_t>(2 * n), count, senderEnergy);
        receiver->updateRateControl(duration, bytes, static_cast<std::uint32_t>(2 * n), count, receiverEnergy);
        ++outcome.blocks;
    }
    // With no error at all the ratio would divide by zero, so a large fixed value stands in.
    outcome.snr = errorPower > 0 ? 10 * std::log10(signalPower / errorPower) : 999;
    return outcome;
}

template <class T, int N>
void roundTripTable(std::int32_t codingMode) {
    std::map<Signal, std::vector<double>> snrByRate;
    for (Signal s : {Signal::Tones, Signal::Noise, Signal::Silence, Signal::Mono, Signal::Steps})
        for (std::uint32_t rate : {160u, 320u, 1000u}) {
            // With 80 blocks and an interval of 37 the resets fall on blocks 0, 37 and 74, so both
            // the start and a running stream are covered.
            const Outcome o = runRoundTrip<T, N>({s, rate, codingMode}, 80, 37, 408);
            ASSERT_EQ(o.blocks, 80u) << name(s) << " " << rate;
            std::printf("  coding mode %d  %-8s %5u kbit/s  SNR %6.1f dB\n", codingMode, name(s), rate, o.snr);
            snrByRate[s].push_back(o.snr);
        }
    // The rates were run in rising order, so the SNR has to rise along the vector. Silence is left
    // out because it has no signal power to compare.
    for (Signal s : {Signal::Tones, Signal::Noise, Signal::Mono, Signal::Steps}) {
        const auto& v = snrByRate[s];
        EXPECT_LT(v[0], v[1]) << name(s);
        EXPECT_LT(v[1], v[2]) << name(s);
    }
}

TEST(EncoderRoundTripTest, DoublePrecisionSimpleRule) { roundTripTable<double, 0>(1); }
TEST(EncoderRoundTripTest, DoublePrecisionGradedRule) { roundTripTable<double, 0>(2); }
TEST(EncoderRoundTripTest, SinglePrecision) { roundTripTable<float, 4>(3); }

TEST(EncoderRoundTripTest, OddBlockSizesAndFrequentResets) {
    // From a single sample up to a full plane. Resets every 5 or 4 blocks fall on 0, 5 and 10 or
    // on 0, 4 and 8, and the number of finished blocks alone is checked. The inner parentheses
    // keep the template's comma from splitting the macro argument.
    for (std::size_t n : {1u, 7u, 333u, 4096u}) {
        EXPECT_EQ((runRoundTrip<double, 0>({Signal::Steps, 320, 2}, 12, 5, n).blocks), 12u) << n;
        EXPECT_EQ((runRoundTrip<float, 4>({Signal::Noise, 1000, 3}, 12, 4, n).blocks), 12u) << n;
    }
}

template <class T> struct EncoderTest : ::testing::Test {
    using Enc = Encoder<T, sizeof(T) == 8 ? 0 : 4>;
    // Members are destroyed in reverse order, so the encoder and its worker are gone before the
    // context.
    QuadrelContext context;
    std::unique_ptr<Enc> encoder{new Enc(context)};
    std::vector<float> input = std::vector<float>(3 * kPlane, 0.0f);
    // The filler 7777 makes it visible whether a position was written, even with a zero.
    std::vector<std::int32_t> output = std::vector<std::int32_t>(3 * kPlane, 7777);
    std::uint8_t record[36] = {};

    /// A stream reset as the audio source prepares it.
    void start(Enc& e, std::uint32_t bitRate, std::int32_t mode, bool mono = false) {
        // Reset, then mode, then configuration, as in the round trip. The low-rate flag is off
        // here, so requests below 320, or 160 in mono, are raised.
        e.resetState(record);
        e.setRateControlMode(mode);
        e.configure(bitRate, false, false, 1, bitRate, mono);
    }
};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(EncoderTest, Precisions);

TYPED_TEST(EncoderTest, ConfigureClampsTheBitRate) {
    struct Case {
        std::uint32_t bitRate;
        bool lowRate, mono;
        std::uint32_t expected;
    };
    const std::uint32_t ceiling = TestFixture::Enc::kBitRateCeiling;
    // Mono halves the floor: 320 becomes 160, and 160 with the low-rate flag becomes 80. A request
    // of 50 is therefore raised to 80, while 100 stands.
    const Case cases[] = {{100, false, false, 320}, {100, true, false, 160}, {50, true, true, 80}, {100, true, true, 100},
                          {100, false, true, 160}, {2000, false, false, ceiling}, {400, false, false, 400}};
    for (const Case& c : cases) {
        const std::uint32_t bits = this->encoder->configure(c.bitRate, c.lowRate, false, 1, 0, c.mono);
        EXPECT_EQ(this->encoder->state().bitRate(), c.expected) << c.bitRate;
        const std::uint64_t rate = (c.mono ? 2u : 1u) * c.expected;
        // The escape width depends on the clamped rate, doubled in mono. 100 in mono counts as
        // 200, which is no longer below the first limit and gives 6 bits; 80 in mono counts as 160
        // and gives 5.
        const std::uint32_t expectedBits = rate < 200 ? 5 : rate < 264 ? 6 : rate < 328 ? 7 : rate < 424 ? 8 : rate < 528 ? 9 : rate < 616 ? 10 : rate <= 711 ? 11 : 12;
        EXPECT_EQ(bits, expectedBits) << c.bitRate;
    }
    // The rate-control bit rate takes the same floor and ceiling.
    this->encoder->configure(400, false, true, 1, 0, false);
    EXPECT_EQ(this->encoder->state().rateBitRate(), 320u);
    EXPECT_EQ(this->encoder->state().effectiveBitRate(), 320u);
    // With the mode flag set the separate rate is what counts: above, a requested 0 was raised to
    // 320 and became the effective rate in place of 400. Here 5,000 is cut to the ceiling.
    this->encoder->configure(400, false, true, 1, 5000, false);
    EXPECT_EQ(this->encoder->state().rateBitRate(), ceiling);
}

TYPED_TEST(EncoderTest, RateControlRules) {
    using T = TypeParam;
    struct Case {
        std::int32_t mode;
        bool modeFlag;
        std::uint64_t duration, bytes;
        std::int32_t reservoirBefore, reservoirAfter, reported;
    };
    // 320 kbit/s: 10,000 µs allow T = 3,200 bits; 3,125 µs allow 1,000.
    const Case cases[] = {
        {1, false, 10000, 375, 0, 200, 2800},    // max(2,800, 2,250)
        {1, false, 10000, 500, 0, -800, 4800},
        {1, false, 10000, 100, 3000, 3200, 600}, // reservoir capped at 10 × B; 6 × bytes wins
        {2, false, 3125, 150, 0, -200, 1206},    // X = −200, C = −6
        {2, true, 3125, 100, 0, 0, 800},         // with the mode flag no surplus is kept
        {2, false, 3125, 150, 500, 300, 1191},   // U > T, X > 0: max(U − C, T), C = 9
        {2, false, 3125, 1000, 0, -7000, 8968},  // a deficit beyond 5 × T counts 5 portions: C = −968
    };
    // In the first case 375 bytes are 3,000 bits, 200 fewer than the 3,200 allowed. The reservoir
    // rises to 200 and the reported bits are 3,000 - 200 = 2,800. In the second, 4,000 bits
    // overrun by 800, which is added: 4,800.
    for (const Case& c : cases) {
        auto& state = this->encoder->state();
        this->encoder->setRateControlMode(c.mode);
        this->encoder->configure(320, false, c.modeFlag, 1, 320, false);
        // Both channels start from the same known state. The class index is read back, since
        // configure has just chosen it for the rate.
        state.template quantizerStateOf<T>(0) = {T(0.01), T(1), state.template quantizerStateOf<T>(0).classIndex, 0};
        state.template quantizerStateOf<T>(1) = state.template quantizerStateOf<T>(0);
        state.setReservoir(c.reservoirBefore);
        const std::uint32_t samples = 816;
        const float energy = 3.0f;
        const std::uint64_t count = 0; // divides by 1
        // What adaptScale makes of the expected reported bits, on a copy.
        auto reference = std::make_unique<Quantizer<T, true>>();
        // The copy has to be taken before updateRateControl, which changes the original.
        QuantizerState<T> copy = state.template quantizerStateOf<T>(0);
        // Configuring the reference quantiser writes to a state, and the scratch one keeps that
        // away from the copy.
        QuantizerState<T> scratch{};
        reference->configure(320, c.modeFlag, 1, scratch);
        // Kilobits per second times microseconds, divided by 1,000, gives bits: 320 × 3,125 /
        // 1,000 = 1,000.
        const auto allowed = static_cast<std::int32_t>(320 * c.duration / 1000);
        reference->adaptScale(static_cast<std::uint32_t>(c.reported), allowed, samples, copy, std::sqrt(energy / 1.0f));
        this->encoder->updateRateControl(c.duration, c.bytes, samples, count, energy);
        EXPECT_EQ(state.reservoir(), c.reservoirAfter) << c.mode << " " << c.bytes;
        EXPECT_EQ(state.template quantizerStateOf<T>(0).scale, copy.scale) << c.mode << " " << c.bytes;
        EXPECT_EQ(state.template quantizerStateOf<T>(1).scale, copy.scale);
    }
}

TYPED_TEST(EncoderTest, ResetRepairsDifferingScalesAndWritesTheSnapshot) {
    using T = TypeParam;
    testsupport::LogCapture log(this->context);
    struct Case {
        T a, b, expected;
        bool logged;
    };
    // Scales of 1 and 1.5 are repaired to 1.5 and not to their mean of 1.25. Equal scales are left
    // alone and log nothing.
    const Case cases[] = {{1, 3, 2, true}, {1, T(1.5), T(1.5), true}, {T(0.5), T(0.5), T(0.5), false}};
    for (const Case& c : cases) {
        auto& state = this->encoder->state();
        state.template quantizerStateOf<T>(0).scale = c.a;
        state.template quantizerStateOf<T>(1).scale = c.b;
        // An odd value in channel 2 shows whether the repair reached it: it is overwritten
        // together with the other two and kept when no repair is needed.
        state.template quantizerStateOf<T>(2).scale = 9;
        state.setReservoir(1234);
        std::uint8_t record[36];
        // The filler reveals record bytes that the reset does not write.
        std::fill_n(record, 36, 0xAA);
        this->encoder->resetState(record);
        const T v = c.expected;
        EXPECT_EQ(state.template quantizerStateOf<T>(2).scale, c.logged ? v : T(9));
        // The scale is stored as the square root of its half, spread over one byte: 2 gives 255,
        // 1.5 gives 220 and 0.5 gives 127.
        const std::uint8_t scaleByte = static_cast<std::uint8_t>(std::min<T>(std::sqrt(v / 2) * 255, 255));
        // The record consists of two halves of 18 bytes, and the scale is the last byte of each.
        EXPECT_EQ(record[17], scaleByte);
        EXPECT_EQ(record[35], scaleByte);
        EXPECT_EQ(state.reservoir(), 0);
        if constexpr (sizeof(T) == 4) {
            // In single precision four bytes of each half are zero, at 12 to 15 and again 18
            // places further on.
            for (int i : {12, 13, 14, 15, 30, 31, 32, 33})
                EXPECT_EQ(record[i], 0) << i;
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(record[i], sizeof(T) == 4 && i >= 12 ? 0 : 128) << i; // an empty history
    }
    const auto lines = log.settle();
    std::vector<std::string> repairs;
    // Other messages may arrive in the same capture, so the repairs are picked out by their
    // prefix. Two lines are expected from three resets.
    for (const auto& line : lines)
        if (line.text.rfind("Incorrect quality scale factors", 0) == 0) {
            repairs.push_back(line.text);
            EXPECT_EQ(line.level, QuadrelLogger::Critical);
        }
    EXPECT_EQ(repairs, (std::vector<std::string>{"Incorrect quality scale factors: 1 3, setting to 2",
                                                 "Incorrect quality scale factors: 1 1.5, setting to 1.5"}));
}

TYPED_TEST(EncoderTest, BlockEdgeCases) {
    auto& enc = *this->encoder;
    this->start(enc, 1000, 1);
    // The starting values are ones an empty block would not produce, so the zeros below prove that
    // both outputs are written.
    float energy = -1;
    std::uint64_t count = 99;
    // An empty block: nothing written, channel 2 silent.
    EXPECT_TRUE(enc.encode(this->input.data(), this->output.data(), 0, energy, count));
    EXPECT_EQ(energy, 0.0f);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(this->output[0], 7777);

    // Channel 0's plane is pre-filtered in place, channel 1's is not.
    std::mt19937 random(4);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int b = 0; b < 4; ++b) {
        // The planes are filled anew for each block because encoding leaves the filtered signal in
        // plane 0.
        for (std::size_t i = 0; i < 408; ++i) {
            this->input[i] = noise(random);
            this->input[kPlane + i] = noise(random);
            this->input[2 * kPlane + i] = 0;
        }
        const std::vector<float> before = this->input;
        EXPECT_TRUE(enc.encode(this->input.data(), this->output.data(), 408, energy, count)); // silent third signal
        EXPECT_NE(std::vector<float>(this->input.begin(), this->input.begin() + 408),
                  std::vector<float>(before.begin(), before.begin() + 408));
        EXPECT_EQ(std::vector<float>(this->input.begin() + kPlane, this->input.begin() + kPlane + 408),
                  std::vector<float>(before.begin() + kPlane, before.begin() + kPlane + 408));
        EXPECT_GT(energy, 0.0f);
    }
    // One loud third-signal sample makes the block non-silent; its codes stay in class 0.
    for (std::size_t i = 0; i < 408; ++i)
        this->input[2 * kPlane + i] = i == 200 ? 1.0f : 0.0f;
    // The return value reports a silent channel 2, and one sample different from zero is enough to
    // make it false.
    EXPECT_FALSE(enc.encode(this->input.data(), this->output.data(), 408, energy, count));
    std::int32_t widest = 0, widest2 = 0;
    for (int b = 0; b < 20; ++b) {
        // The third signal is more than three times as loud as the other two, so its codes stay
        // small because of their class and not because of the input.
        for (std::size_t i = 0; i < 408; ++i) {
            this->input[i] = 0.9f * noise(random);
            this->input[kPlane + i] = 0.9f * noise(random);
            this->input[2 * kPlane + i] = 3.0f * noise(random);
        }
        enc.encode(this->input.data(), this->output.data(), 408, energy, count);
        for (std::size_t i = 0; i < 408; ++i) {
            widest = std::max({widest, std::abs(this->output[i]), std::abs(this->output[kPlane + i])});
            widest2 = std::max(widest2, std::abs(this->output[2 * kPlane + i]));
        }
    }
    EXPECT_LE(widest2, 31);
    EXPECT_GT(widest, 31); // class 7 at 1,000 kbit/s (576 in double precision: class 5)
}

TYPED_TEST(EncoderTest, MonoCodesBothChannelsAlike) {
    auto& enc = *this->encoder;
    this->start(enc, 320, 1, true);
    float energy = 0;
    std::uint64_t count = 0;
    // The filter carries its memory from one block to the next, so one instance has to live
    // through the whole loop, in step with the encoder's.
    codec::PreFilter filter;
    for (int b = 0; b < 5; ++b) {
        for (std::size_t i = 0; i < 408; ++i) {
            this->input[i] = 0.5f * std::sin(0.05f * (b * 408 + i));
            this->input[kPlane + i] = 0.3f * std::sin(0.21f * (b * 408 + i));
        }
        // The mean is computed before encoding, which overwrites both input planes.
        std::vector<float> mean(408);
        for (std::size_t i = 0; i < 408; ++i)
            mean[i] = (this->input[i] + this->input[kPlane + i]) * 0.5f;
        enc.encode(this->input.data(), this->output.data(), 408, energy, count);
        EXPECT_EQ(std::vector<std::int32_t>(this->output.begin(), this->output.begin() + 408),
                  std::vector<std::int32_t>(this->output.begin() + kPlane, this->output.begin() + kPlane + 408));
        // Plane 1 holds the plain mean. This has to be compared before the next step filters the
        // vector in place.
        EXPECT_EQ(std::vector<float>(this->input.begin() + kPlane, this->input.begin() + kPlane + 408), mean);
        filter.process(mean.data(), 408); // plane 0 holds the mean, pre-filtered
        EXPECT_EQ(std::vector<float>(this->input.begin(), this->input.begin() + 408), mean);
    }
}

TYPED_TEST(EncoderTest, NonFiniteSamplesAreCodedAsZeroAndCounted) {
    using Enc = typename TestFixture::Enc;
    // The twin receives zeros where the encoder receives NaN or an infinity. Equal codes in later
    // blocks show that the bad samples left nothing behind in the prediction state.
    auto twin = std::unique_ptr<Enc>(new Enc(this->context));
    for (Enc* e : {this->encoder.get(), twin.get()})
        this->start(*e, 320, 1);
    std::vector<float> clean(3 * kPlane, 0.0f);
    std::vector<std::int32_t> cleanOut(3 * kPlane);
    float energy = 0, cleanEnergy = 0;
    std::uint64_t count = 0;
    for (int b = 0; b < 3; ++b) {
        for (std::size_t i = 0; i < 408; ++i)
            for (int p = 0; p < 3; ++p)
                clean[p * kPlane + i] = 0.2f * std::sin(0.01f * (i + 1) * (p + 1));
        this->input = clean;
        this->input[5] = NAN;
        this->input[kPlane + 6] = INFINITY;
        this->input[2 * kPlane + 7] = -INFINITY;
        // The copy was made first, so the two inputs differ at these three positions and nowhere
        // else.
        clean[5] = clean[kPlane + 6] = clean[2 * kPlane + 7] = 0;
        this->encoder->encode(this->input.data(), this->output.data(), 408, energy, count);
        twin->encode(clean.data(), cleanOut.data(), 408, cleanEnergy, count);
        // Samples from 408 on are skipped, since neither encoder writes them and the two output
        // buffers were filled differently.
        for (std::size_t i = 0; i < 3 * kPlane; ++i)
            if (i % kPlane < 408 && this->output[i] != cleanOut[i]) {
                ADD_FAILURE() << "block " << b << " differs at " << i;
                break;
            }
        EXPECT_EQ(energy, cleanEnergy);
    }
    // Three bad samples in each of three blocks.
    EXPECT_EQ(this->encoder->nonFiniteInputs(), 9u);
    EXPECT_EQ(twin->nonFiniteInputs(), 0u);
}

TYPED_TEST(EncoderTest, EncodeAllocatesNothing) {
    auto& enc = *this->encoder;
    this->start(enc, 320, 2);
    for (std::size_t i = 0; i < 4096; ++i)
        for (int p = 0; p < 3; ++p)
            this->input[p * kPlane + i] = 0.3f * std::sin(0.003f * i * (p + 2));
    float energy = 0;
    std::uint64_t count = 0;
    // One full-size block runs outside the counted section, so anything set up on first use is not
    // counted.
    enc.encode(this->input.data(), this->output.data(), 4096, energy, count); // first use
    const std::size_t allocations = testsupport::allocationsIn([&] {
        for (int b = 0; b < 3; ++b) {
            enc.encode(this->input.data(), this->output.data(), 4096, energy, count);
            enc.updateRateControl(10625, 300, 816, count, energy);
        }
        // Reset and configuration belong to the counted section too, as they occur in the middle
        // of a running stream.
        this->start(enc, 320, 2);
    });
    EXPECT_EQ(allocations, 0u);
}

TYPED_TEST(EncoderTest, DestructionEndsTheWorkerInBoundedTime) {
    using Enc = typename TestFixture::Enc;
    testsupport::LogCapture log(this->context);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 60; ++round) {
        auto enc = std::unique_ptr<Enc>(new Enc(this->context));
        float energy = 0;
        std::uint64_t count = 0;
        // Idle (waiting) workers, and workers that have just posted a block.
        for (int b = 0; b < round % 3; ++b)
            enc->encode(this->input.data(), this->output.data(), round % 2 ? 1 : 64, energy, count);
    }
    // A lost wake-up would leave a join hanging or waiting for a timeout. The limit allows a third
    // of a second per round on average.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // At least 60, not exactly: the fixture's own encoder started before the capture, and its
    // worker may log its start late.
    EXPECT_GE(log.countOf("Starting encoder worker thread"), 60u);
}

TYPED_TEST(EncoderTest, AWaitingWorkerEndsWithoutTheStoppedMessage) {
    using Enc = typename TestFixture::Enc;
    // The fixture's encoder goes first, so its worker cannot add to the counts and they can be
    // checked for equality.
    this->encoder.reset();
    testsupport::LogCapture log(this->context);
    for (int round = 0; round < 4; ++round) {
        auto enc = std::unique_ptr<Enc>(new Enc(this->context));
        float energy = 0;
        std::uint64_t count = 0;
        enc->encode(this->input.data(), this->output.data(), 8, energy, count);
        // The pause lets the worker finish the block and return to waiting. Ended from there, it
        // must leave without the message counted below.
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // back at its wait
    }
    EXPECT_EQ(log.countOf("Starting encoder worker thread"), 4u);
    EXPECT_EQ(log.countOf("Encoder worker thread stopped"), 0u);
}

TYPED_TEST(EncoderTest, AChannelQuantizerThatCannotBeAllocatedFailsTheConstruction) {
    using Enc = typename TestFixture::Enc;
    // The encoder's own storage is not from the allocator here, so the next
    // aligned allocation is the first channel quantiser's.
    void* storage = platform::alignedAlloc(sizeof(Enc));
    // The storage is obtained before the failure is armed, otherwise this allocation would be the
    // one to fail.
    ASSERT_NE(storage, nullptr);
    ::testing::internal::CaptureStderr();
    platform::failNextAllocations(1);
    // The constructor throws, so no encoder exists and no destructor may be called; just the raw
    // storage is freed at the end.
    EXPECT_THROW(::new (storage) Enc(this->context), std::bad_alloc);
    // Disarmed again, so that a failure not used up cannot hit a later test.
    platform::failNextAllocations(0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Memory allocation of size " + std::to_string(sizeof(Quantizer<TypeParam, true>)) +
                        " failed."), std::string::npos) << said;
    platform::alignedFree(storage);
}

TYPED_TEST(EncoderTest, AWorkerThatMissesItsTimeIsCountedAndCollectedLater) {
    auto& enc = *this->encoder;
    this->start(enc, 320, 1);
    for (std::size_t i = 0; i < 4096; ++i)
        this->input[kPlane + i] = 0.3f * std::sin(0.01f * i);
    float energy = -1;
    std::uint64_t count = 1;
    // With no time to wait, the worker's half of a block is soon late.
    enc.setWorkerTimeout(std::chrono::milliseconds(0));
    // Even with no time to wait, the worker may finish before it is checked. The block is
    // therefore repeated until one is late, at most 1,000 times.
    for (int attempt = 0; attempt < 1000 && enc.workerTimeouts() == 0; ++attempt) {
        // Refilled before each attempt, so the zeros checked below come from the dropped block
        // itself.
        std::fill(this->output.begin(), this->output.end(), 7777);
        enc.encode(this->input.data(), this->output.data(), 4096, energy, count);
    }
    // The remaining checks describe the late block, so they make no sense without one.
    ASSERT_EQ(enc.workerTimeouts(), 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(energy, 0.0f);
    EXPECT_EQ(this->output[kPlane], 0); // the dropped block's codes are zeros
    EXPECT_EQ(this->output[2 * kPlane + 4095], 0);
    // The late half is collected before the worker gets the next block.
    enc.setWorkerTimeout(std::chrono::milliseconds(5000));
    // The generous limit rules out a second late block. The count of 2 × 408 = 816 shows normal
    // coding again, and collecting the old half does not add to the timeouts.
    enc.encode(this->input.data(), this->output.data(), 408, energy, count);
    EXPECT_EQ(count, 816u);
    EXPECT_EQ(enc.workerTimeouts(), 1u);
}

} // namespace
