#pragma once
// The storage behind the codec's two settings blocks: fixed arrays of
// integers, booleans, floats and texts addressed by a typed index.
//
// Nothing is validated or clamped when it is stored; each reader applies its
// own rule. Integer, boolean and float slots are single values that the host
// thread writes and codec threads read without a lock (a reader sees the old
// or the new value). Texts are not single values, so every text access takes
// the block's mutex and a reader gets a copy.

#include "platform/RelaxedAtomic.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace codec {

template <class IntIndex, int IntCount, class BoolIndex, int BoolCount, class FloatIndex,
          int FloatCount, class StringIndex, int StringCount>
class SettingsBlock {
public:
    using IntegerSetting = IntIndex;
    using BooleanSetting = BoolIndex;
    using FloatSetting = FloatIndex;
    using StringSetting = StringIndex;

    SettingsBlock(const std::array<std::int32_t, IntCount>& ints,
                  const std::array<bool, BoolCount>& bools,
                  const std::array<float, FloatCount>& floats) {
        for (int i = 0; i < IntCount; ++i)
            ints_[i] = ints[i];
        for (int i = 0; i < BoolCount; ++i)
            bools_[i] = bools[i];
        for (int i = 0; i < FloatCount; ++i)
            floats_[i] = floats[i];
    }
    SettingsBlock(const SettingsBlock&) = delete;
    SettingsBlock& operator=(const SettingsBlock&) = delete;

    // The index is used as an array index without a range check: an index
    // outside the table is a caller error.
    std::int32_t getInt(const IntIndex& index) const { return ints_[slot(index)]; }
    bool getBool(const BoolIndex& index) const { return bools_[slot(index)]; }
    float getFloat(const FloatIndex& index) const { return floats_[slot(index)]; }
    void setInt(const IntIndex& index, const std::int32_t& value) { ints_[slot(index)] = value; }
    void setBool(const BoolIndex& index, const bool& value) { bools_[slot(index)] = value; }
    void setFloat(const FloatIndex& index, const float& value) { floats_[slot(index)] = value; }

    /// A copy of one text, taken under the block's mutex.
    std::string getString(const StringIndex& index) const {
        std::lock_guard lock(stringMutex_);
        return strings_[slot(index)];
    }
    /// Whether one text is empty (no copy: for the processing thread).
    bool stringEmpty(const StringIndex& index) const {
        std::lock_guard lock(stringMutex_);
        return strings_[slot(index)].empty();
    }
    /// Replaces one text under the block's mutex. Allocates; not for audio threads.
    void setString(const StringIndex& index, std::string value) {
        std::lock_guard lock(stringMutex_);
        strings_[slot(index)] = std::move(value);
    }
    void setString(const StringIndex& index, const char* text) {
        setString(index, std::string(text != nullptr ? text : ""));
    }

    static constexpr int kIntCount = IntCount;
    static constexpr int kBoolCount = BoolCount;
    static constexpr int kFloatCount = FloatCount;
    static constexpr int kStringCount = StringCount;

private:
    template <class E> static std::size_t slot(const E& index) {
        return static_cast<std::size_t>(index);
    }

    std::array<platform::RelaxedAtomic<std::int32_t>, IntCount> ints_{};
    std::array<platform::RelaxedAtomic<bool>, BoolCount> bools_{};
    std::array<platform::RelaxedAtomic<float>, FloatCount> floats_{};
    std::array<std::string, StringCount> strings_{};
    mutable std::mutex stringMutex_;
};

} // namespace codec
