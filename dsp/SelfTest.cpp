/*
 * Steps each output through a script of timed test signals and builds a text report of the
 * measured results. advanceOutput() adds up the playing time and moves from item to item, while
 * currentCode() tells which signal is due. The report grows in memory through append();
 * startReport() clears the old text and chooses the file, so it has to come before the rows.
 * writeReport() and appendGlitchRow() move the text to the file and drop it from memory only once
 * it is written, so a failed write is tried again with the next one.
 */
#include "dsp/SelfTest.h"

#include "platform/LastActivity.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Indexed by step number, the same numbering as the records of fillScript(): a step moved here has
// to move there too.
const char* const kStepNames[SelfTest::kStepCount] = {
    "OFF",
    "CLEARRESULTS",
    "Sweep -18 dB",
    "Sweep -12 dB",
    "Sweep -6 dB",
    "Sweep 0 dB",
    "Left sweep",
    "Right sweep",
    "Square wave sweep -18 dB",
    "Square wave sweep 0 dB",
    "Sine wave - FFT noise measurement ca. 5000 Hz",
    "Sine wave - FFT noise measurement ca. 5000 Hz",
    "EXPORTRESULTS",
};

// Every step starts with the burst (13), its step tone and half a second of
// silence (14); steps 2 to 11 then play their test signal (15 + step) and a
// quarter second of silence (15).
void fillScript(SelfTest::Record* script) {
    for (int r = 0; r < SelfTest::kRecordCount; ++r) {
        script[r] = SelfTest::Record{};
    }
    script[0].count = 1; // the idle record
    for (int step = 1; step <= 12; ++step) {
        SelfTest::Record& rec = script[step];
        rec.codes[0] = 13;
        rec.codes[1] = step;
        rec.codes[2] = 14;
        rec.count = 3;
        if (step >= 2 && step <= 11) {
            rec.codes[3] = 15 + step;
            rec.codes[4] = 15;
            rec.count = 5;
        }
    }
}

std::string joinPath(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

} // namespace

SelfTest::SelfTest() {
    // append() refuses text beyond this capacity, so adding rows does not make the string
    // reallocate.
    report.reserve(kReportCapacity);
    SelfTest::reset();
}

SelfTest::~SelfTest() {
    if (logFile) {
        std::fclose(logFile);
        logFile = nullptr;
    }
}

void SelfTest::reset() {
    Audio::reset();
    // Seconds each code plays; a code in none of the ranges keeps 0. Step 2 (codes 13, 2, 14, 17,
    // 15) therefore takes 1 + 1 + 0.5 + 20 + 0.25 = 22.75 s, and step 8, whose signal is code 23,
    // takes 32.75 s.
    for (int code = 0; code < kCodeCount; ++code) {
        float seconds = 0.0f;
        if (code >= 1 && code <= 13)
            seconds = 1.0f;
        if (code == 14)
            seconds = 0.5f;
        if (code == 15)
            seconds = 0.25f;
        if (code >= 17 && code <= 22)
            seconds = 20.0f;
        if (code >= 23 && code <= 26)
            seconds = 30.0f;
        codeDuration[code] = seconds;
    }
    fillScript(script);
    for (int o = 0; o < kOutputs; ++o) {
        stepIndex[o] = 0;
        // Item -1 marks an idle output: currentCode() gives 0 and advanceOutput() does nothing.
        itemIndex[o] = -1;
        itemTime[o] = 0.0f;
    }
    for (auto& m : measured) {
        m = SelfTestChannelResult{};
    }
    stepActive = 0;
    stepTimer = 0.0f;
    activeStep = 0;
    levelSeen = 0;
    reportPath.clear();
    // The log file itself stays open. With logPath empty, the next glitch row that has a report
    // path sees the two differ, closes the old file and opens the new one.
    logPath.clear();
    report.clear();
    reportedStep = -1;
    headingWritten = 0;
    numberText[0] = '\0';
    overflowReported_ = 0;
    flushRequested_.store(0, std::memory_order_relaxed);
}

