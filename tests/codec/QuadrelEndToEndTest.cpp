// The codec from its programming interface to a receiver: a test multiplex
// (tones, noise, biphase RDS, pilot phase) is fed at 192 or 176.4 kHz, the
// packets go over UDP on 127.0.0.1 to the test's socket, and a receiver
// written from the packet layout decodes every packet. Its reconstruction
// must equal, bit for bit, that of a sending reference run on the same
// input, with packet losses repaired by the redundancy and with protection.
#include "ReferenceStreamReceiver.h"
#include "codec/ExternalDemodulatedAudioSource.h"
#include "codec/KorvanQuadrel.h"
#include "codec/LegacyEncoder.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"
#include "codec/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace codec;
using testsupport::Bytes;
using UI = UserSettings::IntegerSetting;
using UB = UserSettings::BooleanSetting;
using US = UserSettings::StringSetting;
using II = InternalSettings::IntegerSetting;

constexpr std::size_t kPlane = 4096;
const std::string kKey = "000102030405060708090a0b0c0d0e0f";

/// Collects the codec's log lines.
class LogLines : public KorvanExternalCallbacks {
public:
    void onLogMessage(std::int32_t, const char* text) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(text);
    }
    std::size_t count(const std::string& part) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(
            lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

/// The test multiplex at `rate`: two tone-and-noise channels, a quieter third,
/// biphase RDS data at 1,187.5 bit/s and the pilot phase of each block.
class TestMultiplex {
public:
    explicit TestMultiplex(double rate) : rate_(rate) {}

    void block(std::size_t n, std::vector<float> (&c)[4], float& phase) {
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (auto& v : c)
            v.resize(n);
        phase = static_cast<float>(std::fmod(19000.0 * static_cast<double>(t_) / rate_ + kPhase0, 1.0));
        for (std::size_t i = 0; i < n; ++i, ++t_) {
            const double t = static_cast<double>(t_) / rate_;
            c[0][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 5000 * t)) +
                      noise(random_);
            c[1][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * t + 0.5)) + noise(random_);
            c[3][i] = static_cast<float>(0.05 * std::sin(2 * M_PI * 3000 * t));
            const double cycles = 1187.5 * t + 0.37;
            const long bit = static_cast<long>(std::floor(cycles));
            while (bit > lastBit_) {
                ++lastBit_;
                const int data = static_cast<int>(random_() & 1);
                sentBits.push_back(data);
                state_ ^= data;
            }
            c[2][i] = static_cast<float>(0.045 * (state_ ? 1 : -1) * std::sin(2 * M_PI * cycles));
        }
    }
    static constexpr double kPhase0 = 0.25;
    std::vector<int> sentBits;

private:
    double rate_;
    std::uint64_t t_ = 0;
    long lastBit_ = -1;
    int state_ = 0;
    std::mt19937 random_{2026};
};

struct Case {
    int version;
    std::uint32_t rate;
    int k, m;     ///< redundancy groups (0: none); with them, packets are lost
    bool protect;
    double seconds;
};

std::string name(const Case& c) {
    return "v" + std::to_string(c.version) + "_" + std::to_string(c.rate) + (c.k ? "_fec" : "") +
           (c.protect ? "_protected" : "");
}

/// What one run sent: the packets, and the encoder's input per packet.
struct CodecRun {
    std::vector<Bytes> packets;
    std::vector<float> planes[3]; // the encoder's input at 38,400 Hz: channels 0, 1 and the third
    std::vector<int> sentBits;
    std::uint64_t refused = 0, uncoded = 0, sent = 0;
    float averageBitrate = -1;
    /// The shortest and longest the codec's bit-rate window can have been
    /// when it was read: the test opened it just before the feed.
    double windowMin = 0, windowMax = 0;
};

