// The processing instance's members: start options, FFT pairs, analysis
// members and rings, the noise tables, allocation failures and the network
// interface queries.
#include "engine/Common.h"
#include "engine/DisplayHistories.h"

#include "audio_io/InstanceIo.h"
#include "dsp/LowpassStream.h"
#include "dsp/OutputFilter.h"
#include "dsp/Rf.h"
#include "dsp/Tilt.h"
#include "engine/Framework.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "platform/AlignedAlloc.h"
#include "platform/CpuProbe.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Each test gets a temporary folder of its own that serves as both home and working directory, and
// builds its instances on the heap through make(). The folder is declared before the two members
// initialised from it, so it also outlives them on the way down.
class CommonMembersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    // Disarms the allocation failures even when a fatal assertion leaves a test early; a count
    // still armed would otherwise hit the next test's instance.
    void TearDown() override { platform::failNextAllocations(0); }
    std::unique_ptr<Common> make(bool lowLatency = false, const InstanceStartOptions* o = nullptr) {
        return std::make_unique<Common>(o, lowLatency, home.string().c_str());
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::filesystem::path home = dir.path();
};

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(CommonMembersTest, StartOptionsReachTheInstanceAndItsIoBlock) {
    {
        // No options are passed here, so the instance number and the I/O block come from the
        // constructor's own defaults.
        auto c = make();
        EXPECT_EQ(c->instanceNumber, 0);
        ASSERT_NE(c->io, nullptr);
    }
    {
        InstanceStartOptions o;
        o.instanceNumber = -1; // keeps instance 0
        o.ioIndex = 3;
        o.ioValue = 0x1234567890ull;
        o.codecEnabled = 1; // the codec comes with the instance (tests/engine/CodecGlueTest)
        auto c = make(false, &o);
        EXPECT_EQ(c->instanceNumber, 0);
        EXPECT_NE(c->interfaces, nullptr);
    }
}

TEST_F(CommonMembersTest, MembersStartWithTheirValues) {
    auto c = make();
    EXPECT_EQ(c->webEnabled, 0);
    EXPECT_EQ(c->webPort, 8080u);
    char whitelist[Common::kWhitelistBytes];
    c->copyWhitelist(whitelist, sizeof whitelist);
    EXPECT_STREQ(whitelist, "127.0.0.1/32");
    ASSERT_NE(c->paths, nullptr);

    ASSERT_NE(c->fftWorkSet, nullptr);
    const FftBuffers* pairs = c->fftWorkSet->pairs;
    ASSERT_NE(pairs[0].data, nullptr);
    const auto* area = reinterpret_cast<const unsigned char*>(pairs[0].data);
    std::size_t nonZero = 0;
    // Adds one for each byte that is not zero, so a dirty area gives one failure with a count and
    // not one for every byte.
    for (std::size_t i = 0; i < FftBuffers::kDataBytes; ++i)
        nonZero += area[i] != 0;
    EXPECT_EQ(nonZero, 0u) << "the work area starts cleared";
    for (int i = 0; i < FftWorkSet::kPairs; ++i) {
        SCOPED_TRACE(i);
        // Only pair 0 has a data area. The other pairs have just a work area, which for every pair
        // is 64-byte aligned and, by the loop below, shared with no earlier pair.
        if (i > 0) {
            EXPECT_EQ(pairs[i].data, nullptr);
        }
        ASSERT_NE(pairs[i].work, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pairs[i].work) % 64, 0u);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(pairs[i].work, pairs[j].work);
    }

    ASSERT_NE(c->uecpSettings, nullptr);
    for (const auto& s : c->uecpSettings->servers) {
        EXPECT_FALSE(s.enabled);
        EXPECT_EQ(s.port, 4001);
    }

    // Scalar settings.
    EXPECT_EQ(c->channels, 2);
    EXPECT_EQ(c->soundCardSampleRate, 44100);
    EXPECT_EQ(c->fixedBandwidth, 19000);
    EXPECT_EQ(c->chainThreadSetting, 1);
    EXPECT_FALSE(c->overrideSetting);
    EXPECT_EQ(c->overrideMode, 6);
    EXPECT_FALSE(c->inputTiltOn);
    EXPECT_FLOAT_EQ(c->outputGain, 1.0f);
    EXPECT_FLOAT_EQ(c->preAmp, 1.0f);
    EXPECT_FLOAT_EQ(c->scaFrequency[0], 67000.0f);
    EXPECT_FLOAT_EQ(c->scaFrequency[1], 92000.0f);
    EXPECT_FLOAT_EQ(c->scaLevel[0], 10.0f);
    EXPECT_FLOAT_EQ(c->scaLevel[1], 10.0f);
    EXPECT_FLOAT_EQ(c->fmTransmitter.scaLowpass, 7000.0f);
    EXPECT_FALSE(c->scaGeneration);
    EXPECT_FALSE(c->scaOn[0]);
    EXPECT_FALSE(c->scaOn[1]);
    EXPECT_TRUE(c->bandGainsOn);

    for (const Tilt* t : c->tiltAnalysers) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rc.load(), 5.0f);
        EXPECT_EQ(t->fadeSpeed.load(), 0.5f);
        EXPECT_TRUE(t->useRcForRc2.load());
    }
}

