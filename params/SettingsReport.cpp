/*
 * Splits the text of a settings file into sections and keys with their line numbers, then compares
 * that index with a parameter set to word messages about what does not fit. The constructor fills
 * the index, noteRead and noteValue add to it while the file is applied, and finish joins both
 * with the keys the parameters have, so it has to come last. The report to note into is found
 * through a thread-local pointer that a scope object sets and restores. presetRefusals asks
 * beforehand instead: it tests the values of a map without loading them and changes nothing in the
 * report.
 */
#include "params/SettingsReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamNames.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"
#include "params/SaveScopes.h"
#include "params/SettingsFile.h"

namespace {

// One pointer per thread: while one thread loads, other threads still see null or their own
// report.
thread_local SettingsFileReport* active = nullptr;

/// Sections the program writes besides the parameters', read elsewhere or
/// only when they apply: never reported as unknown.
bool exempt(const std::string& section) {
    // The rfind from position 0 is a prefix test: "PNR 3" passes, while "PNR" without the blank or
    // "My PNR 3" does not. The other two names must match exactly, case included.
    return section == "Preset info" || section == "Recent presets" || section.rfind("PNR ", 0) == 0;
}

/// At most 40 characters of a text, for a message.
std::string shown(const std::string& text) { return text.size() > 40 ? text.substr(0, 40) + "..." : text; }

/// Why the loader would not take `text` for key `index` of `param` as it
/// stands (empty: it would): not a number, or a number its setting does not
/// take. Settings that are not numbers take any text.
std::string valueRefusal(Param& param, const std::string& text) {
    const int type = param.type;
    const bool isFloat = type == TYPE_FLOAT || type == TYPE_FLOATDB || type == TYPE_FLOATINVDISP ||
                         type == TYPE_FLOATREV;
    const bool isWhole = type == TYPE_INT || type == TYPE_DEC;
    if (!isFloat && !isWhole && type != TYPE_BOOL)
        return {};
    const char* end = nullptr;
    // `end` is left where the number stops. The loop below steps over blanks and tabs, so "12 "
    // reaches the end of the text and passes, while "12 dB" stops at the "d" and is refused.
    const double number = parseLeadingDouble(text.c_str(), &end);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == text.c_str() || end == nullptr || *end != '\0')
        return "is not a number";
    if (isFloat) {
        // The range rule of a float belongs to the parameter, so it is asked rather than compared
        // here. The number is narrowed to float first, the type loadsStoredValue is given. A
        // parameter that is not a PFloat is not range-checked.
        auto* f = dynamic_cast<PFloat*>(&param);
        return f != nullptr && !f->loadsStoredValue(static_cast<float>(number))
                   ? "is not a value this setting takes"
                   : std::string();
    }
    if (isWhole) {
        const auto* whole = dynamic_cast<const PInt*>(&param);
        // The isfinite test is needed for NaN: both comparisons are false for it, so it would
        // otherwise pass as in range.
        if (whole != nullptr &&
            (!std::isfinite(number) || number < static_cast<double>(whole->minimum) ||
             number > static_cast<double>(whole->maximum)))
            return formatText("is outside %lld to %lld", whole->minimum, whole->maximum);
    }
    // Reached by a switch with any number, and by a whole number in range or without a PInt to
    // give limits.
    return {};
}

/// The preset kind this program writes into "[Preset info]".
constexpr const char* kSoftwareClass = "Korvan";

} // namespace

SettingsFileReport* activeSettingsReport() { return active; }

// Only the address is kept, so the report must outlive this object. The pointer in force before is
// remembered, which lets scopes nest: they must end in reverse order and on the thread that began
// them.
ActiveSettingsReport::ActiveSettingsReport(SettingsFileReport& report) : previous_(active) { active = &report; }
ActiveSettingsReport::~ActiveSettingsReport() { active = previous_; }