CodecRun runCodec(const Case& c, LogLines& log) {
    CodecRun run;
    testsupport::PacketCollector rx;
    auto q = std::make_unique<KorvanQuadrel>("", &log, 7);
    q->setSetting(UI::StreamFormatVersion, c.version);
    q->setSetting(UI::Bitrate, 320);
    q->setInternalSetting(II::InputSampleRate, static_cast<std::int32_t>(c.rate));
    q->setSetting(UI::FecDataBlocks, c.k);
    q->setSetting(UI::FecRedundancyBlocks, c.m);
    if (c.protect) {
        q->setSetting(US::ProtectionKey, kKey);
        q->setSetting(UB::ProtectionEnabled, true);
    }
    q->initialize();
    q->controller()->sender().setDestinationPause(std::chrono::milliseconds(0));
    EXPECT_GE(q->addDestination("127.0.0.1", rx.port().c_str(), "", false), 0);
    for (int i = 0; i < 300 && q->controller()->sender().destinationCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // A receiver-side copy of the working-rate conversion gives the encoder's input at 176.4 kHz.
    QuadrelContext scratch;
    std::unique_ptr<Resampler> resamplers[3];
    const bool resampled = c.rate == 176400;
    if (resampled)
        for (auto& r : resamplers)
            r = std::make_unique<Resampler>(scratch);

    TestMultiplex mpx(c.rate);
    std::vector<float> ch[4];
    std::vector<float> out(4096);
    const std::size_t feed = 960;
    const auto total = static_cast<std::uint64_t>(c.seconds * c.rate);
    std::uint64_t fed = 0, records = 0;
    // The codec's bit rate is measured on the wall clock over a window: the
    // test opens it here, so it knows the window's length to the reading.
    const auto openedBefore = std::chrono::steady_clock::now();
    q->resetAverageBitrate();
    const auto start = std::chrono::steady_clock::now();
    while (fed < total) {
        float phase = 0;
        mpx.block(feed, ch, phase);
        EXPECT_EQ(q->feedDemodulatedAudio(ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), phase,
                                          0.09f, feed),
                  1);
        fed += feed;
        const int channel[3] = {0, 1, 3};
        for (int p = 0; p < 3; ++p) {
            if (resampled) {
                resamplers[p]->write(ch[channel[p]].data(), feed);
                const std::size_t m = resamplers[p]->read(out.data(), out.size());
                for (std::size_t i = 0; i < m; ++i)
                    run.planes[p].push_back(out[i]);
                if (p == 0)
                    records += m;
            } else {
                for (std::size_t i = 0; i < feed; i += 5)
                    run.planes[p].push_back(ch[channel[p]][i]);
                if (p == 0)
                    records += feed;
            }
        }
        // Real time, as the host feeds it (the bit rate is measured on the wall clock).
        std::this_thread::sleep_until(start + std::chrono::microseconds(fed * 1000000 / c.rate));
        const std::uint64_t block = resampled ? 408 : 2040;
        for (int i = 0; i < 2000 && q->source()->packetsSent() + q->source()->uncodedBlocks() + 8 < records / block;
             ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (int i = 0; i < 2000 && q->controller()->sender().queued() > 64; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    rx.waitQuiet(200);
    const auto readBefore = std::chrono::steady_clock::now();
    run.averageBitrate = q->getAverageBitrate();
    const auto readAfter = std::chrono::steady_clock::now();
    run.windowMin = std::chrono::duration<double>(readBefore - start).count();
    run.windowMax = std::chrono::duration<double>(readAfter - openedBefore).count();
    run.refused = q->source()->refusedBlocks();
    run.uncoded = q->source()->uncodedBlocks();
    run.sent = q->source()->packetsSent();
    q.reset();
    rx.stop();
    run.packets = rx.packets();
    run.sentBits = mpx.sentBits;
    return run;
}

/// The data packets in order; with redundancy on, up to two of every group
/// of four are lost on the way and rebuilt.
std::vector<Bytes> receivedStream(const Case& c, const CodecRun& run, std::size_t& rebuilt) {
    std::set<std::size_t> lost;
    if (c.k > 0) {
        const std::size_t data = run.sent;
        for (std::size_t g = 1; (g + 2) * static_cast<std::size_t>(c.k) < data; ++g) {
            if (g % 3 == 1)
                lost.insert(g * 4 + 1);
            if (g % 3 == 2) {
                lost.insert(g * 4);
                lost.insert(g * 4 + 2);
            }
        }
    }
    return testsupport::streamDataPackets(run.packets, lost, c.protect ? kKey : "", rebuilt);
}

/// The three planes of a block agree; the first difference is reported.
template <class V>
void expectSamePlanes(const std::vector<V>& got, const std::vector<V>& sent, const char* what) {
    for (int p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < 408; ++i)
            if (got[p * kPlane + i] != sent[p * kPlane + i]) {
                ADD_FAILURE() << what << " differ in channel " << p << " sample " << i << ": "
                              << got[p * kPlane + i] << " received, " << sent[p * kPlane + i] << " sent";
                return;
            }
}

/// The current formats seen from both ends: a receiver decoding the packets
/// and a sending reference run on the encoder's input.
template <class T, int N> struct CurrentFormat {
    int version;
    testsupport::ReferenceStreamDecoder<T, N> receiver;
    testsupport::ReferenceCodec<T, N> sender;

    std::optional<testsupport::DecodedBlock> decode(const Bytes& p) { return receiver.decode(p); }
    void reset(std::uint8_t* record) {
        sender.resetState(record);
        receiver.configure(sender, version);
    }
    /// Codes the input as the encoder does and checks the packet's codes and
    /// reconstruction against it; the third-silent flag.
    bool sendAndCompare(std::vector<float>& input, const testsupport::DecodedBlock& d, std::size_t bytes) {
        std::vector<float> recon(3 * kPlane);
        std::vector<std::int32_t> codes(3 * kPlane);
        float energy = 0;
        const bool silent = sender.encodeBlock(input.data(), codes.data(), 408, recon.data(), energy);
        expectSamePlanes(d.codes, codes, "codes");
        expectSamePlanes(d.recon, recon, "reconstruction");
        sender.updateRateControl(408 * 1000000ull / 38400, bytes, 816, 816, energy);
        return silent;
    }
    /// What a listener hears of channel 0: the reconstruction after the pre-filter's inverse.
    void listen(const testsupport::DecodedBlock& d, std::vector<float>& out) {
        std::copy(d.recon.begin(), d.recon.end(), out.begin());
        receiver.invertPreFilter(out.data(), 408);
    }
    std::size_t trailing() const { return receiver.trailing(); }
};

/// The older format: the receiver of the packets, and a second encoder run
/// on the same input as the sending reference.
struct LegacyFormat {
    testsupport::ReferenceLegacyStreamDecoder receiver;
    QuadrelContext context;
    std::unique_ptr<LegacyEncoder> sender = std::make_unique<LegacyEncoder>(context);

    std::optional<testsupport::DecodedBlock> decode(const Bytes& p) { return receiver.decode(p); }
    void reset(std::uint8_t* record) {
        sender->resetState(record);
        sender->configure(receiver.bitRate());
    }
    bool sendAndCompare(std::vector<float>& input, const testsupport::DecodedBlock& d, std::size_t bytes) {
        std::vector<std::int32_t> codes(3 * kPlane);
        float energy = 0;
        std::uint64_t count = 0;
        const bool silent = sender->encode(input.data(), codes.data(), 408, energy, count);
        expectSamePlanes(d.codes, codes, "codes");
        EXPECT_EQ(d.energy, energy);
        sender->updateRateControl(408 * 1000000ull / 38400, bytes, count, energy);
        // The receiver's whole coding state is the encoder's.
        CodecState& a = sender->state();
        CodecState& b = receiver.codec().state();
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < (c < 2 ? 16 : 6); ++i)
                EXPECT_EQ(a.history(c).samples[i], b.history(c).samples[i]) << "channel " << c;
            EXPECT_EQ(a.quantizerState(c).energy, b.quantizerState(c).energy) << c;
            EXPECT_EQ(a.quantizerState(c).scale, b.quantizerState(c).scale) << c;
        }
        EXPECT_EQ(a.reservoir(), b.reservoir());
        return silent;
    }
    void listen(const testsupport::DecodedBlock& d, std::vector<float>& out) {
        std::copy(d.recon.begin(), d.recon.end(), out.begin());
    }
    std::size_t trailing() const { return receiver.trailing(); }
};

/// Checks every packet against the sending reference; collects the decoded RDS bits.
template <class Format>
void checkStream(const Case& c, const CodecRun& run, const std::vector<Bytes>& packets, Format& format,
                 std::vector<int>& bits) {
    std::vector<float> input(3 * kPlane), heard(3 * kPlane);
    double signal = 0, error = 0;
    double previousPhase = -1;
    const std::size_t lockBlocks = 300; // the RDS clock settles in about 3 s
    for (std::size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "packet " << k);
        const auto d = format.decode(packets[k]);
        ASSERT_TRUE(d.has_value());
        const auto& h = d->header;
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.sampleCount, 2040u);
        ASSERT_EQ(d->n, 408u);
        EXPECT_EQ(h.position - refdecoder::readDataHeader(packets[0].data()).position, 2040u * k);
        EXPECT_EQ(h.reset, k % 471 == 0) << "a reset section in the first packet and every 471st";
        EXPECT_TRUE(h.pilot);
        EXPECT_FALSE(h.timeStamp);
        EXPECT_FALSE(h.levelPresent);
        EXPECT_EQ(format.trailing(), 0u) << "every byte of the payload belongs to a section";

        // The sender's side on the same input.
        ASSERT_LE((k + 1) * 408, run.planes[0].size());
        for (int p = 0; p < 3; ++p)
            for (std::size_t i = 0; i < 408; ++i)
                input[p * kPlane + i] = run.planes[p][k * 408 + i];
        if (h.reset) {
            std::uint8_t record[36];
            format.reset(record);
            EXPECT_TRUE(std::equal(record, record + 36, d->resetRecord.begin() + 5)) << "reset state";
            EXPECT_EQ(d->resetRecord[0], static_cast<std::uint8_t>(0.09f / 0.18f * 255 + 0.5f)) << "pilot level";
            EXPECT_EQ(d->resetRecord[2] << 8 | d->resetRecord[3], 320);
        }
        const std::vector<float> original(input);
        const bool silent = format.sendAndCompare(input, *d, packets[k].size() - d->resetRecord.size());
        EXPECT_EQ(h.thirdSilent, silent);
        if (testing::Test::HasFailure())
            return;
        format.listen(*d, heard);
        if (k >= 20)
            for (std::size_t i = 0; i < 408; ++i) {
                signal += original[i] * original[i];
                error += (heard[i] - original[i]) * (heard[i] - original[i]);
            }

        // The pilot advances 201.875 cycles per 10.625 ms block.
        const double phase = d->pilotCode / 65536.0;
        if (previousPhase >= 0) {
            const double step = std::fmod(phase - previousPhase + 2.0, 1.0);
            EXPECT_NEAR(step, 0.875, 2e-3);
        }
        previousPhase = phase;
        if (c.rate == 192000) {
            const double last = std::fmod(19000.0 * (2040.0 * k + 2039) / 192000 + TestMultiplex::kPhase0, 1.0);
            EXPECT_NEAR(std::fmod(phase - last + 1.5, 1.0) - 0.5, 0.0, 2e-4);
        }
        if (k >= lockBlocks)
            bits.insert(bits.end(), d->rds.bits.begin(), d->rds.bits.end());
    }
    // The tones are there, above the coding noise of the noisy test signal
    // (a lost or misplaced block would bring the error up to the signal).
    const double snr = 10 * std::log10(signal / std::max(error, 1e-30));
    EXPECT_GT(snr, 10.0);
    std::printf("%zu packets, signal to coding noise %.1f dB\n", packets.size(), snr);
}