TEST_F(CommonMembersTest, TheSecondFrameworkAndChainExistOnlyWithTheLowLatencyFlag) {
    {
        auto c = make(false);
        EXPECT_EQ(c->secondFramework, nullptr);
        EXPECT_EQ(c->secondChain, nullptr);
    }
    {
        auto c = make(true);
        ASSERT_NE(c->secondFramework, nullptr);
        ASSERT_NE(c->secondChain, nullptr);
        ASSERT_NE(c->secondChain->agc, nullptr);
        // Start gain from the instance's start values.
        EXPECT_FLOAT_EQ(c->secondChain->agc->requestedBandGain(),
                        Common::agcBandStartGain(c->agcLevel, c->agcStartupInputLevel, c->preAmp));
    }
}

TEST_F(CommonMembersTest, AStartGainReachesTheMultibandAgcOfBothChains) {
    auto c = make(true);
    ASSERT_NE(c->mainChain->agc, nullptr);
    ASSERT_NE(c->secondChain->agc, nullptr);
    // The value is compared exactly below: the start gain has to arrive in both AGCs unchanged,
    // with no clamping or scaling on the way.
    c->setAgcStartGain(0.0042f);
    EXPECT_EQ(c->mainChain->agc->requestedBandGain(), 0.0042f);
    EXPECT_EQ(c->secondChain->agc->requestedBandGain(), 0.0042f);
}

// The meters' mode bytes follow the settings that make the chain run their
// blocks: the FM output, its pre-emphasis at a chosen time (0 is one: 50 us;
// -1 none), and the single-band stage's AGC style. Bytes 2 and 3 stay clear.
TEST_F(CommonMembersTest, TheMetersModeBytesFollowTheBlocksTheSettingsRun) {
    auto c = make();
    const struct {
        const char* what;
        bool fm, preemphasis;
        int time;
        bool agcStyle;
        std::uint8_t want[5];
    } rows[] = {
        {"nothing on", false, false, -1, false, {0, 0, 0, 0, 0}},
        {"the FM output", true, false, -1, false, {1, 0, 0, 0, 0}},
        {"pre-emphasis at the first time", true, true, 0, false, {1, 1, 0, 0, 0}},
        {"pre-emphasis at the second time", true, true, 1, false, {1, 1, 0, 0, 0}},
        {"pre-emphasis on with no time", true, true, -1, false, {1, 0, 0, 0, 0}},
        {"a time with pre-emphasis off", true, false, 1, false, {1, 0, 0, 0, 0}},
        {"the single-band AGC style", false, false, -1, true, {0, 0, 0, 0, 1}},
    };
    // One instance serves all rows. Every row writes all four settings, so nothing carries over
    // from the row before.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        c->fmPathActive = row.fm;
        c->fmPreemphasisOn = row.preemphasis;
        c->fmPreemphasisTime = row.time;
        c->clipperPages.singlebandAgcStyle = row.agcStyle;
        // Filled with 9, a value no row expects, so a byte that displayModes() leaves unwritten
        // shows up and cannot pass for a cleared one.
        std::uint8_t mode[5] = {9, 9, 9, 9, 9};
        c->displayModes(mode);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(mode[i], row.want[i]) << "byte " << i;
    }
}