SettingsFileReport::SettingsFileReport(const std::string& text) {
    empty_ = text.empty();
    // An empty text counts as properly ended, so finish does not call it cut short. Testing empty_
    // first also keeps back() from being called on an empty string, which is undefined.
    endsWithLineEnd_ = empty_ || text.back() == '\n' || text.back() == '\r';
    std::string section;
    const std::size_t n = text.size();
    std::size_t i = 0;
    int line = 1;
    while (i < n) {
        std::size_t end = i;
        // A piece also ends at kSettingsLineLength characters. The rest of an overlong line
        // becomes the next piece and is classed on its own, under the same line number because no
        // line end was passed.
        while (end < n && end - i < static_cast<std::size_t>(kSettingsLineLength) && text[end] != '\n' &&
               text[end] != '\r')
            ++end;
        const std::string piece = text.substr(i, end - i);
        // Runs of line ends are consumed at the bottom of the loop, so a piece is empty only when
        // the text starts with a line end.
        if (!piece.empty()) {
            lastLine_ = line;
            if (piece[0] == '[') {
                const std::size_t close = piece.find(']', 1);
                if (close == std::string::npos) {
                    // Clearing the name keeps the keys that follow from being credited to the
                    // section before the broken header. They are filed under "" and finish assigns
                    // them to the header by line number.
                    section.clear();
                    brokenHeaders_.push_back({line, piece});
                } else {
                    section = piece.substr(1, close - 1);
                    // Only the first appearance of a section sets its line and its place in the
                    // order: [A], [B], [A] gives A, B, which still counts as sorted.
                    if (sectionLines_.emplace(section, line).second)
                        sectionOrder_.push_back(section);
                }
            } else if (const std::size_t eq = piece.find('='); eq != std::string::npos) {
                // The key is everything before the first "=", untrimmed, so further "=" signs
                // belong to the value and a blank before the sign belongs to the key.
                const auto [at, fresh] = keyLines_.try_emplace({section, piece.substr(0, eq)}, line);
                if (!fresh) {
                    repeats_.push_back({at->first, at->second, line});
                    at->second = line; // the reader keeps the last
                }
            } else {
                problems_.push_back({line, formatText("Settings line %d: \"%s\" is neither a section header nor a "
                                                  "key=value line: ignored",
                                                  line, shown(piece).c_str())});
            }
        }
        i = end;
        // CR LF is one line end; blank lines count as lines.
        if (i == n && !piece.empty() && (piece[0] == '[' ? piece.find(']') == std::string::npos
                                                    : piece.find('=') == std::string::npos) &&
            !problems_.empty() && problems_.back().line == line) {
            // The line number was compared because the last problem may belong to an earlier line,
            // which must stay reported.
            problems_.pop_back(); // a last line cut short is said as the cut
        }
        while (i < n && (text[i] == '\n' || text[i] == '\r')) {
            if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            ++i;
            ++line;
        }
    }
}

void SettingsFileReport::noteRead(const std::string& section, const std::string& key) {
    // Lookups of keys the file does not hold are dropped, so read_ stays a subset of keyLines_. A
    // key noted here is never called unknown by finish, even if no parameter names it.
    if (keyLines_.count({section, key}) != 0)
        read_.insert({section, key});
}

bool SettingsFileReport::holds(const std::string& section, const std::string& key) const {
    return keyLines_.count({section, key}) != 0;
}

int SettingsFileReport::lineOf(const std::string& section, const std::string& key) const {
    const auto found = keyLines_.find({section, key});
    return found != keyLines_.end() ? found->second : 0;
}

void SettingsFileReport::noteValue(const std::string& section, const std::string& key, const std::string& text,
                                   const std::string& what) {
    // The insert both tests and marks the key, so a later check of the same value adds no second
    // message.
    if (!valueNoted_.insert({section, key}).second)
        return;
    const int line = lineOf(section, key);
    problems_.push_back({line, formatText("Settings line %d: [%s] %s=%s %s", line, section.c_str(), key.c_str(),
                                      shown(text).c_str(), what.c_str())});
}

