#include "codec/MessageRing.h"

#include <algorithm>
#include <cstring>

namespace codec {

void MessageRing::storeAt(std::uint32_t index, const MessageEntry& entry) {
    entries_[index] = entry;
    entries_[index].text[sizeof entry.text - 1] = '\0';
}

void MessageRing::push(const MessageEntry& entry) {
    std::lock_guard lock(mutex_);
    const std::uint32_t index = writeIndex_.load();
    storeAt(index, entry);
    writeIndex_.exchange((index + 1) % kSize);
}

void MessageRing::pushOrReplace(std::int32_t id, const MessageEntry& entry) {
    {
        std::lock_guard lock(mutex_);
        const std::uint32_t w = writeIndex_.load();
        for (std::uint32_t back = 0; back < kSize; ++back) {
            const std::uint32_t index = (w + kSize - back) % kSize;
            const MessageEntry& e = entries_[index];
            if (e.level != MessageEntry::kEmpty && e.id == id) {
                storeAt(index, entry);
                return;
            }
        }
    }
    push(entry);
}

std::uint32_t MessageRing::readAll(MessageRows& rows) const {
    std::lock_guard lock(mutex_);
    const std::uint32_t w = writeIndex_.load();
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < kSize; ++k) {
        const MessageEntry& e = entries_[(w + k) % kSize]; // oldest first
        if (e.level == MessageEntry::kEmpty)
            continue;
        const std::size_t len = strnlen(e.text, rows[n].size() - 1);
        std::memcpy(rows[n].data(), e.text, len);
        rows[n][len] = '\0';
        ++n;
    }
    return n;
}

void MessageRing::clear() {
    std::lock_guard lock(mutex_);
    for (MessageEntry& e : entries_)
        e.level = MessageEntry::kEmpty;
    writeIndex_.store(0);
}

namespace detail {
std::size_t writeTimedMessage(char* buffer, std::size_t size, const std::tm& local,
                              fmt::string_view text) {
    if (size == 0)
        return 0;
    const auto result = fmt::format_to_n(
        buffer, size - 1, "{:d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} {}\n", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, text);
    const std::size_t len = std::min(result.size, size - 1);
    buffer[len] = '\0';
    return len;
}
} // namespace detail

} // namespace codec
