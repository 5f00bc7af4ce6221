// The instance's codec glue: multiplex blocks that overlap come out of a
// real codec as one continuous, decodable stream with a continuous pilot
// phase, in the current and the older stream format; the settings record switches the stream on and off; an instance
// started with the codec enabled owns one and answers the interface queries
// from it.
#include "codec/ReferenceStreamReceiver.h"
#include "codec/ExternalDemodulatedAudioSource.h"
#include "codec/KorvanQuadrel.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"
#include "engine/CodecGlue.h"
#include "engine/Common.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

class Quiet : public codec::KorvanExternalCallbacks {
public:
    void onLogMessage(std::int32_t, const char*) override {}
};

constexpr int kLength = 4096, kOverlap = 1024, kHop = kLength - kOverlap;
constexpr double kRate = 192000.0;
constexpr double kPhase0 = 0.125;

double left(std::int64_t t) { return 8192.0 * 0.4 * std::sin(2 * M_PI * 1000.0 * t / kRate); }
double right(std::int64_t t) { return 8192.0 * 0.2 * std::sin(2 * M_PI * 440.0 * t / kRate); }

class CodecGlueTest : public ::testing::Test {
protected:
    CodecGlueTest() {
        glue = std::make_unique<CodecGlue>(record, &quiet, 0, "");
        glue->codec().controller()->sender().setDestinationPause(std::chrono::milliseconds(0));
        record.encoderEnabled = 1;
        record.version = 3;
        record.bitrateV1 = 320;
        record.destinations[0].enabled = 1;
        std::strcpy(record.destinations[0].address, "127.0.0.1");
        record.destinations[0].port = std::stoi(rx.port());
        mpx->rate = static_cast<float>(kRate);
        mpx->stereoOn = true;
        mpx->pilotLevel = 9.0f;
        // The block window: fade in over the overlap, fade out over the next.
        for (int i = 0; i < kLength; ++i)
            window[i] = i < kOverlap ? static_cast<float>(i) / kOverlap
                        : i >= kHop  ? 1.0f - static_cast<float>(i - kHop) / kOverlap
                                     : 1.0f;
    }

    /// Block k of the continuous stereo signal, as the multiplex stage hands it on.
    void feedBlock(int k) {
        const std::int64_t start = static_cast<std::int64_t>(k) * kHop;
        for (int i = 0; i < kLength; ++i) {
            l[i] = static_cast<float>(left(start + i));
            r[i] = static_cast<float>(right(start + i));
        }
        mpx->rdsCarrierPhase = std::fmod(19000.0 * (start + kLength - 1) / kRate + kPhase0, 1.0);
        glue->feed(*mpx, l.data(), r.data(), kLength, kOverlap, false, window.data());
    }

    testsupport::PacketCollector rx;
    Quiet quiet;
    CodecSettingsRecord record;
    std::unique_ptr<CodecGlue> glue;
    std::unique_ptr<Mpx> mpx{new Mpx};
    std::vector<float> l = std::vector<float>(kLength), r = std::vector<float>(kLength),
                       window = std::vector<float>(kLength);
};

/// Decodes the stream and checks each packet's pilot phase; the first
/// channel's signal to coding noise as heard (`listen` finishes the
/// reconstruction of the format), from packet 20 on.
template <class Decoder, class Listen>
double decodedSnr(Decoder& decoder, const std::vector<testsupport::Bytes>& packets, Listen listen) {
    std::vector<float> heard(3 * 4096);
    double signal = 0, error = 0;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "packet " << k);
        const auto d = decoder.decode(packets[k]);
        EXPECT_TRUE(d.has_value());
        if (!d)
            return 0.0;
        EXPECT_EQ(d->n, 408u);
        EXPECT_TRUE(d->header.pilot);
        // The codec's first sample is the first finished sample of block 0.
        const std::int64_t first = static_cast<std::int64_t>(k) * 2040;
        const double lastPhase = std::fmod(19000.0 * (first + 2039) / kRate + kPhase0, 1.0);
        EXPECT_NEAR(std::fmod(d->pilotCode / 65536.0 - lastPhase + 1.5, 1.0) - 0.5, 0.0, 1e-3);
        std::copy(d->recon.begin(), d->recon.end(), heard.begin());
        listen(heard);
        if (k < 20)
            continue;
        for (std::size_t i = 0; i < 408; ++i) {
            const double expected = left(first + 5 * static_cast<std::int64_t>(i)) / 8192.0;
            signal += expected * expected;
            error += (heard[i] - expected) * (heard[i] - expected);
        }
    }
    return 10 * std::log10(signal / error);
}

/// Runs with the stream format version of the parameter (2: double precision, 0: the older format).
class CodecGlueStreamTest : public CodecGlueTest, public ::testing::WithParamInterface<int> {};