// The expected gain is 0.01 x level / max(1, input level x 32768 x gain), held between 0 and 0.01.
// For 50, 0.1 and 1 that is 0.5 / 3276.8, about 0.00015; for a level of 1e6 the quotient is about
// 3.05 and the upper limit takes over. A NaN result could not slip through, since it compares
// unequal to every expected value.
TEST(CommonAgcBandStartGainTest, IsTheLevelOverTheInputLevelClampedToOnePercent) {
    struct Case {
        float level, inputLevel, gain, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {50.0f, 0.1f, 1.0f, 0.5f / 3276.8f},   // 0.01 x 50 / (0.1 x 32768)
        {50.0f, 0.1f, 2.0f, 0.5f / 6553.6f},   // the gain raises the input level
        {0.5f, 0.0f, 1.0f, 0.005f},            // the divisor is at least 1
        {1e6f, 0.1f, 1.0f, 0.01f},             // at most 0.01
        {-5.0f, 0.1f, 1.0f, 0.0f},             // at least 0
        {nan, 0.1f, 1.0f, 0.0f},               // a NaN gives 0
        {50.0f, nan, 1.0f, 0.0f},              // also in the input level
        {50.0f, 0.1f, nan, 0.0f},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.level << " " << t.inputLevel << " " << t.gain);
        EXPECT_FLOAT_EQ(Common::agcBandStartGain(t.level, t.inputLevel, t.gain), t.expected);
    }
}

TEST_F(CommonMembersTest, BothNoiseTablesHoldTheSameValuesFromTheFirstRandomNumber) {
    auto c = make();
    // Seeded again only after the instance is built, so this draw does not disturb the table's
    // own. The first number after seed 0 has to be the table's first entry. The mask keeps 15
    // bits, so the largest possible value is 32767 x 3.0517577e-14, just under the 1e-9 checked at
    // the end.
    std::srand(0);
    const float first = static_cast<float>(std::rand() & 0x7fff) * 3.0517577e-14f;
    std::vector<float> mainNoise, secondNoise;
    const int n = Common::kNoiseTable + 1; // one more: the read position wraps
    for (int i = 0; i < n; ++i) {
        // The input is silence, set anew in each pass, so what is found in the exchange is the
        // noise alone.
        float sample = 0.0f;
        c->processSample(sample, false, 0, 48000.0f, 0.0f);
        mainNoise.push_back(c->exchange.input[0]);
        // Channel 1 completes the frame; only channel 0's value is collected.
        c->processSample(sample, false, 1, 48000.0f, 0.0f);
        // This entry takes no channel number: its calls alternate between the two channels. The
        // second call below keeps that alternation, without which every other pass would read the
        // value after the wrong channel's call.
        c->processSecondChainSample(false, 0.0f, 0.0f, 48000.0f, 48000.0f);
        secondNoise.push_back(c->exchange.lowLatencyInput[0]);
        c->processSecondChainSample(false, 0.0f, 0.0f, 48000.0f, 48000.0f); // channel 1
    }
    EXPECT_EQ(mainNoise[0], first);
    // Compared exactly, value by value, and including the wrapped one: both paths must read equal
    // tables from the same starting position and at the same pace.
    EXPECT_EQ(mainNoise, secondNoise);
    EXPECT_EQ(mainNoise[Common::kNoiseTable], mainNoise[0]);
    float largest = 0.0f;
    for (float v : mainNoise)
        largest = std::max(largest, v);
    EXPECT_GT(largest, 0.0f);
    EXPECT_LT(largest, 1e-9f);
}

