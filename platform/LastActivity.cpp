#include "platform/LastActivity.h"

#include <cstring>

std::atomic<std::uint32_t> errorCount{0};

namespace {

char textBuffer[kLastErrorTextSize];
std::atomic_flag textBusy = ATOMIC_FLAG_INIT;

struct TextGuard {
    TextGuard() {
        while (textBusy.test_and_set(std::memory_order_acquire)) {
            // Writers copy at most 1 KiB; the wait is a few hundred cycles.
        }
    }
    ~TextGuard() { textBusy.clear(std::memory_order_release); }
};

} // namespace

void setLastErrorText(const char* text) {
    TextGuard guard;
    if (!text) {
        text = "";
    }
    // strncpy pads a shorter text with zero bytes up to the length, as required.
    std::strncpy(textBuffer, text, kLastErrorTextSize - 1);
    textBuffer[kLastErrorTextSize - 1] = '\0';
}

void setLastErrorTextCopy(const char* text) { setLastErrorText(text); }

void onHandlerException() {}

void clearLastErrorText() {
    TextGuard guard;
    std::memset(textBuffer, 0, sizeof textBuffer);
}

std::string lastErrorText() {
    char copy[kLastErrorTextSize];
    {
        TextGuard guard;
        std::memcpy(copy, textBuffer, sizeof copy);
    }
    return std::string(copy);
}