TEST_P(CodecGlueStreamTest, OverlappingBlocksBecomeOneContinuousStream) {
    record.version = GetParam();
    record.bitrateV0 = 320;
    const int blocks = 200; // 3.2 s
    // The destination comes with the second sync: have it in place before
    // the first block, so the stream is received from its first packet.
    glue->settingsSync().sync();
    glue->settingsSync().sync();
    for (int i = 0; i < 300 && glue->codec().controller()->sender().destinationCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Blocks come at the multiplex rate; a sanitizer build encodes slower
    // than real time, so there they come at half of it, and at an eighth for
    // the double-precision format, whose encoder there runs at about a tenth
    // of real time (the codec's input ring holds about two seconds).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::int64_t kSlowdown = GetParam() == 2 ? 8 : 2;
#else
    const std::int64_t kSlowdown = 1;
#endif
    // On a busy machine the encoder can fall behind even that pace: each
    // block then waits for room in the codec's input ring (one second of
    // audio) rather than overrun it.
    const codec::AudioSource& source = *glue->codec().source();
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < blocks; ++k) {
        for (int wait = 0; wait < 6000 && source.queuedRecords() > codec::AudioSource::kRingSize / 2; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        feedBlock(k);
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<std::int64_t>(k + 1) * kHop *
                                                                        1000000 * kSlowdown / 192000));
    }
    rx.waitQuiet(200);
    EXPECT_EQ(record.inputSampleRate, 192000);
    EXPECT_EQ(record.totalRateKbps, 320);
    EXPECT_EQ(glue->refusedChunks(), 0u);
    EXPECT_GT(glue->fedChunks(), 0u);
    glue.reset(); // joins the codec's threads
    rx.stop();

    std::size_t rebuilt = 0;
    const auto packets = testsupport::streamDataPackets(rx.packets(), {}, "", rebuilt);
    ASSERT_GT(packets.size(), 200u);
    double snr = 0;
    if (GetParam() == 0) {
        testsupport::ReferenceLegacyStreamDecoder decoder;
        snr = decodedSnr(decoder, packets, [](std::vector<float>&) {});
        EXPECT_EQ(decoder.failedBlocks(), 0u);
    } else if (GetParam() == 2) {
        // The settings file's version "3": a receiver of the single-precision
        // formats reads none of it.
        testsupport::ReferenceStreamDecoder<float, 4> other;
        EXPECT_FALSE(other.decode(packets[0]).has_value());
        testsupport::ReferenceStreamDecoder<double, 0> decoder;
        snr = decodedSnr(decoder, packets, [&](std::vector<float>& heard) { decoder.invertPreFilter(heard.data(), 408); });
    } else {
        testsupport::ReferenceStreamDecoder<float, 4> decoder;
        snr = decodedSnr(decoder, packets, [&](std::vector<float>& heard) { decoder.invertPreFilter(heard.data(), 408); });
    }
    // A seam between blocks (a lost, doubled or unwindowed stretch) would
    // bring the error near the signal.
    EXPECT_GT(snr, 30.0);
    std::printf("version %d: signal to coding noise %.1f dB\n", GetParam(), snr);
}

INSTANTIATE_TEST_SUITE_P(Formats, CodecGlueStreamTest, ::testing::Values(3, 2, 0),
                         [](const testing::TestParamInfo<int>& info) { return "v" + std::to_string(info.param); });

TEST_F(CodecGlueTest, TheEncoderSwitchStartsAndStopsThePackets) {
    record.encoderEnabled = 0;
    for (int k = 0; k < 20; ++k)
        feedBlock(k);
    EXPECT_EQ(glue->fedChunks(), 0u) << "nothing reaches the codec while the encoder is off";
    record.encoderEnabled = 1;
    for (int k = 20; k < 60; ++k) {
        feedBlock(k);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(glue->fedChunks(), 0u);
    rx.waitQuiet(200);
    EXPECT_GT(rx.count(), 10u);
    record.encoderEnabled = 0;
    const std::uint64_t fed = glue->fedChunks();
    for (int k = 60; k < 100; ++k)
        feedBlock(k);
    EXPECT_EQ(glue->fedChunks(), fed) << "switching off stops the feed at once";
    rx.waitQuiet(300);
    const std::size_t after = rx.count();
    EXPECT_EQ(glue->codec().controller()->sender().destinationCount(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rx.count(), after);
}

TEST(CodecInstanceTest, AnEnabledCodecIsCreatedWithTheInstance) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    const std::string home = dir.path().string();
    Quiet quiet;
    InstanceStartOptions options;
    options.codecEnabled = 1;
    options.codecHostValue = 0x55;
    options.callbacks = &quiet;
    auto common = std::make_unique<Common>(&options, false, home.c_str(), false);
    ASSERT_NE(common->codecObject(), nullptr);
    EXPECT_TRUE(common->codecObject()->initialized());
    EXPECT_EQ(common->codecObject()->context().hostValue(), 0x55u);
    EXPECT_EQ(common->getNetworkInterfaceCount(), common->codecObject()->getNetworkInterfaceCount());
    EXPECT_GE(common->getNetworkInterfaceCount(), 1) << "the loopback interface at least";
    EXPECT_TRUE(common->codecFeedOn.load());
    common.reset();

    InstanceStartOptions off;
    auto plain = std::make_unique<Common>(&off, false, home.c_str(), false);
    EXPECT_EQ(plain->codecObject(), nullptr);
    EXPECT_FALSE(plain->codecFeedOn.load());
}

} // namespace
