#pragma once
// Sound cards on a JACK server, reached through the JACK client library
// itself and not through PortAudio's JACK host. PortAudio's host keeps one
// client for its whole life: once its server has gone, the host cannot be
// ended (its end closes every stream it still counts as open, and a stream of
// a dead server waits for a cycle that never comes), so it could never take
// up a server started again. Here a client whose server went is dropped, and
// the next open or device listing connects afresh, to whatever server runs
// under the name then (JACK_DEFAULT_SERVER or "default").
//
// The devices look like PortAudio's (a device per JACK client with audio
// ports: "system" for the hardware), under a host API index of their own;
// streams are interleaved 32-bit float, one direction each, at the server's
// rate, called back once per server cycle (in pieces of at most 1024 frames).
// A device keeps its index for the life of the process and, while the server
// is away, the channels and rate it was last seen with.
//
// The client's ports ("lumivox:in_N", "lumivox:out_N") are registered once and
// kept while the client lives: a stream closed and opened again on the same
// device channels uses the same ports, so connections others made to them
// survive the reopen. Each device channel keeps its port number for the life
// of the process, so a client of a server started again shows the same names.
//
// Calls come from the sound-card layer's threads (and device descriptions
// from any thread); the stream calls may block on the server and are made
// under the layer's time limits. The stream callbacks run on the client's
// process thread. A server running without real-time scheduling gives that
// thread none: it then asks for a low real-time priority itself (where the
// system allows), since an ordinary thread that wakes late on a loaded
// machine misses whole cycles. A cycle missed all the same is told to the
// streams' callbacks in the cycle after it (an output underflow, an input
// overflow), which count it.

#include <portaudio.h>

#include <cstdint>

namespace jackhost {

/// The host API index these devices report (beyond PortAudio's own).
constexpr PaHostApiIndex kHostApiIndex = 1000;

/// Devices known so far (the list is read again from the server at most every
/// half second).
int deviceCount();
/// Null when `device` is out of range. The pointer stays valid for the life of
/// the process.
const PaDeviceInfo* deviceInfo(int device);
const PaHostApiInfo* hostApiInfo();
/// True when the last contact with the server succeeded (asks nothing).
bool serverAnswers();
/// Frames of the server cycles the process callback was not called for, over
/// every client so far (any thread). The streams' callbacks are told of each such cycle
/// (paOutputUnderflow for an output, paInputOverflow for an input) in the
/// cycle after it.
std::uint64_t missedFrames();

/// The clients this process holds (any thread): the connected one, and those
/// of servers that went that a stream or a callback that never returned
/// still holds.
int clientsHeld();

/// Moves on each time the server tells the connected client of a port
/// registered or unregistered (any thread). The next device listing reads
/// the server again at once after a move, without waiting for the half second.
std::uint64_t portChanges();

PaError isFormatSupported(int device, bool input, int channels, double sampleRate);
/// Opens a stream on the device's first `channels` ports of a direction. The
/// callback gets `userData`, interleaved float samples and no time information.
/// Streams of another `portSet` get client ports of their own, connected to
/// the same device ports (the server sums what they play).
PaError openStream(PaStream** stream, int device, bool input, int channels, double sampleRate,
                   PaStreamCallback* callback, void* userData, int portSet = 0);
/// True when `stream` came from openStream and is not closed yet.
bool owns(PaStream* stream);
/// Connects the stream's ports to the device and starts calling back.
PaError startStream(PaStream* stream);
/// Stops calling back; when it returns, no callback of the stream runs.
PaError stopStream(PaStream* stream);
PaError closeStream(PaStream* stream);

/// Closes the clients with no stream left (the library's end).
void end();

} // namespace jackhost
