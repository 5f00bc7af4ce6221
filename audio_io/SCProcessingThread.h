#pragma once
// "SCProcessingThread": moves input audio from the sound devices into the
// processing instance. Each pass brings the routes up to date with the
// instance's settings, steers one resampler per route target against the
// reference output device, reads at most 2048 frames from the two input
// routes, adds them to the instance's sample budget and writes them with their
// block description into the instance ring. It also performs the
// resynchronisation that drops queued audio after an input device restarted.

#include <cstdint>

class SCConnection;
class SCManager;
struct SCInstanceState;

/// Texts written into the last-activity text when the instance ring stays full.
inline constexpr const char* kRingTimeoutText =
    "A piece of audio was ignored due to a timeout. This may have caused an audio glitch.\n\n"
    "This may have been caused by a (momentary) spike in CPU usage on your pc.";

/// The thread body: passes until SCManager::stopFlag.
void scProcessingThread(SCManager& manager);

/// One iteration of the thread without its wait: the connection's state step
/// (1 -> 2, 3 -> 4) and, in states 2 and 3, scProcessDevices.
void scProcessingStep(SCManager& manager);

/// One pass over the connection's devices and routes (runs under the
/// input/output lock).
void scProcessDevices(SCConnection& connection);

/// The input-latency watchdog's decision for one pass. `bufferedSeconds` is
/// the audio the main input holds unread, `ringFull` whether its next callback
/// would overwrite unread audio, `latency` the input latency the instance
/// expects, `tolerance` the excess allowed for a while (0: none), `nowMillis`
/// the manager's clock. An excess of more than 30 ms over the latency that
/// stays within the tolerance for longer than the instance's time limit, an
/// excess above the tolerance or a full ring call for a reopen (true).
bool scInputLatencyExcessDue(SCInstanceState& state, float bufferedSeconds, bool ringFull,
                             float latency, float tolerance, std::int64_t nowMillis);