TEST_F(CommonMembersTest, TheRingsAndAnalysersFollowTheRingTable) {
    auto c = make();
    OldSamplesSet& set = *c->oldSamples;
    // L = size x factor / (8 x half + 8) + 28,672.
    auto length = [](int size, int factor, int half) {
        // With factor 1 and half 0, a size of 192000 gives 192000 / 8 + 28672 = 52672 values.
        // Factor 4 gives 768000 / 8 + 28672 = 124672, and with half 1 as well the divisor is 16,
        // so 48000 + 28672 = 76672.
        return size * factor / (8 * half + 8) + OldSamples::kSpare;
    };
    for (int s = 0; s < OldSamplesSet::kSetRings; ++s) {
        SCOPED_TRACE(s);
        const bool four = s == 10 || s == 16 || s == 20 || s == 22;
        const int half = s >= 20 && s <= 23 ? 1 : 0;
        // Rings 6 to 9, 17 and 18 have the small size, those from 24 on the middle one and the
        // rest the large one. Rings 20 and 22 are the only ones with both four values per frame
        // and the halved length.
        const int size = (s >= 6 && s <= 9) || s == 17 || s == 18 ? 19200
                         : s >= 24                                 ? 48000
                                                                   : 192000;
        ASSERT_NE(set.rings[s], nullptr);
        EXPECT_EQ(set.rings[s]->valuesPerFrame, four ? 4u : 1u);
        EXPECT_EQ(set.rings[s]->length(), length(size, four ? 4 : 1, half));
    }
    int held = 0;
    for (int s = 0; s < OldSamplesSet::kHolderSlots; ++s) {
        SCOPED_TRACE(s);
        // Slots 4 to 7 stay empty on purpose of the table; each other slot holds a ring of 48000 /
        // 8 + 28672 = 34672 values.
        if (s >= 4 && s < 8) {
            EXPECT_EQ(set.holder[s], nullptr);
            continue;
        }
        ASSERT_NE(set.holder[s], nullptr);
        EXPECT_EQ(set.holder[s]->valuesPerFrame, 1u);
        EXPECT_EQ(set.holder[s]->length(), length(48000, 1, 0));
        ++held;
    }
    EXPECT_EQ(held, 18);
    // The empty holder slots must have no entry in this list, or the check would meet their null
    // pointers.
    for (OldSamples* r : set.all)
        EXPECT_NE(r, nullptr);

    // The RF analysers work in FFT pairs 4, 6 and 6.
    const FftBuffers* pairs = c->fftWorkSet->pairs;
    // The second and third analyser share the work area of pair 6, so a change that runs them at
    // the same time would have them overwrite each other's intermediate values.
    const int rfPairs[3] = {4, 6, 6};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(set.rf[i], nullptr);
        EXPECT_EQ(set.rf[i]->fftWork, pairs[rfPairs[i]].work) << i;
        EXPECT_EQ(set.rfBuffers[i].data, nullptr) << "no pair of its own";
    }
    EXPECT_FLOAT_EQ(set.header.zoom, 8.0f);
    EXPECT_EQ(set.header.displayWidth, 1440);
    EXPECT_EQ(set.header.historyCount, 60);
}

TEST_F(CommonMembersTest, TheScaFiltersWorkInThePairZeroArea) {
    auto c = make();
    const FftBuffers* pairs = c->fftWorkSet->pairs;
    // Taken as a char pointer so that the offsets below count bytes.
    const auto* area = reinterpret_cast<const char*>(pairs[0].data);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(c->scaLowpass[k], nullptr);
        EXPECT_EQ(c->scaLowpass[k]->fftWork, pairs[0].work);
        ASSERT_NE(c->scaFilter[k], nullptr);
        // Both filters point at the same three places in pair 0's data area: the stereo buffer at
        // its start and the channel buffers 262208 bytes apart. What one filter leaves there is
        // lost once the other runs, so nothing may be kept in these buffers between runs.
        EXPECT_EQ(reinterpret_cast<const char*>(c->scaFilter[k]->fftStereo), area);
        EXPECT_EQ(reinterpret_cast<const char*>(c->scaFilter[k]->fftChannel[0]), area + 528384);
        EXPECT_EQ(reinterpret_cast<const char*>(c->scaFilter[k]->fftChannel[1]), area + 790592);
        // The filters take pair 1's work area although their data lies in pair 0, whose work area
        // belongs to the lowpasses above.
        EXPECT_EQ(c->scaFilter[k]->fftWork, pairs[1].work);
    }
    EXPECT_NE(c->scaLowpass[0], c->scaLowpass[1]);
    EXPECT_NE(c->metering, nullptr);
}

// The instance in storage of its own, so that the allocations that fail are
// the constructor's.
struct PlacedInstance {
    void* memory = platform::alignedAlloc(sizeof(Common));
    Common* common = nullptr;
    // The instance was built by placement new, so its destructor is called by hand and the storage
    // is released separately. The pointer is still null when a test ends before construction has
    // finished; then only the storage goes.
    ~PlacedInstance() {
        if (common)
            common->~Common();
        platform::alignedFree(memory);
    }
};

