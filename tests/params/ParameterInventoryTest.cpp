// The inventory of the parameter set: every parameter either reaches the
// processing records and comes back from them through the two settings
// passes, or has a reason for not doing so. The reasons that follow from the
// element itself are taken from it (it holds no value: a page, a heading, a
// display or a button; it is not saved); the others are declared in
// ParameterReasons.inc, one row per family of identifiers:
//
//   WindowOnly  read by the window or the web pages, never by the processing
//   OneWay      named by a settings pass (handed on to the instance one way,
//               or read by one of its rules), but carried back by none
//   Kept        kept for settings files: no settings pass names it outside
//               the visibility and availability rules, so no block reads it
//
// The walk sets every value parameter to a value of its own, runs the pass
// to the settings, moves every value again and runs the pass back: what the
// records kept comes back (or what a rule made of it: the pass back wrote
// it), anything else keeps the second value. It fails on
// a parameter that stays put without a reason, on a declared parameter that
// now comes back (its row is out of date), and on a row that matches nothing.
// It prints the Kept list by page group, with counts and names.
//
// The second test checks the Kept reasons against the records: every Kept
// parameter moved away from its value, the pass to the settings leaves every
// byte of the processing settings block (every block's records, the band
// records inside it) and of the instance's I/O record as it was; a Kept
// parameter that changes one has a false reason.
//
// The third test moves every value the same way and carries the result
// through a settings file: a fresh program loads it, saves it and loads that
// again, and every file is the first byte for byte.

#include "params/sync/SettingsPasses.h"

#include "engine/Common.h"
#include "audio_io/InstanceIo.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "params/SettingsReport.h"
#include "params/definitions/DefinitionIds.h"
#include "platform/Fft.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Reason { WindowOnly, OneWay, Kept };

struct DeclaredReason {
    const char* identifiers; ///< a pattern: '*' stands for any text
    Reason reason;
    const char* what;
};

const DeclaredReason kDeclared[] = {
#include "ParameterReasons.inc"
};

/// The page groups in the order the definitions build them.
constexpr std::array<const char*, 9> kGroupNames = {
    "Configuration", "Inputs and outputs", "FM and AM", "Microphone chain",
    "Repair and processing start", "Phase, AGC and stereo", "Equaliser and multiband",
    "Highs, bass and clippers", "Buttons and bottom bar"};

std::string valueText(Param* p) {
    if (p->valueKind == ValueKind::Text)
        return paramText(p);
    double v = 0.0;
    paramNumber(p, v);
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", v);
    return text;
}

/// Moves `p` to a value other than the one it holds and than `avoid`:
/// another option, the other end of its range, the switch turned over,
/// another text. False when it takes none.
bool moveValue(Param* p, const std::string& avoid = {}) {
    const std::string before = valueText(p);
    const auto moved = [&] { return valueText(p) != before && valueText(p) != avoid; };
    if (p->valueKind == ValueKind::Text) {
        for (const char* text : {"inventory", "2", "127.0.0.2", "inventory 2"}) {
            setParamText(p, text);
            if (moved())
                return true;
        }
        return false;
    }
    double now = 0.0;
    paramNumber(p, now);
    std::vector<double> tries;
    if (auto* e = dynamic_cast<PEnum*>(p)) {
        for (int i = 0; i < e->optionCount; ++i)
            tries.push_back(e->options[i].value);
    } else if (auto* f = dynamic_cast<PFloat*>(p)) {
        tries = {f->maximum, f->minimum, 0.5 * (f->maximum + f->minimum)};
    } else if (auto* n = dynamic_cast<PInt*>(p)) {
        tries = {static_cast<double>(n->maximum), static_cast<double>(n->minimum)};
    } else {
        tries = {now == 0.0 ? 1.0 : 0.0, now + 1.0};
    }
    for (double v : tries) {
        if (v == now)
            continue;
        setParamNumber(p, v);
        if (moved())
            return true;
    }
    return false;
}

const DeclaredReason* declarationOf(const char* identifier) {
    for (const DeclaredReason& d : kDeclared)
        if (fnmatch(d.identifiers, identifier, 0) == 0)
            return &d;
    return nullptr;
}

