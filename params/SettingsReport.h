#pragma once
// What an operator should hear about a settings file as it is read at start:
// each key no setting has, section nobody reads, value that is not a number
// or lies out of range, switch that is not 0 or 1, broken line, and a file
// that ends mid-way. One line each, naming the line number, section and key
// and what is used instead; at most kShownProblems lines and a count of the
// rest. A setting given twice in its section is told at the line whose value
// is not used. Nothing here writes the file.
//
// A report is made from the file's text, made active on the loading thread
// while the file is applied (every lookup of a key and every refused value
// is noted in it), then finished against the parameter set.

#include "params/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ParSet;
class Param;

class SettingsFileReport {
public:
    static constexpr std::size_t kShownProblems = 20;

    /// Indexes the lines of `text` by the reader's rules (SettingsFile.h).
    explicit SettingsFileReport(const std::string& text);

    /// A key was looked up while the file was applied.
    void noteRead(const std::string& section, const std::string& key);
    /// The value of [section] key was not taken as it stands: `what` says
    /// why and what is used ("is not a number: 512 is used"). The first note
    /// of a key counts.
    void noteValue(const std::string& section, const std::string& key, const std::string& text,
                   const std::string& what);

    /// The problem lines, in line order, the ones past kShownProblems folded
    /// into a last line with their count; `set` tells the keys that exist.
    std::vector<std::string> finish(ParSet& set);

    /// Whether [section] key is in the file (its last line when it is twice).
    bool holds(const std::string& section, const std::string& key) const;

    /// The lines the loader would refuse if the file (read into `map`) came
    /// in as a preset of this program: a broken line, a value that is not a
    /// number or lies outside what its setting takes, a "Software class" of
    /// another program, and a file without a single key a setting reads. At
    /// most `most` lines, in line order; empty when the loader takes it all.
    std::vector<std::string> presetRefusals(ParSet& set, const SettingsMap& map,
                                            std::size_t most) const;

private:
    struct Problem {
        int line;
        std::string text;
    };
    int lineOf(const std::string& section, const std::string& key) const;

    /// A key given again in its section: where, its line and the later line.
    struct Repeat {
        std::pair<std::string, std::string> where;
        int line;
        int laterLine;
    };
    std::map<std::pair<std::string, std::string>, int> keyLines_;
    std::vector<Repeat> repeats_;
    std::map<std::string, int> sectionLines_;
    std::vector<std::string> sectionOrder_;
    std::set<std::pair<std::string, std::string>> read_;
    std::set<std::pair<std::string, std::string>> valueNoted_;
    std::vector<Problem> problems_;
    /// Broken section headers: line and text; the keys after them are in section "".
    std::vector<Problem> brokenHeaders_;
    int lastLine_ = 0;
    bool endsWithLineEnd_ = true;
    bool empty_ = true;
};

/// Calls `each(param, section, key, value)` for each key of `map` that a
/// loadable parameter at positions `first` .. `last` - 1 of `set` reads, in
/// the set's order, until `each` returns false; false when it did.
bool forEachLoadableKey(
    ParSet& set, const SettingsMap& map, std::uint32_t first, std::uint32_t last,
    const std::function<bool(Param& param, const std::string& section, const std::string& key,
                             const std::string& value)>& each);

/// The report the loading thread notes into; null when none is active.
SettingsFileReport* activeSettingsReport();

/// Makes `report` the loading thread's report for its lifetime.
class ActiveSettingsReport {
public:
    explicit ActiveSettingsReport(SettingsFileReport& report);
    ~ActiveSettingsReport();
    ActiveSettingsReport(const ActiveSettingsReport&) = delete;
    ActiveSettingsReport& operator=(const ActiveSettingsReport&) = delete;

private:
    SettingsFileReport* previous_;
};

/// Notes in `report` how the value `text` of [section] key, just loaded into
/// key `index` of `param`, was not taken as it stands: a number with text
/// after it or none at all, a whole number out of range, a switch that is not
/// a number. Forms the loader reads as they are (blanks around the number,
/// an exponent, a fraction for a whole number, any number for a switch) are
/// not noted.
void checkLoadedValue(SettingsFileReport& report, Param& param, int index, const std::string& section,
                      const std::string& key, const std::string& text);