// Runs both sample entries, the ring value and the settings pass over an instance that may lack
// members. It asserts nothing: the test passes if no call trips over a null pointer. The buffer
// holds 4096 frames of two interleaved channels.
void feedSomeAudio(Common& c) {
    std::vector<float> block(2 * 4096, 100.0f);
    for (int i = 0; i < 4; ++i)
        c.processInterleaved(block.data(), i == 0, 4096, nullptr, 48000.0f);
    for (int i = 0; i < 512; ++i)
        c.processSecondChainSample(i % 256 == 0, 1.0f, 0.0f, 48000.0f, 48000.0f);
    c.setOldSamplesValue(0);
    c.applyInstanceSettings();
}

TEST_F(CommonMembersTest, AFailedAlignedAllocationLeavesItsMemberNullAndConstructionGoesOn) {
    PlacedInstance placed;
    ASSERT_NE(placed.memory, nullptr);
    testing::internal::CaptureStderr();
    // Armed only now, after the instance's own storage has been obtained, which comes from the
    // same allocator and would otherwise use up the one failure.
    platform::failNextAllocations(1); // the first aligned allocation: the display histories
    placed.common = ::new (placed.memory) Common(nullptr, true, home.string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line =
        "Memory allocation of size " + std::to_string(sizeof(DisplayHistories)) + " failed.\n";
    // The first count ties the failure to the histories by their size; the second shows that no
    // other allocation failed along with it.
    EXPECT_EQ(occurrences(err, line), 1) << err;
    EXPECT_EQ(occurrences(err, "Memory allocation of size"), 1) << err;
    Common& c = *placed.common;
    EXPECT_EQ(c.histories, nullptr);
    EXPECT_NE(c.io, nullptr);
    EXPECT_NE(c.mainFramework, nullptr);
    EXPECT_NE(c.secondChain, nullptr);
    feedSomeAudio(c);
}

TEST_F(CommonMembersTest, AnInstanceWithEveryAlignedMemberMissingStillRunsAndTearsDown) {
    PlacedInstance placed;
    ASSERT_NE(placed.memory, nullptr);
    testing::internal::CaptureStderr();
    platform::failNextAllocations(std::numeric_limits<int>::max());
    placed.common = ::new (placed.memory) Common(nullptr, true, home.string().c_str());
    // Disarmed before the instance is used, so only what the constructor asked for is missing and
    // later allocations succeed again.
    platform::failNextAllocations(0);
    const std::string err = testing::internal::GetCapturedStderr();
    // A lower bound, so that adding or removing a single member does not break the test.
    EXPECT_GT(occurrences(err, "Memory allocation of size"), 10);
    Common& c = *placed.common;
    EXPECT_EQ(c.io, nullptr);
    EXPECT_EQ(c.histories, nullptr);
    EXPECT_EQ(c.mainFramework, nullptr);
    EXPECT_EQ(c.secondFramework, nullptr);
    EXPECT_EQ(c.mainChain, nullptr);
    EXPECT_EQ(c.metering, nullptr);
    EXPECT_EQ(c.rdsSync, nullptr);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(c.scaLowpass[k], nullptr);
        EXPECT_EQ(c.scaFilter[k], nullptr);
    }
    ASSERT_NE(c.fftWorkSet, nullptr); // plain allocations are not affected
    for (const FftBuffers& pair : c.fftWorkSet->pairs) {
        EXPECT_EQ(pair.data, nullptr);
        EXPECT_EQ(pair.work, nullptr);
    }
    ASSERT_NE(c.oldSamples, nullptr);
    for (OldSamples* r : c.oldSamples->all)
        EXPECT_EQ(r, nullptr);
    for (Rf* rf : c.oldSamples->rf)
        EXPECT_EQ(rf, nullptr);
    feedSomeAudio(c);
    // The interface list is a plain allocation, so it exists here and still finds at least the
    // loopback interface.
    EXPECT_GE(c.getNetworkInterfaceCount(), 1);
}

// Linux lists one entry for each thread of the process in this folder, the calling thread
// included.
std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A joined thread can still be listed for a moment after the join returns
// (the kernel clears the thread id before it removes the task), so the count
// is given up to a second to settle.
std::size_t threadsOfThisProcessSettledAt(std::size_t expected) {
    // Waits only while there are too many threads, at most 100 times 10 ms. The last count is
    // returned either way, so a thread that never ends shows up in the caller's comparison.
    std::size_t n = threadsOfThisProcess();
    for (int i = 0; i < 100 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threadsOfThisProcess();
    }
    return n;
}