/// The data bits of a differentially coded stream form one unbroken stretch of those sent.
void expectRdsBits(const std::vector<int>& coded, const std::vector<int>& sent) {
    std::vector<int> data;
    for (std::size_t i = 1; i < coded.size(); ++i)
        data.push_back(coded[i] ^ coded[i - 1]);
    ASSERT_GT(data.size(), 1000u);
    std::size_t match = sent.size();
    for (std::size_t at = 0; at + 64 < sent.size() && match == sent.size(); ++at)
        if (std::equal(data.begin(), data.begin() + 64, sent.begin() + static_cast<std::ptrdiff_t>(at)))
            match = at;
    ASSERT_NE(match, sent.size()) << "no stretch of the sent RDS bits found";
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < data.size() && match + i < sent.size(); ++i)
        wrong += data[i] != sent[match + i];
    EXPECT_EQ(wrong, 0u);
}

class QuadrelEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(QuadrelEndToEnd, EveryPacketDecodesToTheEncodersReconstruction) {
    const Case c = GetParam();
    LogLines log;
    const CodecRun run = runCodec(c, log);
    EXPECT_EQ(run.refused, 0u);
    EXPECT_EQ(run.uncoded, 0u);
    std::size_t rebuilt = 0;
    const std::vector<Bytes> packets = receivedStream(c, run, rebuilt);
    ASSERT_GE(packets.size(), run.sent - 1) << "every packet arrives or is rebuilt";
    ASSERT_GE(packets.size(), 100u);
    if (c.k > 0) {
        EXPECT_GT(rebuilt, 10u);
        std::printf("%zu packets rebuilt\n", rebuilt);
    }
    std::vector<int> bits;
    if (c.version >= 3) {
        CurrentFormat<float, 4> format{c.version, {}, {}};
        checkStream(c, run, packets, format, bits);
    } else if (c.version >= 1) {
        CurrentFormat<double, 0> format{c.version, {}, {}};
        checkStream(c, run, packets, format, bits);
    } else {
        LegacyFormat format;
        checkStream(c, run, packets, format, bits);
        EXPECT_EQ(format.receiver.failedBlocks(), 0u);
    }
    if (c.seconds > 4.5)
        expectRdsBits(bits, run.sentBits);
    // 320 kbit/s of audio in packets of about 425 bytes.
    double bytes = 0;
    for (const Bytes& p : packets)
        bytes += static_cast<double>(p.size());
    const double kbps = bytes * 8 / (static_cast<double>(packets.size()) * 0.010625) / 1000;
    EXPECT_GT(kbps, 250.0);
    EXPECT_LT(kbps, 420.0);
    // The codec's own measure reads the bytes it sent, redundancy and 8 bytes
    // of UDP header a packet included, over its wall-clock window. The test
    // opened that window, so it knows the rate to expect however the feed
    // kept time on a loaded machine (a stalled feed lowers both alike). Off
    // by a header, a redundancy packet in four or the window's start, it is
    // out of the bounds (the window's length to a millisecond, a packet lost
    // on the way).
    double wireBits = 0;
    for (const Bytes& p : run.packets)
        wireBits += 8.0 * static_cast<double>(p.size() + 8);
    const double slack = 0.004 + 1.0 / static_cast<double>(run.packets.size());
    const double lowest = wireBits / run.windowMax / 1000 * (1 - slack);
    const double highest = wireBits / run.windowMin / 1000 * (1 + slack);
    EXPECT_GE(run.averageBitrate, lowest) << "window " << run.windowMin << " to " << run.windowMax << " s";
    EXPECT_LE(run.averageBitrate, highest) << "window " << run.windowMin << " to " << run.windowMax << " s";
    std::printf("codec's bit rate %.1f kbit/s, %.1f to %.1f on the wire over its window\n", run.averageBitrate,
                lowest, highest);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QuadrelEndToEnd,
    ::testing::Values(Case{3, 192000, 0, 0, false, 5.2}, Case{1, 192000, 0, 0, false, 2.5},
                      Case{0, 192000, 0, 0, false, 5.2}, Case{0, 176400, 4, 2, true, 2.5},
                      Case{4, 192000, 0, 0, false, 2.5}, Case{3, 176400, 0, 0, false, 5.2},
                      Case{1, 176400, 0, 0, false, 2.5}, Case{3, 192000, 4, 2, false, 2.5},
                      Case{1, 192000, 4, 2, true, 2.5}, Case{3, 176400, 4, 2, true, 2.5}),
    [](const testing::TestParamInfo<Case>& info) { return name(info.param); });

} // namespace
