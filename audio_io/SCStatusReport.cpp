/*
 * Turns device and route states into short text lines on the manager's status stream. The report
 * functions build a line, compare it with the one remembered for that device direction or for the
 * route errors, and print it through reportLine only if it differs. A lost device overwrites both
 * remembered lines, so the next open is reported again. With no status stream, the report
 * functions return early. Collecting the route error text and muting the JACK and ALSA messages do
 * not depend on the stream.
 */
#include "audio_io/SCStatusReport.h"

#include "audio_io/InstanceIo.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCDeviceBase.h"
#include "audio_io/SCInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCPortAudioDevice.h"
#include "audio_io/SCText.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// Route names by route code, as the error popup shows them.
constexpr const char* kRouteNames[InstanceIo::kCodes] = {
    "FM output", "Low latency output", "Input", "Input 2", "Normal output", "Streaming output"};

/// Writes `line` for direction `side` of the device unless it is the line
/// written last for it.
void writeOnce(SCManager& m, SCDeviceBase& d, int side, const char* line) {
    char (&last)[640] = d.reportedLine[side];
    // Compares at most 639 characters, all that the 640-byte copy can hold besides its terminator.
    if (std::strncmp(last, line, sizeof(last) - 1) == 0) {
        return;
    }
    copyText(last, sizeof(last), line);
    reportLine(m, "%s", line);
}

// A frame count of 0 or less means no fixed size is known, so the suggested latency is shown
// instead, converted from seconds: 0.0213 becomes "21.3 ms".
void describeBuffer(char* out, std::size_t cap, const PortAudioStreamRecord& r) {
    if (r.framesPerBuffer > 0) {
        std::snprintf(out, cap, "buffer %d frames", static_cast<int>(r.framesPerBuffer));
    } else {
        std::snprintf(out, cap, "buffer chosen by the driver for %.1f ms latency",
                      r.suggestedLatency * 1000.0);
    }
}

/// One direction's line: opened, or failed for `why`.
void reportHalf(SCManager& m, SCDeviceBase& d, int side, const PortAudioStreamRecord* r,
                bool opened, const char* why) {
    if (!r) {
        return;
    }
    const char* direction = side == 0 ? "input" : "output";
    // The host name is used only from a supported record that has one. Otherwise a negative device
    // index reads as no card, and any other index as a card that could not be read.
    const char* name = r->supported && !textEmpty(r->hostName) ? r->hostName
                       : r->deviceIndex < 0                     ? "no sound card found"
                                                                : "unreadable sound card";
    char line[640];
    if (opened) {
        char buffer[80];
        describeBuffer(buffer, sizeof(buffer), *r);
        std::snprintf(line, sizeof(line), "Sound card %s opened: %s, %d channels, %d Hz, %s",
                      direction, name, static_cast<int>(r->channelCount),
                      static_cast<int>(r->sampleRate), buffer);
    } else {
        char own[48] = "an unknown rate";
        // A rate of 0 or less keeps the default wording. lround rounds to the nearest whole
        // number, so 44099.6 shows as 44100 Hz.
        if (r->deviceRate > 0.0) {
            std::snprintf(own, sizeof(own), "%ld Hz", std::lround(r->deviceRate));
        }
        std::snprintf(line, sizeof(line),
                      "Sound card %s failed: %s, %d channels at %d Hz asked for, the device runs "
                      "at %s: %s",
                      direction, name, static_cast<int>(r->channelCount),
                      static_cast<int>(r->sampleRate), own, why);
    }
    writeOnce(m, d, side, line);
}

void jackQuiet(const char*) {}

// The parameters have to match ALSA's error handler type, including the variable arguments, though
// none is used.
void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}

} // namespace

// Text beyond 1023 characters is cut. The flush makes each line visible at once even when the
// stream is buffered, as with a pipe or a file.
void reportLine(SCManager& m, const char* format, ...) {
    std::FILE* out = m.statusStream;
    if (!out) {
        return;
    }
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::fprintf(out, "%s\n", line);
    std::fflush(out);
}