// A plain allocation of the instance that fails leaves the constructor with
// the failure; the threads started before it are stopped and joined and every
// member built so far is released (the sanitizer build reports anything left
// behind). Failing allocations are picked by their size: records of the
// instance's own, before and after its threads start.
TEST_F(CommonMembersTest, AFailedPlainAllocationLeavesTheConstructorWithNothingRunning) {
    // The failure is chosen by size alone, so any other plain allocation of the same size would
    // fail as well.
    for (const std::size_t size : {sizeof(UecpSettingsRecord),
                                   sizeof(codec::NetworkInterfaceList)}) {
        SCOPED_TRACE(size);
        // A thread started and joined first: some runtimes (the thread
        // sanitizer) add a thread of their own with the process's first one.
        // The count is taken once that thread has left the task list.
        pid_t helperTid = 0;
        // The thread notes its own kernel id, the name of its entry in the task list. Joining it
        // makes the id readable here without a lock.
        std::thread([&helperTid] { helperTid = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
        const std::string helperTask = "/proc/self/task/" + std::to_string(helperTid);
        for (int i = 0; i < 100 && std::filesystem::exists(helperTask); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Counted anew for each size, as the baseline that the process has to return to once
        // construction has failed.
        const std::size_t threads = threadsOfThisProcess();
        testsupport::failPlainNewOfSize(size);
        EXPECT_THROW(make(true), std::bad_alloc);
        // Disarmed before the threads are counted, since listing the folder allocates memory too.
        testsupport::failPlainNewOfSize(0);
        EXPECT_EQ(threadsOfThisProcessSettledAt(threads), threads) << "the frameworks' threads were joined";
    }
    // An instance built afterwards runs as usual.
    auto c = make(true);
    feedSomeAudio(*c);
}

TEST_F(CommonMembersTest, NetworkInterfaceQueriesUseTheOwnListWithoutACodec) {
    auto c = make();
    ASSERT_NE(c->interfaces, nullptr);
    EXPECT_FALSE(c->interfaces->loaded());
    // The info query never loads the list: before the first count every
    // index is invalid.
    const codec::NetworkInterfaceInfo before = c->getNetworkInterfaceInfo(0);
    EXPECT_EQ(before.name, "Invalid index");
    EXPECT_FALSE(c->interfaces->loaded());

    // A second list, read independently of the instance, gives the values to compare with, so the
    // test does not depend on the machine's interfaces.
    codec::NetworkInterfaceList reference;
    const std::int32_t n = c->getNetworkInterfaceCount();
    EXPECT_TRUE(c->interfaces->loaded());
    EXPECT_EQ(n, static_cast<std::int32_t>(reference.count()));
    ASSERT_GE(n, 1);
    EXPECT_EQ(c->getNetworkInterfaceInfo(0).name, reference.getInfo(0).name);
    // The count itself is the first index past the end. The answer carries placeholder addresses
    // and repeats the index that was asked for.
    const codec::NetworkInterfaceInfo beyond = c->getNetworkInterfaceInfo(n);
    EXPECT_EQ(beyond.name, "Invalid index");
    EXPECT_EQ(beyond.ipv4, "0.0.0.0");
    EXPECT_EQ(beyond.ipv6, "::0");
    EXPECT_EQ(beyond.index, n);

    // Neither a codec nor an own list.
    delete c->interfaces;
    // Cleared after the delete because the queries go by this pointer; left as it was, they would
    // read freed memory.
    c->interfaces = nullptr;
    // With no list at all the count is -1, which a caller can tell from a list with 0 entries. The
    // info query likewise gives index -1 and empty texts, not the "Invalid index" entry a list
    // returns.
    EXPECT_EQ(c->getNetworkInterfaceCount(), -1);
    const codec::NetworkInterfaceInfo none = c->getNetworkInterfaceInfo(0);
    EXPECT_EQ(none.index, -1);
    EXPECT_TRUE(none.name.empty() && none.ipv4.empty() && none.ipv6.empty());
}

} // namespace
