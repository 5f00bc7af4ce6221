#pragma once
// The 16 most recent operator messages of the codec (errors and key
// announcements), and the host's error-list parameter that shows them.
//
// Any codec thread pushes; the ring's mutex makes concurrent pushes take
// successive slots and keeps a reader from seeing an entry half copied. The
// write index is atomic so that a reader may sample it without the mutex.

#include "codec/WallClock.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class PKorvanKoekError; // the host's error-list parameter; only its address is kept here

namespace codec {

/// One message. Level 4 marks an empty entry; the codec uses 0 for
/// announcements, 2 for errors and 3 for a key that cannot be decoded.
struct MessageEntry {
    static constexpr std::int32_t kEmpty = 4;
    std::int32_t level = kEmpty;
    std::int32_t id = 0;
    char text[1032] = {};
};

/// Rows that readAll fills: up to 16 texts of at most 1,023 characters.
using MessageRows = std::array<std::array<char, 1024>, 16>;

class MessageRing {
public:
    static constexpr std::uint32_t kSize = 16;

    MessageRing() = default;
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;

    /// Copies the entry into the slot at the write index and advances it; the
    /// oldest entry goes when the ring is full. Any thread.
    void push(const MessageEntry& entry);
    /// Overwrites the non-empty entry with the same id in place (the slot at
    /// the write index first, then newest to oldest); pushes when none has it.
    void pushOrReplace(std::int32_t id, const MessageEntry& entry);
    /// Copies the texts of the non-empty entries, oldest first; returns how many.
    std::uint32_t readAll(MessageRows& rows) const;
    /// Marks every entry empty and sets the write index to 0.
    void clear();

    void setErrorList(PKorvanKoekError* list) { errorList_.store(list); }
    PKorvanKoekError* errorList() const { return errorList_.load(); }
    std::uint32_t writeIndex() const { return writeIndex_.load(); }

private:
    void storeAt(std::uint32_t index, const MessageEntry& entry);

    mutable std::mutex mutex_;
    std::array<MessageEntry, kSize> entries_{};
    std::atomic<std::uint32_t> writeIndex_{0};
    std::atomic<PKorvanKoekError*> errorList_{nullptr};
};

namespace detail {
std::size_t writeTimedMessage(char* buffer, std::size_t size, const std::tm& local,
                              fmt::string_view text);
}

/// Writes "Y/MM/DD hh:mm:ss " (local time), the formatted text and a newline
/// into `buffer`, never more than `size` bytes with the terminating NUL;
/// returns the length written. Outside texts go in as arguments.
template <class... Args>
std::size_t formatTimedMessage(char* buffer, std::size_t size, const std::tm& local,
                               fmt::format_string<Args...> format, Args&&... args) {
    char text[1024];
    const auto result =
        fmt::format_to_n(text, sizeof text - 1, format, std::forward<Args>(args)...);
    return detail::writeTimedMessage(
        buffer, size, local,
        fmt::string_view(text, result.size < sizeof text - 1 ? result.size : sizeof text - 1));
}

/// The same with the local time of `clock` now.
template <class... Args>
std::size_t formatTimedMessage(char* buffer, std::size_t size, const WallClock& clock,
                               fmt::format_string<Args...> format, Args&&... args) {
    return formatTimedMessage(buffer, size, clock.localNow(), format, std::forward<Args>(args)...);
}

} // namespace codec