TEST(ParameterInventory, EveryParameterReachesTheRecordsOrHasAReason) {
    ASSERT_TRUE(platform::initFftSpecs());
    paramtest::InstanceSet tree;
    ParSet* set = tree.set.get();
    Common* common = tree.common.get();
    paramsToModel(*set, *common);
    modelToParams(*set, *common);

    // The set's own elements (a copy shares its original's id), with their page group.
    struct Entry {
        Param* p;
        int group;
        std::string first, second;
    };
    std::vector<Entry> entries;
    int group = 0, groupEnd = set->groupLengths[0];
    const auto& ordered = set->ordered();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        while (group + 1 < static_cast<int>(kGroupNames.size()) && static_cast<int>(i) >= groupEnd)
            groupEnd += set->groupLengths[++group];
        Param* p = ordered[i];
        if (p->id >= 0 && set->param(p->id) == p)
            entries.push_back({p, group, {}, {}});
    }

    int noValue = 0, notSaved = 0, unmovable = 0;
    std::vector<Entry*> walked;
    std::vector<std::string> moved; // each walked parameter's value before the pass
    for (Entry& e : entries) {
        if (e.p->valueKind == ValueKind::Other)
            ++noValue;
        else if (!e.p->isSaved())
            ++notSaved;
        else if (!moveValue(e.p))
            ++unmovable; // one value only (a fixed range): nothing to carry
        else {
            walked.push_back(&e);
            moved.push_back(valueText(e.p));
        }
    }
    paramsToModel(*set, *common);
    // The second value differs from the one the pass read too, so a record
    // that kept the first value cannot pass for one that kept nothing.
    for (std::size_t i = 0; i < walked.size(); ++i) {
        Entry* e = walked[i];
        e->first = valueText(e->p);
        moveValue(e->p, moved[i]);
        e->second = valueText(e->p);
    }
    modelToParams(*set, *common);

    int bound = 0;
    std::map<const DeclaredReason*, std::vector<Entry*>> byDeclaration;
    std::set<const DeclaredReason*> matched;
    std::vector<std::string> undeclared, outOfDate;
    for (Entry* e : walked) {
        const char* identifier = paramIdentifier(e->p->id);
        const DeclaredReason* d = declarationOf(identifier);
        if (d != nullptr)
            matched.insert(d);
        const bool cameBack = e->first != e->second && valueText(e->p) != e->second;
        if (cameBack) {
            ++bound;
            if (d != nullptr)
                outOfDate.push_back(identifier);
        } else if (d == nullptr) {
            undeclared.push_back(identifier);
        } else {
            byDeclaration[d].push_back(e);
        }
    }
    for (const std::string& name : undeclared)
        ADD_FAILURE() << name << " reaches no processing record and comes back from none, and "
                      << "ParameterReasons.inc gives no reason for it";
    for (const std::string& name : outOfDate)
        ADD_FAILURE() << name << " now comes back from the records: its row in ParameterReasons.inc "
                      << "is out of date";
    for (const DeclaredReason& d : kDeclared)
        EXPECT_TRUE(matched.count(&d) != 0) << "the row " << d.identifiers << " of ParameterReasons.inc matches no parameter";

    int counts[3] = {};
    for (const auto& [d, list] : byDeclaration)
        counts[static_cast<int>(d->reason)] += static_cast<int>(list.size());
    std::printf("%zu parameters: %d carried to the records and back, %d without a value, %d not "
                "saved, %d with one value only, %d read by the window only, %d read one way, %d "
                "kept for files\n",
                entries.size(), bound, noValue, notSaved, unmovable, counts[0], counts[1], counts[2]);
    // The kept ones by page group: each text once, with its count and names.
    for (int g = 0; g < static_cast<int>(kGroupNames.size()); ++g) {
        std::vector<std::pair<std::string, std::vector<std::string>>> texts;
        for (const DeclaredReason& d : kDeclared) {
            if (d.reason != Reason::Kept || byDeclaration.count(&d) == 0)
                continue;
            for (const Entry* e : byDeclaration[&d]) {
                if (e->group != g)
                    continue;
                auto at = std::find_if(texts.begin(), texts.end(),
                                       [&](const auto& t) { return t.first == d.what; });
                if (at == texts.end())
                    at = texts.insert(texts.end(), {d.what, {}});
                at->second.push_back(paramIdentifier(e->p->id));
            }
        }
        if (!texts.empty())
            std::printf("Kept for files, %s:\n", kGroupNames[static_cast<std::size_t>(g)]);
        for (const auto& [what, names] : texts) {
            std::string list;
            for (const std::string& name : names)
                list += (list.empty() ? "" : ", ") + name;
            std::printf("  %s (%zu): %s\n", what.c_str(), names.size(), list.c_str());
        }
    }
    // Every parameter is counted once.
    EXPECT_EQ(bound + noValue + notSaved + unmovable + counts[0] + counts[1] + counts[2] +
                  static_cast<int>(undeclared.size()),
              static_cast<int>(entries.size()));
}

