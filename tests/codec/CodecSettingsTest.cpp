// The codec's settings blocks (defaults, storage without clamping, texts under
// the block's lock) and the rule for the threads' priority settings.
#include "codec/InternalSettings.h"
#include "codec/ThreadPriority.h"
#include "codec/UserSettings.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace {

using codec::InternalSettings;
using codec::PriorityResult;
using codec::UserSettings;

// Turns a slot number into a setting's enumerator so that loops can sweep a whole block. Nothing
// checks the range, so each loop must stop at its table's length.
template <class E> E at(int index) {
    return static_cast<E>(index);
}

TEST(CodecSettingsTest, AFreshUserBlockHoldsTheDefaults) {
    const UserSettings s;
    // The table is in slot order, so inserting or moving a setting shifts the expected values
    // after it.
    const std::int32_t ints[23] = {320, 20, 0, 0, 0, 0, 3, 0,  -1, 0,    -1, 0,
                                   -1,  -1, 1, 3, 5, 6, 0, 32, 0,  9600, 0};
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(s.getInt(at<UserSettings::IntegerSetting>(i)), ints[i]) << "integer " << i;
    // Only slots 0 and 15 start out true.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(s.getBool(at<UserSettings::BooleanSetting>(i)), i == 0 || i == 15)
            << "boolean " << i;
    const float floats[23] = {5.0f, 0.0f,    1.0f,  1.0f,  400.0f, 5.0f, 1.0f,  0.0f,
                              0.0f, 180.0f,  25.0f, 20.0f, 5.0f,   2.5f, 0.0f,  0.0f,
                              0.0f, 4500.0f, 1.0f,  1.0f,  1.0f,   0.0f, 0.045f};
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(s.getFloat(at<UserSettings::FloatSetting>(i)), floats[i]) << "float " << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.getString(at<UserSettings::StringSetting>(i)), "") << "string " << i;
    // The named slots sit where the readers look for them.
    EXPECT_EQ(s.getInt(UserSettings::IntegerSetting::Bitrate), 320);
    // 9600 occurs once in the table above, so this ties the name to slot 21. The -1 of the next
    // check occurs in several slots and only narrows the place down.
    EXPECT_EQ(s.getInt(UserSettings::IntegerSetting::NmeaBaudRate), 9600);
    EXPECT_EQ(s.getInt(UserSettings::IntegerSetting::NmeaDevice), -1);
    EXPECT_EQ(s.getFloat(UserSettings::FloatSetting::ResetInterval), 5.0f);
}

TEST(CodecSettingsTest, AFreshInternalBlockHoldsTheDefaults) {
    const InternalSettings s;
    const std::int32_t ints[8] = {192000, 192000, 1, 38400, 6, 4096, 0, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.getInt(at<InternalSettings::IntegerSetting>(i)), ints[i]) << "integer " << i;
    // In this block slots 0 and 7 are the ones that start out true.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s.getBool(at<InternalSettings::BooleanSetting>(i)), i == 0 || i == 7) << i;
    const float floats[8] = {0.09f, 0.045f, 1.0f, 5.0f, 10.0f, -2.0f, -1.0f, -1.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.getFloat(at<InternalSettings::FloatSetting>(i)), floats[i]) << "float " << i;
    // 4096 stands only in slot 5 of the table, so this check also fixes where the name points.
    EXPECT_EQ(s.getInt(InternalSettings::IntegerSetting::LogFolderLimit), 4096);
    EXPECT_EQ(s.getString(InternalSettings::StringSetting::String0), "");
}