const char* SelfTest::stepName(int step) {
    return step >= 0 && step < kStepCount ? kStepNames[step] : "";
}

// Steps lie 1,500 Hz apart: the frequency is rounded to units of 300 Hz and only multiples of five
// count. 3,100 Hz rounds to 10 and gives step 2; 3,200 Hz rounds to 11 and gives -1.
int SelfTest::stepFromFrequency(float frequency) {
    const int v = static_cast<int>(frequency / 300.0f + 0.5f);
    return v % 5 == 0 ? v / 5 : -1;
}

// Takes a text whole or not at all. The failure is recorded once, until overflowReported_ is
// cleared by a new report or a successful write.
void SelfTest::append(const char* text) {
    const std::size_t n = std::strlen(text);
    if (report.size() + n > kReportCapacity) {
        // The file has not been writable for a long time: keep what we have.
        if (!overflowReported_) {
            overflowReported_ = 1;
            recordFailure("Self test report: text limit reached, rows dropped");
        }
        return;
    }
    report.append(text, n);
}

void SelfTest::appendNumber(const char* format, double value) {
    std::snprintf(numberText, sizeof numberText, format, value);
    append(numberText);
}

// Decides whether the report may go to `folder`. A directory set from the remote view must resolve
// to the base folder or something below it, and is then replaced by its resolved path; any other
// is used as given. On refusal `folder` keeps its text, by which startReport() tells a refused
// folder from an empty one.
bool SelfTest::resolveFolder(std::string& folder) const {
    namespace fs = std::filesystem;
    if (folder.empty()) {
        return false; // no folder: the report stays in memory
    }
    std::error_code ec;
    if (settings && settings->directoryFromRemoteView) {
        if (baseFolder_.empty()) {
            return false;
        }
        const fs::path base = fs::weakly_canonical(fs::path(baseFolder_), ec);
        if (ec) {
            return false;
        }
        const fs::path wanted = fs::path(folder).is_absolute() ? fs::path(folder) : base / folder;
        const fs::path resolved = fs::weakly_canonical(wanted, ec);
        if (ec) {
            return false;
        }
        const std::string b = base.lexically_normal().string();
        std::string r = resolved.lexically_normal().string();
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        // The character after the base must be a separator: with base /data/app, /data/app/x
        // passes but /data/app2 does not. A base of / already ends in one, so any path below it
        // passes.
        const bool inside = r == b || (r.size() > b.size() && r.compare(0, b.size(), b) == 0 &&
                                       (b.back() == '/' || r[b.size()] == '/'));
        if (!inside) {
            return false;
        }
        folder = r;
    }
    // The error code is not looked at: true means the folder is allowed, not that it exists. If it
    // could not be made, opening the file fails later and the text stays in memory.
    fs::create_directories(fs::path(folder), ec); // an existing folder is fine
    return true;
}