void reportDeviceOpen(SCManager& m, SCDeviceBase& d, bool opened) {
    if (!m.statusStream) {
        return;
    }
    if (SCPortAudioDevice* pa = d.asPortAudioDevice()) {
        const PortAudioStreamRecord* halves[2] = {nullptr, nullptr};
        // The qualified calls ask the input and output base separately, as the device inherits
        // from both. A direction without used channels stays null and gets no line.
        if (pa->SCInputDevice::getUsedChannelCount() > 0) {
            halves[0] = pa->inputRecord;
        }
        if (pa->SCOutputDevice::getUsedChannelCount() > 0) {
            halves[1] = pa->outputRecord;
        }
        // A failed open names the direction that failed; when neither says
        // why, both carry the device's own text.
        bool anyText = false;
        for (const PortAudioStreamRecord* r : halves) {
            anyText = anyText || (r && !textEmpty(r->errorText));
        }
        for (int side = 0; side < 2; ++side) {
            const PortAudioStreamRecord* r = halves[side];
            if (!r) {
                continue;
            }
            if (opened) {
                reportHalf(m, d, side, r, true, "");
            } else if (!textEmpty(r->errorText)) {
                // If only the input record has an error text, only the input line is written. If
                // neither has one, each direction in use gets the device's status text, or "not
                // opened" when that is empty too.
                reportHalf(m, d, side, r, false, r->errorText);
            } else if (!anyText) {
                reportHalf(m, d, side, r, false,
                           textEmpty(d.statusText) ? "not opened" : d.statusText);
            }
        }
        return;
    }
    // Devices that are not PortAudio devices get a single line, remembered in slot 0. The error
    // text is added only on failure.
    const char* name = d.getDeviceName();
    char line[640];
    std::snprintf(line, sizeof(line), "Network input %s: %s, %d Hz%s%s",
                  opened ? "opened" : "failed", name ? name : "(unnamed)",
                  static_cast<int>(d.sampleRate.pending),
                  opened ? "" : ": ", opened ? "" : d.statusText);
    writeOnce(m, d, 0, line);
}

// backlogReopen chooses both the wording and the text: the backlog text for a reopen, otherwise
// the last error, or "no audio arrives" when there is none.
void reportDeviceLost(SCManager& m, SCDeviceBase& d) {
    if (!m.statusStream) {
        return;
    }
    const char* name = d.getDeviceName();
    char line[640];
    std::snprintf(line, sizeof(line), "%s: %s: %s",
                  d.backlogReopen ? "Sound card reopened" : "Sound card lost",
                  name ? name : "(unnamed)",
                  d.backlogReopen ? d.backlogText
                  : textEmpty(d.lastErrorText) ? "no audio arrives"
                                               : d.lastErrorText);
    // Both directions: the next open is a change for each.
    writeOnce(m, d, 0, line);
    copyText(d.reportedLine[1], sizeof(d.reportedLine[1]), line);
}

// Compares the joined text of all routes, so a change in one route prints the whole list again.
// Going from some text to none prints the cleared line once.
void reportRouteErrors(SCManager& m, SCConnection& connection) {
    SCInstance* instance = connection.instance.load();
    if (!m.statusStream || !instance) {
        return;
    }
    const std::string text = soundCardErrorText(instance->io(), ": ", "; ");
    if (text == m.reportedRouteErrors) {
        return;
    }
    const bool cleared = text.empty();
    m.reportedRouteErrors = text;
    if (cleared) {
        reportLine(m, "Sound-card error cleared");
    } else {
        reportLine(m, "Sound-card error: %s", text.c_str());
    }
}

std::string soundCardErrorText(InstanceIo& io, const char* nameSeparator,
                               const char* entrySeparator) {
    std::string text;
    char status[128];
    for (int code = 0; code < InstanceIo::kCodes; ++code) {
        // Emptied for each route, so text from the route before cannot carry over; the last byte
        // is set to zero after the call to bound the string.
        status[0] = '\0';
        if (!io.routeStatusText(code, status)) {
            continue;
        }
        status[sizeof(status) - 1] = '\0';
        // The separator goes in front of every entry but the first. With ": " and "; ", problems
        // on codes 2 and 4 give "Input: ...; Normal output: ...".
        if (!text.empty()) {
            text += entrySeparator;
        }
        text += kRouteNames[code];
        text += nameSeparator;
        text += status;
    }
    return text;
}

void silenceAudioBackEnds() {
    const char* debug = std::getenv("LUMIVOX_DEBUG_AUDIO");
    // A variable that is set but empty counts as not set, so the messages are still silenced.
    if (debug && *debug) {
        return;
    }
    jack_set_error_function(jackQuiet);
    jack_set_info_function(jackQuiet);
    snd_lib_error_set_handler(alsaQuiet);
}