// Works on a copy of problems_ and changes no member, so calling it again does not double the
// messages. The steps are: collect what the parameters know, judge each key, sort and cap the
// messages, then look for a file cut short.
std::vector<std::string> SettingsFileReport::finish(ParSet& set) {
    // Every key a parameter reads or writes, and the sections a saved one is written under.
    std::set<std::pair<std::string, std::string>> known;
    // Sections of all parameters, saved or not. A key in one of these is reported by itself, while
    // keys elsewhere are only counted for their section.
    std::set<std::string> knownSections;
    std::set<std::string> writtenSections;
    std::map<std::string, std::set<std::string>> writtenKeys; // the first key of each saved setting
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // Gives the positions `first` to `last` - 1 that a full save covers. They limit only what
    // counts as written: parameters outside them still make their keys known.
    saveScopeRange(set, ID_SAVE_TOTALINI, first, last);
    const auto& list = set.ordered();
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        Param* param = list[i];
        const NamePairRecord* section = param->getSectionRecord();
        if (section == nullptr)
            continue;
        const std::string name = section->effective();
        knownSections.insert(name);
        const int keys = param->getSaveKeyCount();
        for (int k = 0; k < keys; ++k) {
            if (const NamePairRecord* key = param->getKeyRecord(k))
                known.insert({name, key->effective()});
        }
        // Only saved parameters with a key count, since a section or key the program would not
        // write cannot be missed from a file.
        if (i >= first && i < last && keys > 0 && param->isSaved()) {
            writtenSections.insert(name);
            if (const NamePairRecord* key = param->getKeyRecord(0))
                writtenKeys[name].insert(key->effective());
        }
    }

    std::vector<Problem> problems = problems_;
    std::map<std::string, int> unknownSectionKeys;
    std::vector<int> brokenHeaderKeys(brokenHeaders_.size(), 0);
    for (const auto& [where, line] : keyLines_) {
        const auto& [section, key] = where;
        // A key is accepted for any one of three reasons: something looked it up, a parameter owns
        // it, or its section is exempt.
        if (read_.count(where) != 0 || known.count(where) != 0 || exempt(section))
            continue;
        if (section.empty()) {
            // After a broken header the keys belong to it; before any header to no section.
            int header = -1;
            for (std::size_t h = 0; h < brokenHeaders_.size(); ++h) {
                if (brokenHeaders_[h].line < line)
                    header = static_cast<int>(h);
            }
            if (header >= 0) {
                ++brokenHeaderKeys[static_cast<std::size_t>(header)];
            } else {
                problems.push_back({line, formatText("Settings line %d: %s comes before any section header: ignored",
                                                 line, shown(key).c_str())});
            }
            continue;
        }
        if (knownSections.count(section) == 0) {
            // Counting gives one message for the whole section instead of one per key. An unknown
            // section without keys never gets here and stays unmentioned.
            ++unknownSectionKeys[section];
            continue;
        }
        problems.push_back({line, formatText("Settings line %d: [%s] %s: no such setting, ignored", line,
                                         section.c_str(), shown(key).c_str())});
    }
    for (const auto& [section, keys] : unknownSectionKeys) {
        // at() finds an entry because a non-empty section name is only set together with its line
        // in sectionLines_.
        const int line = sectionLines_.at(section);
        problems.push_back({line, formatText("Settings line %d: [%s]: no such section, its %d key%s ignored", line,
                                         shown(section).c_str(), keys, keys == 1 ? " is" : "s are")});
    }
    for (std::size_t h = 0; h < brokenHeaders_.size(); ++h) {
        const int keys = brokenHeaderKeys[h];
        problems.push_back({brokenHeaders_[h].line,
                            formatText("Settings line %d: \"%s\" is a broken section header (no \"]\"): the %d "
                                   "key%s after it %s ignored",
                                   brokenHeaders_[h].line, shown(brokenHeaders_[h].text).c_str(), keys,
                                   keys == 1 ? "" : "s", keys == 1 ? "is" : "are")});
    }
    // A setting given twice in its section takes the later line's value.
    for (const Repeat& r : repeats_) {
        // Repeats of unknown keys are left out, since the key itself has been reported above,
        // alone or with its section.
        if (r.where.first.empty() || (read_.count(r.where) == 0 && known.count(r.where) == 0))
            continue;
        problems.push_back({r.line, formatText("Settings line %d: [%s] %s is given again at line %d, "
                                           "whose value is used: this one is ignored",
                                           r.line, shown(r.where.first).c_str(),
                                           shown(r.where.second).c_str(), r.laterLine)});
    }
    // The messages were gathered by kind and, within the keys, in name order. The stable sort puts
    // them in file order and keeps the gathered order for those on one line.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });

    std::vector<std::string> lines;
    for (std::size_t p = 0; p < problems.size() && p < kShownProblems; ++p)
        lines.push_back(problems[p].text);
    // With 23 problems, 20 are shown and this line says 3 more. The cut-short message further down
    // is added after the cap, so it cannot be crowded out.
    if (problems.size() > kShownProblems)
        lines.push_back(formatText("Settings: %zu more problems in the file not shown",
                               problems.size() - kShownProblems));

    // The program writes every line with its end, and its sections whole in
    // byte order: a last line without its end was cut short, and so was a
    // file of the program's that stops before sections it writes. A file is
    // the program's when it says so in its "Preset info", or when its
    // sections are in that order, none the program writes is missing up to
    // its last one, and each before the last holds every setting the
    // program writes there, the first at least (a file written by hand names
    // a few settings of a few sections). A file of one section only is
    // taken as the program's when that section is whole.
    std::vector<std::string> missing;
    if (!sectionOrder_.empty() && std::is_sorted(sectionOrder_.begin(), sectionOrder_.end())) {
        // Within this block `last` is the name of the final section and hides the position of the
        // same name from the save range.
        const std::string& last = sectionOrder_.back();
        const auto whole = [&](const std::string& section) {
            // Checks the first key of each saved setting. A section the program does not write has
            // no such keys and counts as whole.
            for (const std::string& key : writtenKeys[section])
                if (keyLines_.count({section, key}) == 0)
                    return false;
            return true;
        };
        bool program = sectionOrder_.size() > 1 || whole(last);
        // If the program writes A, B, C and D and the file holds A and B, then C and D sort after
        // B and are missing. If A lacked one of its first keys, `program` would turn false. The
        // last section may be incomplete, because the cut can fall inside it.
        for (const std::string& s : writtenSections) {
            if (s > last)
                missing.push_back(s);
            else if (sectionLines_.count(s) == 0 || (s != last && !whole(s)))
                program = false;
        }
        // Either sign is enough: the shape of the file or its version key. With neither, the
        // absent sections are taken as left out on purpose and nothing is said of them.
        if (!program && keyLines_.count({"Preset info", "Software version"}) == 0)
            missing.clear();
    }
    // Two independent signs of a cut: no line end after the last line, or sections missing after
    // the last one. The second catches a cut that falls exactly between two lines.
    if ((!empty_ && !endsWithLineEnd_) || !missing.empty()) {
        const std::string last = sectionOrder_.empty() ? std::string() : sectionOrder_.back();
        std::string after;
        if (missing.empty()) {
            after = "the settings after it keep the values they had";
        } else {
            // The sections it lacks, by name (the first few of a long list).
            constexpr std::size_t kNamed = 4;
            // Six missing sections give four names followed by "and 2 more".
            for (std::size_t k = 0; k < missing.size() && k < kNamed; ++k)
                after += (k == 0 ? "[" : ", [") + missing[k] + "]";
            if (missing.size() > kNamed)
                after += formatText(" and %zu more", missing.size() - kNamed);
            after = formatText(
                "%zu section%s missing (%s) keep%s the values %s had (their defaults at a start)",
                missing.size(), missing.size() == 1 ? "" : "s", after.c_str(),
                missing.size() == 1 ? "s" : "", missing.size() == 1 ? "it" : "they");
        }
        lines.push_back(
            formatText("The settings file ends mid-way, at line %d in [%s], as if cut short: %s",
                       lastLine_, shown(last).c_str(), after.c_str()));
    }
    return lines;
}

