#pragma once
// A test that needs a real peer (a JACK server, a decoder, a browser) skips
// with the reason when the peer cannot run here. On a CI machine (CI=true),
// where the scripts install every peer, a missing peer is a failure instead:
// a silent skip there would hide exactly what the test is for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

/// Under ThreadSanitizer the program starts many times slower and cannot keep
/// real time: timed end-to-end runs skip there or wait longer.
#ifdef __SANITIZE_THREAD__
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

inline bool peersRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace testsupport

/// Skips the test with `reason` (a std::string), or fails it under CI=true.
#define PEER_UNAVAILABLE(reason)                                                                   \
    do {                                                                                           \
        const std::string peerWhy_ = (reason);                                                     \
        if (testsupport::peersRequired()) {                                                        \
            GTEST_FAIL() << "a peer is required under CI=true: " << peerWhy_;                      \
        } else {                                                                                   \
            GTEST_SKIP() << peerWhy_;                                                              \
        }                                                                                          \
    } while (0)
