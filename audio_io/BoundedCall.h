#pragma once
// Calls into an audio library that may never return (a stream stop or close
// waiting for a callback from an audio server that has gone) run here: on a
// thread of their own, waited for with a time-out. A call that does not end in
// time is left to finish on its own; the caller treats whatever the call was
// working on as given up and never touches it again.
//
// Not for the audio threads (creates a thread per call).

#include <chrono>
#include <functional>

/// Runs `work` on a new thread and waits at most `limit` for it. True when it
/// finished in time; an exception it raised in time is raised again here (one
/// raised later is dropped). When the thread cannot be created, `work` runs on the
/// calling thread (unbounded) and the result is true.
bool runBounded(std::function<void()> work, std::chrono::milliseconds limit);

/// Calls that overran their limit and have not finished yet.
int overrunCallsInProgress();
