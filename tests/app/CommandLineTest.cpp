/*
 * Runs parseCommandLine on made-up argument lists and checks the options it returns, the text it
 * prints and the mistakes it collects. The tests go through parse(), which hands the parser two
 * in-memory streams and returns their text beside the options; one case calls the parser directly
 * with null streams. Mistakes that should stop the start are expected in options.errors, while the
 * error stream carries only notes on whitelist entries dropped from a list that stays usable.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Holds its own copies of the printed text, so a result stays valid after parse() has freed the
// stream buffers.
struct Parsed {
    CommandLineOptions options;
    std::string out;
    std::string err;
};

/// Parses `args` (without the program name) and captures both streams.
Parsed parse(std::vector<const char*> args) {
    // The parser takes a main()-style array, whose first element is the program name and not an
    // option. The vector is a by-value copy, so the caller's list keeps its contents.
    args.insert(args.begin(), "lumivox");
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    // open_memstream allocates the buffer and may move it as it grows, so outText and errText can
    // be read only after a flush or close.
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    Parsed p;
    p.options = parseCommandLine(static_cast<int>(args.size()), args.data(), out, err);
    // Closing flushes the text and settles the pointers, so it must come before the copies below.
    // A stream nothing was written to still gives an empty, terminated string.
    std::fclose(out);
    std::fclose(err);
    p.out = outText;
    p.err = errText;
    // fclose releases the stream but not its buffer, which belongs to the caller.
    std::free(outText);
    std::free(errText);
    return p;
}

TEST(CommandLine, EachOptionPrintsItsLineAndSetsItsValue) {
    const Parsed p = parse({"--no-gui", "--hvd", "-p", "8090", "--whitelist", "10.0.0.0/8"});
    EXPECT_TRUE(p.options.noInterface);
    EXPECT_TRUE(p.options.hvd);
    EXPECT_EQ(p.options.portOverride, 8090u);
    EXPECT_TRUE(p.options.hasWhitelistOverride);
    EXPECT_EQ(p.options.whitelistOverride, "10.0.0.0/8");
    EXPECT_EQ(p.out, "Disabling GUI because of --no-gui option\n"
                     "Switching to HVD mode because of --hvd option\n"
                     "Enabling web interface on port 8090 because of -p/--port option\n"
                     "Overriding configured whitelist with 10.0.0.0/8\n");
    EXPECT_EQ(p.err, "");
}

TEST(CommandLine, LongAndShortSpellingsAreTheSame) {
    // 1 and 65535 are the two ends of the accepted range; the next test refuses their neighbours 0
    // and 65536.
    EXPECT_EQ(parse({"--port", "1"}).options.portOverride, 1u);
    EXPECT_EQ(parse({"-p", "65535"}).options.portOverride, 65535u);
    EXPECT_EQ(parse({"-w", "127.0.0.1/32"}).options.whitelistOverride, "127.0.0.1/32");
}

TEST(CommandLine, PortsThatAreNotWholeNumbersInTheTcpRangeStopTheStart) {
    // Cut to 16 bits, 70000 would silently open port 4464.
    // Read up to the first non-digit, "1e3" was port 1 and "80abc" port 80.
    for (const char* value : {"0", "-1", "70000", "65536", "80800", "abc",
                              "99999999999999999999999", "1e3", "80abc", "+80", " 80", "80 ", ""}) {
        const Parsed p = parse({"-p", value});
        // A refused value leaves the port at 0, which is itself no valid port and so can stand for
        // "no override".
        EXPECT_EQ(p.options.portOverride, 0u) << value;
        EXPECT_EQ(p.out, "") << value;
        EXPECT_EQ(p.err, "") << value;
        // Comparing the whole vector also proves that one bad port gives exactly one reason.
        EXPECT_EQ(p.options.errors, std::vector<std::string>{std::string("Invalid port number ") +
                                                             value +
                                                             " for -p / --port option: use 1 to 65535"});
    }
}

// Each mistake gives its reason, in argument order, and nothing that goes on
// after it is lost (the options before it still read as given).
TEST(CommandLine, MistakesAreCollectedAsReasonsNotToStart) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {{"--bogus"}, {"Unknown command line option: --bogus"}},
        {{"-x"}, {"Unknown command line option: -x"}},
        {{"--no-gui", "stray"}, {"Unknown command line option: stray"}},
        {{"--hvd=1"}, {"Unknown command line option: --hvd=1"}},
        {{"--nogui", "-p", "abc"},
         {"Unknown command line option: --nogui",
          "Invalid port number abc for -p / --port option: use 1 to 65535"}},
        // A missing value ends the reading: nothing after it is an option.
        {{"--no-gui", "-p"}, {"Missing port number for -p / --port option"}},
        {{"--whitelist"}, {"Missing whitelist for -w / --whitelist option"}},
        {{"-w", "notanip", "-p", "8090"},
         {"Whitelist entry \"notanip\" refused: unexpected character",
          "No entry of the whitelist notanip for -w / --whitelist option is usable"}},
        {{"--no-gui", "--hvd", "-p", "8090", "-w", "10.0.0.0/8"}, {}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // back() needs at least one argument in each row of this table; an empty row would be
        // undefined behaviour.
        EXPECT_EQ(p.options.errors, c.errors) << c.args.back();
        // Holds for "notanip" too: when no entry is usable, the refusal goes into errors and not
        // to the stream.
        EXPECT_EQ(p.err, "") << c.args.back();
    }
    // A later mistake does not undo an option already read.
    EXPECT_TRUE(parse({"--no-gui", "-x"}).options.noInterface);
}

TEST(CommandLine, RefusedWhitelistEntriesAreLeftOutOfTheOverride) {
    // Mixes comma, semicolon and space as separators. Two of the four entries survive and come
    // back joined by ", ", whatever separated them before.
    const Parsed p = parse({"-w", "notanip, 10.0.0.0/8;192.168.1.300 192.168.*.*"});
    EXPECT_TRUE(p.options.errors.empty());
    EXPECT_TRUE(p.options.hasWhitelistOverride);
    EXPECT_EQ(p.options.whitelistOverride, "10.0.0.0/8, 192.168.*.*");
    EXPECT_EQ(p.out, "Overriding configured whitelist with 10.0.0.0/8, 192.168.*.*\n");
    EXPECT_EQ(p.err, "Whitelist entry \"notanip\" refused: unexpected character: left out of the "
                     "-w / --whitelist list\n"
                     "Whitelist entry \"192.168.1.300\" refused: part above 255: left out of the "
                     "-w / --whitelist list\n");
    // An empty list is no mistake: 127.0.0.1 alone, as the server always admits it.
    const Parsed empty = parse({"-w", ""});
    EXPECT_TRUE(empty.options.errors.empty());
    // The flag tells an empty list given on purpose from no -w at all; the text is empty in both
    // cases.
    EXPECT_TRUE(empty.options.hasWhitelistOverride);
    EXPECT_EQ(empty.options.whitelistOverride, "");
}

TEST(CommandLine, HelpAndVersionAreRequestsTheFirstOfWhichWins) {
    struct Case {
        std::vector<const char*> args;
        CommandLineRequest request;
    };
    const Case cases[] = {
        {{}, CommandLineRequest::Run},
        {{"--help"}, CommandLineRequest::Help},
        {{"-h"}, CommandLineRequest::Help},
        {{"--version"}, CommandLineRequest::Version},
        {{"--version", "-h"}, CommandLineRequest::Version},
        {{"--no-gui", "--help", "--version"}, CommandLineRequest::Help},
        // A value is not an option: here "--help" is the whitelist.
        {{"-w", "--help"}, CommandLineRequest::Run},
        {{"-help"}, CommandLineRequest::Run},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // The first row has no arguments, so back() must be guarded here.
        EXPECT_EQ(p.options.request, c.request) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(p.err.find("--help"), std::string::npos) << p.err;
    }
    // Without streams nothing is printed, whatever the options say.
    const char* args[] = {"lumivox", "--bad", "-p", "0", "--no-gui", "-w"};
    // The count 6 includes the program name. The three errors are the unknown --bad, port 0 and
    // the -w with no value after it; --no-gui, between them, still takes effect.
    const CommandLineOptions quiet = parseCommandLine(6, args, nullptr, nullptr);
    EXPECT_TRUE(quiet.noInterface);
    EXPECT_EQ(quiet.errors.size(), 3u);
}

TEST(CommandLine, AValueIsConsumedWithItsOption) {
    // "--no-gui" after -w is the whitelist text (refused as one), not the option.
    const Parsed p = parse({"-w", "--no-gui"});
    EXPECT_FALSE(p.options.noInterface);
    EXPECT_FALSE(p.options.hasWhitelistOverride);
    // Stops the test before errors[1] is read if the count is wrong. The first reason is for the
    // entry itself, the second for the list left with nothing usable.
    ASSERT_EQ(p.options.errors.size(), 2u);
    EXPECT_EQ(p.options.errors[1],
              "No entry of the whitelist --no-gui for -w / --whitelist option is usable");
}

} // namespace
