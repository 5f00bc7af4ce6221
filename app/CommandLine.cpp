#include "app/CommandLine.h"

#include <algorithm>
#include <cstring>

namespace {

bool is(const char* arg, const char* a, const char* b = nullptr) {
    return std::strcmp(arg, a) == 0 || (b != nullptr && std::strcmp(arg, b) == 0);
}

/// The port number `text` spells, or -1 unless the whole text is decimal
/// digits ("1e3" and "80abc" name no port); long digit runs saturate above
/// the port range instead of wrapping into it.
long parsePortNumber(const char* text) {
    if (text[0] == '\0') {
        return -1;
    }
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return -1;
        }
        value = std::min(value * 10 + (*c - '0'), 65536L);
    }
    return value;
}

} // namespace

CommandLineOptions parseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                    std::FILE* err) {
    CommandLineOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is(arg, "--no-gui")) {
            options.noInterface = true;
            std::fprintf(out, "Disabling GUI because of --no-gui option\n");
        } else if (is(arg, "--hvd")) {
            options.hvd = true;
            std::fprintf(out, "Switching to HVD mode because of --hvd option\n");
        } else if (is(arg, "-p", "--port")) {
            if (i + 1 >= argc) {
                std::fprintf(err, "Missing port number for -p / --port option\n");
                break;
            }
            const char* value = argv[++i];
            const long port = parsePortNumber(value);
            // A value outside the TCP range would otherwise be cut to 16 bits
            // and open some other port.
            if (port < 1 || port > 65535) {
                std::fprintf(err, "Invalid port number %s for -p / --port option: use 1 to 65535\n",
                             value);
            } else {
                options.portOverride = static_cast<std::uint32_t>(port);
                std::fprintf(out, "Enabling web interface on port %d because of -p/--port option\n",
                             static_cast<int>(port));
            }
        } else if (is(arg, "-w", "--whitelist")) {
            if (i + 1 >= argc) {
                std::fprintf(err, "Missing whitelist for -w / --whitelist option\n");
                break;
            }
            options.hasWhitelistOverride = true;
            options.whitelistOverride = argv[++i];
            std::fprintf(out, "Overriding configured whitelist with %s\n",
                         options.whitelistOverride.c_str());
        } else {
            std::fprintf(err, "Unknown command line option: %s\n", arg);
        }
    }
    return options;
}
