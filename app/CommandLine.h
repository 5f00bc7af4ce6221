#pragma once
// The program's command-line options.

#include <cstdint>
#include <cstdio>
#include <string>

/// What a run is for: the processor, or only a text printed before anything opens.
enum class CommandLineRequest { Run, Help, Version };

/// What the command line asked for.
struct CommandLineOptions {
    /// -h/--help or --version: print and exit (the first of them given wins).
    CommandLineRequest request = CommandLineRequest::Run;
    /// --no-gui: no window, no refresh thread, no native event loop.
    bool noInterface = false;
    /// --hvd: the HVD partner mode (the start-up flags follow it).
    bool hvd = false;
    /// -p/--port: the web port override, 0 = none.
    std::uint32_t portOverride = 0;
    /// -w/--whitelist: the whitelist override.
    bool hasWhitelistOverride = false;
    std::string whitelistOverride;
};

/// Reads the options in argument order, each argument handled by exactly one
/// branch, and prints what each does: progress on `out`, problems on `err`
/// (either may be null: that stream's lines are left out).
/// A port that is not all decimal digits or lies outside 1..65535 is refused with a message and
/// leaves the override unset. A missing value after -p or -w ends the parsing. Applies nothing
/// itself (main applies --hvd to the start-up flags).
CommandLineOptions parseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                    std::FILE* err);

/// The usage text: every option, where the settings live, the ports the
/// program may open and how to stop it.
void printUsage(std::FILE* out);

/// The program's name and version on one line.
void printVersion(std::FILE* out);