TEST(CodecSettingsTest, ValuesAreStoredAsGivenWithoutClamping) {
    UserSettings s;
    // The block returns 2000 unchanged, so code that reads a setting cannot count on the block to
    // have limited it.
    s.setInt(UserSettings::IntegerSetting::Bitrate, 2000);
    s.setFloat(UserSettings::FloatSetting::PulseOffset, -7.5f);
    // This slot starts out true, so reading false proves that the write arrived.
    s.setBool(UserSettings::BooleanSetting::Boolean0, false);
    s.setString(UserSettings::StringSetting::NmeaDevicePath, "/dev/ttyS3");
    // The cast picks the C string overload; a null pointer is accepted and reads back as empty
    // text.
    s.setString(UserSettings::StringSetting::String0, static_cast<const char*>(nullptr));
    EXPECT_EQ(s.getInt(UserSettings::IntegerSetting::Bitrate), 2000);
    EXPECT_EQ(s.getFloat(UserSettings::FloatSetting::PulseOffset), -7.5f);
    EXPECT_FALSE(s.getBool(UserSettings::BooleanSetting::Boolean0));
    EXPECT_EQ(s.getString(UserSettings::StringSetting::NmeaDevicePath), "/dev/ttyS3");
    EXPECT_EQ(s.getString(UserSettings::StringSetting::String0), "");
    // The neighbours keep their defaults.
    EXPECT_EQ(s.getInt(UserSettings::IntegerSetting::Integer1), 20);
    EXPECT_EQ(s.getString(UserSettings::StringSetting::ProtectionKey), "");
}

TEST(CodecSettingsTest, AReaderAlwaysGetsAWholeText) {
    // One thread keeps replacing a key while another reads it: every copy is
    // one of the two texts, never a mixture.
    UserSettings s;
    // The texts differ in both letter and length, so mixed contents and a wrong length both count
    // as torn.
    const std::string a(32, 'a'), b(64, 'b');
    // A key is set before the writer starts; otherwise an early read could return the empty
    // default and be counted as torn.
    s.setString(UserSettings::StringSetting::ProtectionKey, a);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            s.setString(UserSettings::StringSetting::ProtectionKey, i % 2 ? a : b);
        // Set after the last replacement, this ends the reading loop, so the reads overlap the
        // writes for the writer's whole run.
        done = true;
    });
    // Only the reading thread touches this counter, so it needs no atomic; the flag is shared and
    // does.
    int torn = 0;
    while (!done) {
        const std::string got = s.getString(UserSettings::StringSetting::ProtectionKey);
        torn += got != a && got != b;
    }
    // The writer uses the block and both texts by reference, so it must be joined before they go
    // out of scope.
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST(CodecSettingsTest, PrioritiesOfFiveOrMoreLeaveTheThreadAlone) {
    // 5 is the lowest value that means leave alone, so it is tested together with values above it.
    for (const int p : {5, 6, 99})
        EXPECT_EQ(codec::applyThreadPriority(pthread_self(), p), PriorityResult::Left) << p;
    // Below 5 the request reaches the system (ordinary threads refuse 1 to 4).
    EXPECT_NE(codec::applyThreadPriority(pthread_self(), 4), PriorityResult::Left);
    // 0 is a real request and not a sign for "unset": it is carried out and reported as Applied.
    EXPECT_EQ(codec::applyThreadPriority(pthread_self(), 0), PriorityResult::Applied);
}

TEST(CodecSettingsTest, ApplyingAPriorityKeepsTheThreadsPolicy) {
    // A thread of its own takes the policy change, so the thread running the other tests keeps its
    // scheduling.
    std::thread t([] {
        sched_param param{};
        // SCHED_BATCH accepts only priority 0, which the empty braces supply. A failed assertion
        // here leaves just the lambda, and the join below still runs.
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &param), 0);
        EXPECT_EQ(codec::applyThreadPriority(pthread_self(), 0), PriorityResult::Applied);
        // -1 is no valid policy, so a failed query cannot pass for the expected answer.
        int policy = -1;
        pthread_getschedparam(pthread_self(), &policy, &param);
        // Had the call set a fixed policy such as SCHED_OTHER along with the priority, the batch
        // policy would be lost here.
        EXPECT_EQ(policy, SCHED_BATCH);
    });
    t.join();
}

} // namespace
