#pragma once
// What the sound-card layer tells the operator without a window: one line per
// device direction opened, failed or lost, and the sound-card error text when
// it changes, each written once per change (never per block) to the manager's
// status stream. Also the error text itself, as the error popup shows it, and
// the quieting of the audio back ends' own probe messages.
//
// Overseer thread, except soundCardErrorText (any thread) and
// silenceAudioBackEnds (before the library starts).

#include <string>

class InstanceIo;
class SCConnection;
class SCDeviceBase;
class SCManager;

/// Writes one formatted line to the manager's status stream (if any).
void reportLine(SCManager& manager, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// After an open attempt: for each direction the device uses, "opened" with
/// name, channels, rate and buffer, or "failed" with the rate asked for, the
/// rate the device runs at and the error text.
void reportDeviceOpen(SCManager& manager, SCDeviceBase& device, bool opened);
/// A device that stopped delivering (its watchdog ran out) is being closed
/// ("Sound card lost"), or one whose input backed up behind the processing
/// is being reopened ("Sound card reopened", with the audio that waited).
void reportDeviceLost(SCManager& manager, SCDeviceBase& device);
/// The connection's sound-card error text, when it changed since the last line.
void reportRouteErrors(SCManager& manager, SCConnection& connection);

/// The routes with a problem, each as its name, `nameSeparator`, its text,
/// joined by `entrySeparator`; empty when all are well. The error popup uses
/// ":\n" and "\n\n".
std::string soundCardErrorText(InstanceIo& io, const char* nameSeparator,
                               const char* entrySeparator);

/// Routes the ALSA and JACK client libraries' own messages (pages of them when
/// no device or server exists) to nowhere, unless LUMIVOX_DEBUG_AUDIO is set.
void silenceAudioBackEnds();