/// The bytes of the records the blocks read: the processing settings block
/// (its band records live inside it) and the instance's I/O record (the
/// routes, the outputs' fill watch and delay line).
std::vector<unsigned char> recordBytes(const Common& common) {
    std::vector<unsigned char> bytes;
    const auto add = [&bytes](const void* record, std::size_t size) {
        const auto* at = static_cast<const unsigned char*>(record);
        bytes.insert(bytes.end(), at, at + size);
    };
    add(common.processingSettings, sizeof(ProcessingSettings));
    if (common.io != nullptr)
        add(common.io, sizeof(InstanceIo));
    return bytes;
}

TEST(ParameterInventory, KeptParametersReachNoProcessingRecord) {
    ASSERT_TRUE(platform::initFftSpecs());
    paramtest::InstanceSet tree;
    ParSet* set = tree.set.get();
    Common* common = tree.common.get();
    ASSERT_NE(common->io, nullptr);
    paramsToModel(*set, *common);
    std::vector<unsigned char> before = recordBytes(*common);
    // The pass alone leaves the block as it was, so a byte it changes below
    // is the moved parameter's.
    paramsToModel(*set, *common);
    ASSERT_TRUE(recordBytes(*common) == before);

    int kept = 0;
    std::vector<std::string> reaching;
    for (Param* p : set->ordered()) {
        if (p->id < 0 || set->param(p->id) != p || p->valueKind == ValueKind::Other || !p->isSaved())
            continue;
        const char* identifier = paramIdentifier(p->id);
        const DeclaredReason* d = declarationOf(identifier);
        if (d == nullptr || d->reason != Reason::Kept)
            continue;
        const std::string value = valueText(p);
        before = recordBytes(*common);
        if (!moveValue(p))
            continue;
        ++kept;
        paramsToModel(*set, *common);
        const std::vector<unsigned char> after = recordBytes(*common);
        if (after != before) {
            const auto at = std::mismatch(before.begin(), before.end(), after.begin()).first -
                            before.begin();
            const auto settingsSize = static_cast<std::ptrdiff_t>(sizeof(ProcessingSettings));
            reaching.push_back(std::string(identifier) +
                               (at < settingsSize ? " (processing settings byte " +
                                                        std::to_string(at) + ")"
                                                  : " (I/O record byte " +
                                                        std::to_string(at - settingsSize) + ")"));
        }
        if (p->valueKind == ValueKind::Text)
            setParamText(p, value.c_str());
        else
            setParamNumber(p, std::stod(value));
        paramsToModel(*set, *common);
    }
    EXPECT_GT(kept, 0);
    for (const std::string& name : reaching)
        ADD_FAILURE() << name << " is declared kept for files in ParameterReasons.inc, but the "
                      << "pass to the settings writes it into a processing record";
}

/// The whole-settings file of `set`.
std::string settingsText(ParSet& set) {
    std::string text;
    buildSettingsText(set, text, ID_SAVE_TOTALINI);
    return text;
}

/// Loads a whole-settings file into `set` as the program does (the passes
/// to the records, the publish and the dependents run).
void loadText(ParSet& set, const std::string& text) {
    SettingsMap map;
    parseSettingsText(text.data(), text.size(), map);
    applySettings(set, false, map, ID_SAVE_TOTALINI, "every-value.qks");
}

