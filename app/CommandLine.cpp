#include "app/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool is(const char* arg, const char* a, const char* b = nullptr) {
    return std::strcmp(arg, a) == 0 || (b != nullptr && std::strcmp(arg, b) == 0);
}

/// The decimal number at the start of `text` (no number gives 0), saturated
/// to the long range so that very long digit strings cannot wrap into range.
long parsePortNumber(const char* text) {
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    return errno == ERANGE ? (value < 0 ? -1 : 65536) : value;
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