void SelfTest::startReport(const std::tm& now) {
    report.clear();
    overflowReported_ = 0;
    reportedStep = -1;
    headingWritten = 0;

    // strnlen() bounds the copy, so a directory that fills its array without a terminator is not
    // read past the end.
    std::string folder = settings
                             ? std::string(settings->directory,
                                           strnlen(settings->directory, sizeof settings->directory))
                             : std::string();
    char name[96];
    // The name goes down to the minute only. Reports started within the same minute share a file,
    // and since it is opened for appending the later one follows the earlier.
    std::snprintf(name, sizeof name, "SelfTest_%04d-%02d-%02d_%02d-%02d.txt", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
    if (resolveFolder(folder)) {
        reportPath = joinPath(folder, name);
    } else {
        reportPath.clear();
        if (!folder.empty()) {
            recordFailure("Self test report: folder outside the program's base folder refused");
        }
    }

    char title[128];
    std::snprintf(title, sizeof title,
                  "Korvan Lumivox 10.02 BETA028 Automatic Self Test %04d/%02d/%02d %02d:%02d\n",
                  now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
    append(title);
    append("================================================================\n");
}

void SelfTest::startReport() {
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    startReport(now);
}

void SelfTest::appendStep(int step) {
    if (step == reportedStep) {
        return;
    }
    reportedStep = step;
    // A new step gets its column heading again with its first row.
    headingWritten = 0;
    std::snprintf(numberText, sizeof numberText, "\nStep %d: ", step);
    append(numberText);
    append(stepName(step));
    append("\n");
}

void SelfTest::appendHeadingOnce(const char* heading) {
    if (headingWritten) {
        return;
    }
    headingWritten = 1;
    append("\n");
    append(heading);
    append("\n-------------------------------------------------------------------------------\n");
}

namespace {

/// What a column shows of one channel's result.
enum class Value { Frequency, Peak, Relative, Distortion, FftLevel };

// A column group: heading format (with the channel number), row format, value.
struct Column {
    const char* heading;
    const char* row;
    Value value;
};

// Heading and row formats must be changed in pairs to keep the columns aligned. For a one-digit
// channel the REL heading is 5 + 3 + 1 + 1 = 10 characters, and its row is 9 for the number plus
// the percent sign.
constexpr Column kSweepColumns[] = {{"   Freq %d", "%9.1f", Value::Frequency},
                                    {"    Peak %d", "%10.2f", Value::Peak},
                                    {"     REL %d", "%9.2f%%", Value::Relative},
                                    {"  HarmDis %d", "%10.3f%%", Value::Distortion},
                                    {" FrqFFTLv %d", "%10.2f%%", Value::FftLevel}};
constexpr Column kNoiseColumns[] = {{"   Freq %d", "%9.1f", Value::Frequency},
                                    {"  HARMDIS %d", "%10.6f%%", Value::Distortion},
                                    {"    Peak %d", "%10.2f", Value::Peak},
                                    {"     Rel %d", "%9.2f%%", Value::Relative}};
constexpr Column kGlitchColumns[] = {{"   Freq %d", "%9.1f", Value::Frequency},
                                     {"  HARMDIS %d", "%10.6f%%", Value::Distortion},
                                     {"    Peak %d", "%10.2f", Value::Peak}};

double valueOf(Value v, const SelfTestChannelResult& r, float referenceFactor) {
    switch (v) {
    case Value::Frequency:
        return r.frequency;
    case Value::Peak:
        return r.peak;
    case Value::Relative:
        return 100.0 * r.peak * referenceFactor;
    case Value::Distortion:
        // The floor keeps a silent channel from dividing by zero. A residue of 0.001 on a
        // fundamental of 0.5 gives 0.2 %; on a fundamental of 0 it gives 100,000 %.
        return 100.0 * r.residue / std::max(r.fundamental, 0.000001f);
    case Value::FftLevel:
        return 100.0 * r.fundamental * referenceFactor;
    }
    return 0.0;
}

} // namespace

// columnTable must point to an array of at least columnCount Column entries, and results must hold
// an entry for each channel left after the clamp.
void SelfTest::appendRow(const char* firstColumn, const void* columnTable, int columnCount,
                         int channels, const SelfTestChannelResult* results,
                         float referenceFactor) {
    const auto* columns = static_cast<const Column*>(columnTable);
    channels = std::clamp(channels, 0, kMeasuredChannels);
    // Heading and row are built column group by column group, the channels of
    // a group one after another; each group's formats give both the same width.
    char heading[512];
    // snprintf() returns the length it wanted to write, so `used` can pass the array's size; the
    // loop's test then stops before the remaining size would wrap around.
    std::size_t used = std::snprintf(heading, sizeof heading, "TT");
    for (int g = 0; g < columnCount; ++g) {
        for (int c = 0; c < channels && used < sizeof heading; ++c) {
            used += std::snprintf(heading + used, sizeof heading - used, columns[g].heading, c + 1);
        }
    }
    appendHeadingOnce(heading);
    append(firstColumn);
    for (int g = 0; g < columnCount; ++g) {
        for (int c = 0; c < channels; ++c) {
            appendNumber(columns[g].row, valueOf(columns[g].value, results[c], referenceFactor));
        }
    }
    append("\n");
}

void SelfTest::appendSweepRow(int step, int channels, const SelfTestChannelResult* results,
                              float referenceFactor) {
    char first[16];
    std::snprintf(first, sizeof first, "%2d", step);
    appendRow(first, kSweepColumns, 5, channels, results, referenceFactor);
}

void SelfTest::appendNoiseRow(int step, int channels, const SelfTestChannelResult* results,
                              float referenceFactor) {
    char first[16];
    std::snprintf(first, sizeof first, "%2d", step);
    appendRow(first, kNoiseColumns, 4, channels, results, referenceFactor);
}

void SelfTest::appendGlitchRow(const std::tm& now, int channels,
                               const SelfTestChannelResult* results) {
    char first[48];
    std::snprintf(first, sizeof first, "%04d/%02d/%02d %02d:%02d:%02d", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    // No glitch column shows a value relative to the reference, so the factor has no effect here.
    appendRow(first, kGlitchColumns, 3, channels, results, 1.0f);

    // The glitch log stays open; a new report path reopens it.
    if (reportPath.empty()) {
        return;
    }
    if (!logFile || logPath != reportPath) {
        if (logFile)
            std::fclose(logFile);
        logFile = std::fopen(reportPath.c_str(), "a");
        // After a failed open the path stays empty and logFile null, so the next row tries again.
        logPath = logFile ? reportPath : std::string();
    }
    if (logFile && std::fwrite(report.data(), 1, report.size(), logFile) == report.size() &&
        std::fflush(logFile) == 0) {
        report.clear();
        overflowReported_ = 0;
    }
}

void SelfTest::finishReport() {
    append("Self-test finished.\n");
    writeReport();
}

bool SelfTest::writeReport() {
    if (reportPath.empty() || report.empty()) {
        return false;
    }
    std::FILE* f = std::fopen(reportPath.c_str(), "a");
    if (!f) {
        return false;
    }
    // Buffered text may fail to reach the file only at the close, so both results count. The close
    // is a statement of its own so that it also happens after a short write.
    const bool ok = std::fwrite(report.data(), 1, report.size(), f) == report.size();
    const bool closed = std::fclose(f) == 0;
    if (ok && closed) {
        report.clear();
        overflowReported_ = 0;
        return true;
    }
    return false;
}

void SelfTest::serviceReportFlush() {
    // The exchange takes and clears the request in one step before writing, so one made during the
    // write stays set for the next call.
    if (flushRequested_.exchange(0, std::memory_order_acq_rel)) {
        writeReport();
    }
}

int SelfTest::currentCode(int output) const {
    if (output < 0 || output >= kOutputs || itemIndex[output] < 0) {
        return 0;
    }
    const Record& rec = script[std::clamp(stepIndex[output], 0, kRecordCount - 1)];
    if (itemIndex[output] >= rec.count) {
        return 0;
    }
    // advanceOutput() gets this code too, so in this mode each item lasts the 1 s of code 10
    // instead of its scripted time.
    if (settings && settings->testType != 0) {
        return 10; // the glitch test plays one steady step tone
    }
    return rec.codes[itemIndex[output]];
}

void SelfTest::advanceOutput(int output, float seconds) {
    if (output < 0 || output >= kOutputs || itemIndex[output] < 0) {
        return;
    }
    const int code = currentCode(output);
    itemTime[output] += seconds;
    // An item ends on the call that takes it past its duration, and the surplus is dropped. With
    // calls of 0.1 s, code 15 (0.25 s) ends on the third, at 0.3 s, and the next item starts from
    // 0. A call moves on by one item at most.
    if (itemTime[output] <= codeDuration[std::clamp(code, 0, kCodeCount - 1)]) {
        return;
    }
    itemTime[output] = 0.0f;
    int& step = stepIndex[output];
    if (++itemIndex[output] < script[step].count) {
        return;
    }
    requestReportFlush();
    ++step;
    itemIndex[output] = 0;
    // The bound is tested before the record is read. At the end of the script the output goes idle
    // and does not start over by itself.
    if (step >= kRecordCount || script[step].count == 0) {
        step = 0;
        itemIndex[output] = -1;
    }
}
