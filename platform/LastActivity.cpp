#include "platform/LastActivity.h"

#include "platform/Spin.h"

#include <chrono>
#include <cstring>
#include <thread>

std::atomic<std::uint32_t> errorCount{0};

namespace {

char textBuffer[kLastErrorTextSize];
std::atomic_flag textBusy = ATOMIC_FLAG_INIT;

struct TextGuard {
    TextGuard() {
        // Writers copy at most 1 KiB: the wait is a few hundred cycles, unless
        // the holder lost its processor (a machine under load). Then the
        // waiter sleeps in short steps instead of spinning through its own
        // time slices until the holder runs again.
        for (int turn = 0; textBusy.test_and_set(std::memory_order_acquire); ++turn) {
            if (turn < 256) {
                platform::spinPause();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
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
