/*
 * Turns the argument vector into a CommandLineOptions value and prints the version, usage and help
 * texts. The parser walks the arguments once, left to right, and takes the value of -p or -w from
 * the argument that follows. Mistakes are collected rather than acted on, so the caller has to
 * look at the errors and the request before it uses the other fields. Progress lines go through a
 * helper that accepts a null stream, while the print functions write straight to theirs and need
 * an open one.
 */
#include "app/CommandLine.h"

#include "app/Version.h"
#include "params/ParamText.h"
#include "platform/Whitelist.h"

#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

/// printf to `stream`, or nothing when it is null.
__attribute__((format(printf, 2, 3))) void say(std::FILE* stream, const char* format, ...) {
    if (stream == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}

// The match is exact and case-sensitive; b is an optional second spelling of the same option.
bool is(const char* arg, const char* a, const char* b = nullptr) {
    return std::strcmp(arg, a) == 0 || (b != nullptr && std::strcmp(arg, b) == 0);
}

/// The port number `text` spells, or -1 unless the whole text is decimal
/// digits ("1e3" and "80abc" name no port); long digit runs saturate above
/// the port range instead of wrapping into it.
long parsePortNumber(const char* text) {
    // Without this check an empty text would skip the loop and come out as the number 0 instead of
    // as no number.
    if (text[0] == '\0') {
        return -1;
    }
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return -1;
        }
        // The cap is applied at each digit, so value never passes 65536 and the next
        // multiplication cannot overflow: 99999 runs 9, 99, 999, 9999, 65536. Leading zeros do no
        // harm, 0080 gives 80.
        value = std::min(value * 10 + (*c - '0'), 65536L);
    }
    return value;
}

} // namespace

CommandLineOptions parseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                    std::FILE* err) {
    CommandLineOptions options;
    // Starts at 1 because argv[0] holds the program's name.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is(arg, "-h", "--help") || is(arg, "--version")) {
            // The loop goes on after a help or version request, so mistakes in later arguments are
            // still collected.
            if (options.request == CommandLineRequest::Run) {
                options.request =
                    is(arg, "--version") ? CommandLineRequest::Version : CommandLineRequest::Help;
            }
        } else if (is(arg, "--no-gui")) {
            options.noInterface = true;
            // Printed as soon as the option is read, so the line appears even when a later
            // argument stops the start.
            say(out, "Disabling GUI because of --no-gui option\n");
        } else if (is(arg, "--hvd")) {
            options.hvd = true;
            say(out, "Switching to HVD mode because of --hvd option\n");
        } else if (is(arg, "-p", "--port")) {
            if (i + 1 >= argc) {
                options.errors.push_back("Missing port number for -p / --port option");
                // Leaves the argument loop; the option was the last argument, so nothing stays
                // unread.
                break;
            }
            // Steps over the value so that the loop does not take it for an option. The next
            // argument is consumed whatever it looks like: in "-p --no-gui" the text --no-gui is
            // refused as a port and does not switch the window off.
            const char* value = argv[++i];
            const long port = parsePortNumber(value);
            // A value outside the TCP range would otherwise be cut to 16 bits
            // and open some other port.
            if (port < 1 || port > 65535) {
                options.errors.push_back(
                    formatText("Invalid port number %s for -p / --port option: use 1 to 65535", value));
            } else {
                // The last valid -p wins. A bad one adds an error and leaves the earlier number in
                // place: "-p 80 -p 0" keeps 80 beside one error.
                options.portOverride = static_cast<std::uint32_t>(port);
                say(out, "Enabling web interface on port %d because of -p/--port option\n",
                    static_cast<int>(port));
            }
        } else if (is(arg, "-w", "--whitelist")) {
            if (i + 1 >= argc) {
                options.errors.push_back("Missing whitelist for -w / --whitelist option");
                break;
            }
            const char* list = argv[++i];
            std::vector<std::string> refusals;
            // The usable entries come back as one text, and the refused ones are gathered in
            // refusals.
            std::string kept = platform::Whitelist::acceptedEntries(list, refusals);
            if (kept.empty() && !refusals.empty()) {
                // Nothing the operator meant is left: serving 127.0.0.1 alone
                // would lock out every remote control without a word.
                options.errors.insert(options.errors.end(), refusals.begin(), refusals.end());
                // Follows the single refusals, so the operator reads the reasons first and then
                // which list they belong to.
                options.errors.push_back(
                    formatText("No entry of the whitelist %s for -w / --whitelist option is usable", list));
                // Leaves any override from an earlier -w untouched and carries on, so that further
                // mistakes are reported in the same run.
                continue;
            }
            for (const std::string& refused : refusals) {
                say(err, "%s: left out of the -w / --whitelist list\n", refused.c_str());
            }
            options.hasWhitelistOverride = true;
            // A later -w replaces the whole list instead of adding to it.
            options.whitelistOverride = std::move(kept);
            // Reads the text from the options because kept has just been moved from.
            say(out, "Overriding configured whitelist with %s\n",
                options.whitelistOverride.c_str());
        } else {
            // Stray words land here too, and so does a joined form such as --port=8080, since
            // values are only read from a separate argument.
            options.errors.push_back(formatText("Unknown command line option: %s", arg));
        }
    }
    return options;
}

