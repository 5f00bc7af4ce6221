#pragma once
// The I/O self test's shared block: the test script, each output's position in
// it, the receiving side's step state and the report with its file.
//
// One instance sends the script on its outputs; the same or another instance
// recognises each step on its input, measures it and appends rows to the
// report, which is written as "SelfTest_YYYY-MM-DD_HH-MM.txt" into the report
// folder. The framework's collect thread plays the script (sender fields);
// the framework's chain thread measures and owns the report: the sender only
// asks for a write-out (requestReportFlush), which the measuring thread
// performs at its next block, so the report text has a single owner.

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

/// The self test's part of the processing settings. The settings passes
/// switch the test while audio runs, so the values the framework's threads
/// read at every block are atomics; the folder is read when a report starts.
struct SelfTestSettings {
    char directory[256] = {};                ///< report folder ("Run self test - Directory")
    std::atomic<std::int32_t> testType{0};   ///< 0: the stepped test; else the glitch test
    std::atomic<float> glitchThreshold{1.0f}; ///< percent of distortion the glitch test logs
    std::atomic<std::uint8_t> sendAudio{0};  ///< "Send self test audio"
    std::atomic<std::uint8_t> checkAudio{0}; ///< "Check self test audio"
    /// The folder was set from a web or remote view: it must then resolve
    /// inside the instance's base folder (see SelfTest::setBaseFolder).
    std::uint8_t directoryFromRemoteView = 0;
};

/// One channel's measurement of one analysed block, as the report shows it.
struct SelfTestChannelResult {
    float frequency = 0.0f;   ///< measured frequency, Hz
    float peak = 0.0f;        ///< largest sample magnitude
    float fundamental = 0.0f; ///< amplitude of the strongest component
    float residue = 0.0f;     ///< root of the summed squared bins outside the fundamental
};

/// The self-test block (one per main framework, created by a chain thread the
/// first time sending or checking is switched on).
class SelfTest : public Audio {
public:
    static constexpr int kCodeCount = 28;
    static constexpr int kStepCount = 13;
    static constexpr int kRecordCount = 14;
    static constexpr int kItemsPerRecord = 10;
    static constexpr int kOutputs = 4;
    static constexpr int kMeasuredChannels = 2;
    /// Bound on the report text kept in memory while its file cannot be written.
    static constexpr std::size_t kReportCapacity = 1 << 20;

    /// One script record: the signal codes of one step.
    struct Record {
        std::int32_t count = 0;
        std::int32_t codes[kItemsPerRecord] = {};
    };

    /// Reserves the report storage (not for audio threads) and runs reset().
    SelfTest();
    /// Closes the glitch log.
    ~SelfTest() override;

    /// Base reset; durations and script as built in; every output idle; the
    /// step state, the report and its paths emptied.
    void reset() override;

    /// Sets the folder that a report folder from a remote view must resolve
    /// inside (the instance's base folder in HOME). Not for audio threads.
    void setBaseFolder(const std::string& folder) { baseFolder_ = folder; }

    /// Starts a new report at local time `now` (the overload reads the clock):
    /// path = folder + "/" + "SelfTest_%04d-%02d-%02d_%02d-%02d.txt", text =
    /// the title line with the date and a line of 64 "=". The folder is created
    /// when missing. A remote folder outside the base folder is refused
    /// (counted; the report then stays in memory). Measuring thread.
    void startReport(const std::tm& now);
    void startReport();

    /// "\nStep %d: <name>\n" when `step` differs from the step shown last.
    void appendStep(int step);
    /// A result row of steps 2 to 9 (sweeps), the heading first when due.
    /// `referenceFactor` scales peak and fundamental into the REL and FrqFFTLv columns.
    void appendSweepRow(int step, int channels, const SelfTestChannelResult* results,
                        float referenceFactor);
    /// A result row of steps 10 and 11 (noise measurement).
    void appendNoiseRow(int step, int channels, const SelfTestChannelResult* results,
                        float referenceFactor);
    /// A glitch row stamped with local time `now`; written out to the glitch
    /// log at once (the file stays open for appending).
    void appendGlitchRow(const std::tm& now, int channels, const SelfTestChannelResult* results);
    /// Step 12: "Self-test finished.\n", then the report is written out.
    void finishReport();

    /// Appends the report to its file and empties it; when the path is empty or
    /// the file cannot be opened the text stays (bounded) for the next try.
    /// True when written. Measuring thread.
    bool writeReport();
    /// The sender's request to write the report at the end of a script step. Any thread.
    void requestReportFlush() { flushRequested_.store(1, std::memory_order_release); }
    /// Performs a requested write-out (measuring thread, once per block).
    void serviceReportFlush();

    /// The script item an output plays (code 0 when idle).
    int currentCode(int output) const;
    /// Advances output `output` by one block of `seconds`: the item ends once
    /// its time exceeds its duration; after a record's last item the report
    /// write-out is requested and the next record starts; a record of count 0
    /// makes the output idle. Collect thread.
    void advanceOutput(int output, float seconds);

    /// The step a step tone of `frequency` Hz stands for, or −1 when the
    /// rounded frequency / 300 is not a multiple of 5.
    static int stepFromFrequency(float frequency);
    /// Name of step 0..12 ("OFF" .. "EXPORTRESULTS").
    static const char* stepName(int step);

    float codeDuration[kCodeCount] = {};
    SelfTestChannelResult measured[kMeasuredChannels];
    double burstPhases[kOutputs][5] = {};
    Record script[kRecordCount];
    std::int32_t stepIndex[kOutputs] = {};
    std::int32_t itemIndex[kOutputs] = {};
    float itemTime[kOutputs] = {};
    std::uint8_t stepActive = 0;
    float stepTimer = 0.0f;
    std::int32_t activeStep = 0;
    std::uint8_t levelSeen = 0;
    std::string reportPath;
    std::string logPath;
    std::FILE* logFile = nullptr;
    std::string report;
    std::int32_t reportedStep = -1;
    std::uint8_t headingWritten = 0;
    char numberText[128] = {};
    SelfTestSettings* settings = nullptr;

private:
    void append(const char* text);
    void appendNumber(const char* format, double value);
    void appendHeadingOnce(const char* heading);
    void appendRow(const char* firstColumn, const void* columnTable, int columnCount, int channels,
                   const SelfTestChannelResult* results, float referenceFactor);
    bool resolveFolder(std::string& folder) const;

    std::string baseFolder_;
    std::atomic<std::uint8_t> flushRequested_{0};
    std::uint8_t overflowReported_ = 0;
};