/// The lines where `a` and `b` differ, each with its section (empty when
/// the two are the same).
std::string differences(const std::string& a, const std::string& b) {
    const auto lines = [](const std::string& t) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < t.size()) {
            const std::size_t end = std::min(t.find('\n', at), t.size());
            out.push_back(t.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    const std::vector<std::string> x = lines(a), y = lines(b);
    if (x.size() != y.size())
        return "the files have " + std::to_string(x.size()) + " and " + std::to_string(y.size()) + " lines";
    std::string out, section;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!x[i].empty() && x[i][0] == '[')
            section = x[i];
        if (x[i] != y[i])
            out += section + " " + x[i] + " became " + y[i] + "\n";
    }
    return out;
}

/// A program's parameter set on an instance of its own (which its passes run on).
using Program = paramtest::InstanceSet;

TEST(ParameterInventory, EveryValueAwayFromItsDefaultSurvivesLoadSaveAndReloadByteForByte) {
    ASSERT_TRUE(platform::initFftSpecs());
    Program moving;
    const std::string factory = settingsText(*moving.set);
    // Every saved value parameter away from its factory value (the password
    // apart: one given in the clear is stored hashed when a file is loaded).
    int moved = 0;
    for (Param* p : moving.set->ordered())
        if (p->id >= 0 && p->id != PARAM_PASSWORD && moving.set->param(p->id) == p &&
            p->valueKind != ValueKind::Other && p->isSaved() && moveValue(p))
            ++moved;

    // The file a starting program writes after loading it once: the load's
    // upgrades of older files (their markers, the release rule that depends
    // on other settings) and the rules that keep values in step have had
    // their say in that one load.
    const std::string movedText = settingsText(*moving.set);
    std::string first;
    {
        Program starting;
        loadText(*starting.set, movedText);
        first = settingsText(*starting.set);
    }
    ASSERT_NE(first, factory);

    Program program;
    loadText(*program.set, first);
    const std::string second = settingsText(*program.set);
    EXPECT_EQ(differences(first, second), "") << "saved after a load into a fresh set";
    loadText(*program.set, second);
    EXPECT_EQ(differences(first, settingsText(*program.set)), "") << "saved after loading that again";
    std::printf("%d values moved from their factory values; the file (%zu bytes) settled on its "
                "first load\n", moved, first.size());
}

/// The lines the report of loading `text` as the settings file into `set` gives.
std::vector<std::string> reportOfLoading(ParSet& set, const std::string& text) {
    SettingsFileReport report(text);
    {
        ActiveSettingsReport noting(report);
        loadText(set, text);
    }
    return report.finish(set);
}

// Every key the program writes is one it reads, in every form it writes it:
// its own whole file, at the factory values and with every value moved, loads
// without a word; cut to 30 KB it says so.
TEST(ParameterInventory, TheProgramsOwnSettingsFileReadsWithoutAWordAndACutOneSaysSo) {
    ASSERT_TRUE(platform::initFftSpecs());
    Program moving;
    const std::string factory = settingsText(*moving.set);
    for (Param* p : moving.set->ordered())
        if (p->id >= 0 && p->id != PARAM_PASSWORD && moving.set->param(p->id) == p &&
            p->valueKind != ValueKind::Other && p->isSaved())
            moveValue(p);
    const std::string moved = settingsText(*moving.set);
    for (const std::string* text : {&factory, &moved}) {
        Program program;
        const std::vector<std::string> lines = reportOfLoading(*program.set, *text);
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        EXPECT_EQ(all, "") << (text == &factory ? "the factory file" : "every value moved");
    }
    ASSERT_GT(moved.size(), 30000u);
    Program program;
    const std::vector<std::string> lines = reportOfLoading(*program.set, moved.substr(0, 30000));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("The settings file ends mid-way, at line ", 0), 0u) << lines.back();
    std::printf("file of %zu bytes cut to 30,000: %s\n", moved.size(), lines.back().c_str());
}

} // namespace

