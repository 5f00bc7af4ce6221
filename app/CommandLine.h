#pragma once
// The program's command-line options.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    /// The entries of the -w list that parse (refused ones are left out).
    std::string whitelistOverride;
    /// Why the program must not start (an unknown option, a stray argument,
    /// a missing or bad value, a whitelist with no usable entry): one reason
    /// per line, in argument order. Not printed by the parsing.
    std::vector<std::string> errors;
};

/// Reads the options in argument order, each argument handled by exactly one
/// branch, and prints what each does: progress on `out`, refused whitelist
/// entries on `err` while others are left (either may be null: that stream's
/// lines are left out). Whatever must stop the start goes to `errors`: an
/// unknown option or stray argument, a port that is not all decimal digits or
/// lies outside 1..65535, a missing value after -p or -w (which ends the
/// parsing), a whitelist none of whose entries parses. Applies nothing itself
/// (main applies --hvd to the start-up flags).
CommandLineOptions parseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                    std::FILE* err);

/// The one usage line that follows the reasons of a refused command line.
void printUsageLine(std::FILE* out);

/// The usage text: every option, where the settings live, the ports the
/// program may open and how to stop it.
void printUsage(std::FILE* out);

/// The program's name and version on one line.
void printVersion(std::FILE* out);