void printVersion(std::FILE* out) {
    std::fprintf(out, "Korvan Lumivox %s\n", kLumivoxVersion);
}

void printUsageLine(std::FILE* out) {
    std::fputs("Usage: lumivox [option]... (lumivox --help lists the options)\n", out);
}

// Nothing links this text to the parser: an option added or changed there needs its lines edited
// here by hand.
void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: lumivox [option]...\n"
                 "Korvan Lumivox %s, a real-time broadcast audio processor.\n",
                 kLumivoxVersion);
    // Only the part above needs formatting. This one goes through fputs because it holds bare
    // percent signs, as in "9 % pilot", which a printf format would read as conversions.
    std::fputs(
        "\n"
        "Options:\n"
        "  --no-gui              run without the window (also the case without a display)\n"
        "  --hvd                 FM mode: the FM output, on a device at 120 kHz or more,\n"
        "                        sends the multiplex on its first channel (pilot, RDS, UECP\n"
        "                        and the composite codec with it) while the FM transmitter\n"
        "                        is on ([FM Transmitter] Enabled=1); a first start switches\n"
        "                        it on in stereo (9 % pilot), 50 us pre-emphasis; 100 %\n"
        "                        modulation is the composite output level (0.707 of full\n"
        "                        scale); no normal or low-latency output, second input,\n"
        "                        scheduler or microphone chain\n"
        "  -p, --port N          open the web interface on TCP port N (1 to 65535),\n"
        "                        whether or not the settings switch it on\n"
        "  -w, --whitelist LIST  serve the web interface only to LIST in place of the\n"
        "                        setting, e.g. \"127.0.0.1/32, 192.168.1.0/24\"\n"
        "  -h, --help            print this text and exit\n"
        "  --version             print the version and exit\n"
        "\n"
        "Files:\n"
        "  $HOME/.lumivox.rc           the settings, read at start (a first start loads\n"
        "                              the built-in presets); saved when a run with the\n"
        "                              window stops, and 60 s after a change over the web\n"
        "  $HOME/.lumivox.rc.presets/  the presets\n"
        "  $HOME/.lumivox.rc.lock      held while Lumivox runs on these settings: a second\n"
        "                              start with the same HOME stops (exit status 1)\n"
        "\n"
        "Network:\n"
        "  web interface         TCP 8080 on every address once the setting or -p opens it,\n"
        "                        served only to the whitelist (127.0.0.1/32 unless set)\n"
        "  UECP / RDS commands   TCP or UDP 4001 on 127.0.0.1 (settings; --hvd, RDS on)\n"
        "  stream announcements  UDP 4001 (Livewire), 5353 (Dante), 9875 (Ravenna, SAP) on\n"
        "                        every address while their discovery is on (Livewire and\n"
        "                        Ravenna are on unless the settings switch them off)\n"
        "\n"
        "Audio: a JACK client named \"lumivox\" where a JACK server runs, else the\n"
        "first usable sound card.\n"
        "\n"
        "Stop with Ctrl+C or SIGTERM (kill, systemctl stop), or by closing the window.\n"
        "Exit status: 0 after a stop; 2 for a mistake on the command line (nothing is\n"
        "opened); 1 when another Lumivox runs with the same settings file.\n",
        out);
}