// The parameter must already hold the loaded value: getSaveText is used to say what is in force
// now, and for whole numbers to tell whether the value was changed.
void checkLoadedValue(SettingsFileReport& report, Param& param, int index, const std::string& section,
                      const std::string& key, const std::string& text) {
    const int type = param.type;
    if (type == TYPE_ENUM) {
        // A choice is one of its list's keys. A list that keeps an unlisted
        // key (a sound card this machine lacks now) keeps it without a word.
        const auto* choice = dynamic_cast<const PEnum*>(&param);
        if (choice != nullptr && !choice->allowUnknown &&
            findOptionByKey(choice->rows(), text.c_str()) == nullptr) {
            const char* saved = param.getSaveText(index);
            report.noteValue(section, key, text,
                             formatText("is not one of its choices: %s is used", saved != nullptr ? saved : ""));
        }
        return;
    }
    const bool isFloat = type == TYPE_FLOAT || type == TYPE_FLOATDB || type == TYPE_FLOATINVDISP ||
                         type == TYPE_FLOATREV;
    const bool isWhole = type == TYPE_INT || type == TYPE_HEX || type == TYPE_DEC;
    if (!isFloat && !isWhole && type != TYPE_BOOL)
        return;
    // The number as the loader reads it; blanks around it are fine.
    const char* end = nullptr;
    const double number = parseLeadingDouble(text.c_str(), &end);
    // Taken before the loop moves `end`: after skipping blanks, a text of blanks alone would look
    // as if it had held a number.
    const bool hasNumber = end != text.c_str();
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    const bool whole = hasNumber && end != nullptr && *end == '\0';
    const char* saved = param.getSaveText(index);
    const std::string used = saved != nullptr ? saved : "";
    if (type == TYPE_BOOL) {
        // "2" is a number and passes silently, while "yes" is noted together with the state the
        // switch has now.
        if (!whole)
            report.noteValue(section, key, text,
                             formatText("is not 0 or 1: %s is used", used == "0" ? "off" : "on"));
        return;
    }
    if (!whole) {
        // A float without a number was refused already (and said so).
        if (hasNumber || isWhole)
            report.noteValue(section, key, text, formatText("is not a number: %s is used", used.c_str()));
        return;
    }
    // Compares the value in use with the text's number, its fraction dropped. "12.7" loaded as 12
    // is silent, while "900" held to a maximum of 512 leaves 512 and is noted.
    if (isWhole && static_cast<double>(wholeNumberOf(used.c_str())) != std::trunc(number)) {
        // Only a PInt has limits to name, so other whole-number parameters get the plainer
        // message.
        const auto* whole = dynamic_cast<const PInt*>(&param);
        if (whole != nullptr)
            report.noteValue(section, key, text,
                             formatText("is outside %lld to %lld: %s is used", whole->minimum, whole->maximum,
                                    used.c_str()));
        else
            report.noteValue(section, key, text, formatText("is out of range: %s is used", used.c_str()));
    }
}

