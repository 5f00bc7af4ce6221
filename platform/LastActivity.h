#pragma once
// The process-wide last-activity text and failure count.
//
// Every catch-all handler, every failed consistency check and a few explicit
// error paths write a short text here (the name of the failing thread or
// stage, or the failed check), and most of them count the failure. The text
// always holds the most recent report. Any thread may write at any time; the
// copy is guarded by a flag (a short spin, then short sleeps) so the text stays one whole, terminated string
// of at most 1,023 characters, and the count is exact.

#include <atomic>
#include <cstdint>
#include <string>

/// Size of the last-activity text buffer, terminator included.
inline constexpr int kLastErrorTextSize = 1024;

/// Copies at most 1,023 characters of `text` into the last-activity text.
/// Safe from any thread, never allocates, never blocks for long.
void setLastErrorText(const char* text);

/// Same as setLastErrorText (the shared FFT set-up uses this name).
void setLastErrorTextCopy(const char* text);

/// Called by widget message handlers right after setLastErrorText; does nothing.
void onHandlerException();

/// Clears all 1,024 bytes of the text (start-up).
void clearLastErrorText();

/// A copy of the current text (allocates: not for audio threads).
std::string lastErrorText();

/// The process-wide failure count, raised by every catch-all handler and failed check.
extern std::atomic<std::uint32_t> errorCount;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

/// Writes `text` into the last-activity text and counts one failure.
inline void recordFailure(const char* text) {
    setLastErrorText(text);
    errorCount.fetch_add(1, std::memory_order_relaxed);
}