std::vector<std::string> SettingsFileReport::presetRefusals(ParSet& set, const SettingsMap& map,
                                                            std::size_t most) const {
    // Starts from the problems already found, so lines that are neither header nor key are refused
    // along with the values tested below.
    std::vector<Problem> refused = problems_;
    for (const Problem& broken : brokenHeaders_)
        refused.push_back(
            {broken.line,
             formatText("Settings line %d: \"%s\" is a broken section header (no \"]\")",
                        broken.line, shown(broken.text).c_str())});
    // The program's own class is the default, so a file that names no class is not refused as
    // foreign.
    const std::string kind = getSettingsValue(map, "Preset info", "Software class", kSoftwareClass);
    if (kind != kSoftwareClass) {
        const int line = lineOf("Preset info", "Software class");
        refused.push_back(
            {line, formatText("Settings line %d: [Preset info] Software class=%s: a preset of "
                              "another program",
                              line, shown(kind).c_str())});
    }
    bool anyKnown = false;
    // Covers the whole set, not just a save range.
    forEachLoadableKey(
        set, map, 0, static_cast<std::uint32_t>(set.ordered().size()),
        [&](Param& param, const std::string& section, const std::string& key,
            const std::string& value) {
            // Set before the value is tested: a file whose only known key has a bad value is
            // refused for that value, not as a file without settings.
            anyKnown = true;
            if (const std::string why = valueRefusal(param, value); !why.empty()) {
                const int line = lineOf(section, key);
                refused.push_back(
                    {line, formatText("Settings line %d: [%s] %s=%s %s", line, section.c_str(),
                                      key.c_str(), shown(value).c_str(), why.c_str())});
            }
            // Goes on after a refusal, so that all bad values are gathered and not just the first.
            return true;
        });
    if (!anyKnown)
        refused.push_back({0, "Settings: not one key of the file is a setting of this program"});
    std::stable_sort(refused.begin(), refused.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    std::vector<std::string> lines;
    for (std::size_t p = 0; p < refused.size() && p < most; ++p)
        lines.push_back(refused[p].text);
    if (refused.size() > most)
        lines.push_back(formatText("Settings: %zu more lines refused", refused.size() - most));
    return lines;
}

bool forEachLoadableKey(
    ParSet& set, const SettingsMap& map, std::uint32_t first, std::uint32_t last,
    const std::function<bool(Param& param, const std::string& section, const std::string& key,
                             const std::string& value)>& each) {
    const auto& list = set.ordered();
    // `last` may lie beyond the set, since the list size limits the walk as well. Keys of the map
    // that no parameter names are never visited, because the walk follows the parameters.
    for (std::uint32_t i = first; i < last && i < list.size(); ++i) {
        Param* param = list[i];
        const NamePairRecord* section = param->getSectionRecord();
        if (section == nullptr || !param->isLoadable(true))
            continue;
        const auto found = map.find(section->effective());
        if (found == map.end())
            continue;
        for (int k = 0; k < param->getSaveKeyCount(); ++k) {
            const NamePairRecord* key = param->getKeyRecord(k);
            // A missing key record is treated like a key the file lacks: both give end() and are
            // skipped.
            const auto value =
                key != nullptr ? found->second.find(key->effective()) : found->second.end();
            // The names and the value are handed over as references into `map`, so `each` must not
            // remove those entries while it uses them. Its false ends the walk at once, leaving
            // later parameters unvisited.
            if (value != found->second.end() &&
                !each(*param, found->first, value->first, value->second))
                return false;
        }
    }
    // Also the result when nothing matched, so a caller that must know whether any key was found
    // has to record it in `each`, as presetRefusals does.
    return true;
}
