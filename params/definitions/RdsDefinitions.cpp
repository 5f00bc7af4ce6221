/*
 * Builds the rows of the RDS pages once, in tree order, and defines them in a target with their
 * first visibility. The add functions each append one stretch of the tree to a RowTable, which
 * also owns the texts printed for numbered rows; table() runs them in order and keeps the result
 * for the program's life. defineRdsPages walks that table, swaps in the North American choices
 * when asked, and sets visible flags from values read on the way. Order therefore carries meaning:
 * the AF method row and the EON list row must stand before the rows whose visibility depends on
 * them.
 */
#include "params/definitions/RdsDefinitions.h"
#include "params/definitions/RowBase.h"

#include "params/options/OptionTables.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

using namespace rds_pages;

namespace {

// Rows of the RDS pages. The loops print their keys, codes and names with
// their own numbering (m + 1 in a key beside m in a code, frequencies with a
// decimal), so the table is built once with its texts spelled out.

constexpr DefaultRef lit(double v) {
    // Gives a plain number as the default; the other members of DefaultRef keep their own initial
    // values, so a text default has to be set separately through literalText.
    return DefaultRef{.literal = v};
}

// Collects rows together with the printed texts they point to. A row holds bare pointers, so its
// texts must be literals or come from keep or print. Copying a RowTable would leave the copied
// rows pointing into the source's strings; moving it is fine, since the deque hands over its
// storage with the strings in place.
class RowTable {
public:
    /// Keeps `text` for the life of the program; returns its characters.
    const char* keep(std::string text) { return texts_.emplace_back(std::move(text)).c_str(); }
    // Formats a text and keeps it. The result is often a display format itself, so a placeholder
    // meant for later is written with a doubled percent sign: "UECP %d|%%s" with 2 becomes "UECP
    // 2|%s".
    template <typename... Args> const char* print(const char* format, Args... args) {
        char buffer[160];
        // snprintf cuts anything beyond 159 characters and still terminates it, so an overlong
        // text is shortened silently instead of overrunning the buffer.
        std::snprintf(buffer, sizeof buffer, format, args...);
        return keep(buffer);
    }
    // Stores a copy, so a row has to be complete before it is added; later changes to the caller's
    // row do not reach the table.
    void add(const DefinitionRow& row) { rows_.push_back(row); }
    // The span is invalidated when a later add makes the vector grow, so take it after the last
    // row is in.
    std::span<const DefinitionRow> rows() const { return rows_; }

private:
    // A deque and not a vector: appending to a deque leaves existing strings where they are. A
    // growing vector would move them, and short strings, which usually store their characters
    // inside the object, would leave dangling pointers in the rows.
    std::deque<std::string> texts_;
    std::vector<DefinitionRow> rows_;
};

using row_base::base;
using row_base::Names;

// A heading row: it has no code, key or default. Columns says how many columns are laid out
// beneath it, one unless given.
DefinitionRow header(std::int32_t id, const char* identifier, int level, const char* name,
                     int columns = 1) {
    DefinitionRow row = base(ElementKind::Header, id, identifier, nullptr, nullptr, {name}, level);
    row.style = 1;
    row.columns = columns;
    return row;
}

// A page row reuses the style field for its depth in the tree: 2 for the main RDS page, 3 for its
// sub-pages such as AF and EON, 4 for the AF method B pages below AF.
DefinitionRow page(std::int32_t id, const char* identifier, int depth, int level, const char* name,
                   const char* shortName = nullptr) {
    DefinitionRow row =
        base(ElementKind::Page, id, identifier, nullptr, nullptr, {name, shortName}, level);
    row.style = depth;
    return row;
}

// An on/off row, with the default stored as 1 or 0. Style 2 is given to the rows that act as
// lights, such as the connection displays and the running announcement.
DefinitionRow boolean(std::int32_t id, const char* identifier, int level, const char* code,
                      const char* key, Names names, bool d, std::uint32_t flags = 0, int width = 0,
                      int style = 0) {
    DefinitionRow row = base(ElementKind::Bool, id, identifier, code, key, names, level,
                             {.flags = flags, .width = width});
    row.style = style;
    row.defaultRef = lit(d ? 1 : 0);
    return row;
}

/// A PHex or PDec: range 0 .. `maximum`, the slider's full scale the maximum.
DefinitionRow integer(ElementKind kind, std::int32_t id, const char* identifier, int level,
                      const char* code, const char* key, Names names, double maximum, double d,
                      std::uint32_t flags = 0, int width = 0) {
    DefinitionRow row =
        base(kind, id, identifier, code, key, names, level, {.flags = flags, .width = width});
    row.minimum = 0;
    row.maximum = maximum;
    row.step = maximum;
    row.defaultRef = lit(d);
    return row;
}

DefinitionRow hex(std::int32_t id, const char* identifier, int level, const char* code,
                  const char* key, Names names, double maximum, double d = 0,
                  std::uint32_t flags = 0, int width = 0) {
    return integer(ElementKind::Hex, id, identifier, level, code, key, names, maximum, d, flags,
                   width);
}

// A text row limited to maxLength. It sets no default; a caller that needs one fills
// defaultRef.literalText on the returned row before adding it.
DefinitionRow text(std::int32_t id, const char* identifier, int level, const char* code,
                   const char* key, Names names, int maxLength, std::uint32_t flags = 0,
                   int width = 0) {
    DefinitionRow row = base(ElementKind::String, id, identifier, code, key, names, level,
                             {.flags = flags, .width = width});
    row.maxLength = maxLength;
    return row;
}

// A selection from an option table. The row refers to the table through options, valueStep takes
// the full scale, and d is stored as the default number, -1 for the frequency choices.
DefinitionRow choice(std::int32_t id, const char* identifier, int level, const char* code,
                     const char* key, Names names, OptionRows options, int fullScale, double d,
                     std::uint32_t flags = 0, int width = 0) {
    DefinitionRow row = base(ElementKind::Enum, id, identifier, code, key, names, level,
                             {.flags = flags, .width = width});
    row.options = options;
    row.valueStep = fullScale;
    row.defaultRef = lit(d);
    return row;
}

// For values the program reports and the user does not set: they are neither saved nor editable.
// The rows using it also have an empty code and no key.
constexpr std::uint32_t kDisplay = kNotSaved | kNotEditable;

void addCurrentDataAndBasics(RowTable& t) {
    t.add(header(13261, "ID_SUBLEVEL_RDS_CURRENTDISPLAY", 100, "Current data"));
    // 65535 is FFFF in the %X display, the largest 16-bit PI code; it is both the limit and the
    // default here, as it is for the editable PI code below.
    t.add(hex(13259, "OUTPUT_FM_RDS_PI", 3, "", nullptr, {"Current PI code|%X"}, 65535, 65535,
              kDisplay));
    // The displays are limited to what RDS carries at a time, 8 characters of PS and 64 of
    // RadioText, while the editable PS and RadioText rows further down accept up to 8192.
    t.add(text(10258, "OUTPUT_FM_RDS_PS", 100, "", nullptr, {"Current PS text|%s"}, 8, kDisplay));
    t.add(
        text(10259, "OUTPUT_FM_RDS_RT", 100, "", nullptr, {"Current RadioText|%s"}, 64, kDisplay));
    t.add(text(13260, "OUTPUT_FM_RDS_CLOCKTIME", 100, "", nullptr, {"Latest ClockTime|%s"}, 65,
               kDisplay));
    t.add(page(10246, "ID_SUBLEVEL_FM_RDS", 2, 0, "Encode RDS").passwordLocked());
    t.add(header(10072, "ID_OPEN_FMRDS", 0, "RDS", 5));
    t.add(header(12097, "ID_OPEN_FMRDS_VISIBLE", 100, "Basic visible data"));
    t.add(
        hex(119, "PARAM_FM_RDS_PI", 0, "FmRdsPi", "RDS PI", {"PI code|%X", "PI|%X"}, 65535, 65535));
    t.add(text(9041, "NOSAVEPARAM_RdsPS", 0, "FmRdsPS", "RDS PS text",
               {"PS text|%s", "PS text|%s", "PS|%s"}, 8192, 0, 330));
    t.add(boolean(544, "PARAM_FM_RDS_DecodeLatin", 0, "FmRdsLat", "RDS decode Windows-1252",
                  {"Windows-1252 input|%s", "Windows-1252|%s", "Win-1252|%s"}, true, 0, 70));
    t.add(boolean(125, "PARAM_FM_RDS_RadioTextEnabled", 0, "FmRdsRad", "RDS RadioText Enabled",
                  {"RDS RadioText on|%s", "RadioText on|%s", "RT on|%s"}, false));
    t.add(text(9042, "NOSAVEPARAM_RdsRadioText", 0, "FmRdsRT", "RDS RadioText text",
               {"RadioText|%s", "RadioText|%s", "RT|%s"}, 8192, 0, 400));
    t.add(choice(117, "PARAM_FM_RDS_PTY", 0, "FmRdsPty", "RDS PTY", {"PTY|%s"},
                 kRdsPtyEuropeOptions, 64, 0));
    t.add(boolean(118, "PARAM_FM_RDS_DynamicPTY", 0, "FmRdsDPt", "RDS Dynamic PTY",
                  {"Dynamic PTY|%s"}, false));
    t.add(boolean(5224, "PARAM_FM_RDS_PTYNEnabled", 0, "FmRdsPNE", "RDS PTYN Enabled",
                  {"Send PTYN|%s", "PTYN on|%s", "PTYN|%s"}, false));
    t.add(text(5225, "NOSAVEPARAM_RdsPtynText", 0, "FmRdsPNT", "RDS PTYN text",
               {"Send PTYN text|%s", "PTYN|%s"}, 8192, 0, 200));
    t.add(header(12099, "ID_OPEN_FMRDS_TRAFFIC", 100, "Traffic info (TA/TP)"));
    t.add(boolean(120, "PARAM_FM_RDS_TP", 0, "FmRdsTp", "RDS TP",
                  {"Traffic Protocol (TP)|%s", "TP|%s"}, false));
    // A traffic announcement is never restored from a settings file.
    t.add(boolean(121, "PARAM_FM_RDS_TA", 0, "FmRdsTa", "RDS TA",
                  {"Traffic Announcement (TA)|%s", "TA|%s"}, false, kNotSaved));
    t.add(boolean(5226, "PARAM_FM_RDS_TA_TIMEOUT_ON", 0, "FmRdsTaT", "RDS TA timeout on",
                  {"Use TA timeout|%s", "Use timeout|%s"}, false));
    // Spelled out because no helper above builds a Float row. The value is in seconds, from 0 to
    // 300, and the default 120 shows as "120 sec"; step is larger than the maximum.
    t.add({.id = 5227,
           .identifier = "PARAM_FM_RDS_TA_TIMEOUT_VALUE",
           .kind = ElementKind::Float,
           .shortCode = "FmRdsTaV",
           .key = "RDS TA timeout",
           .names = {"Turn off TA after|%.0f sec", "Timeout|%.0f sec"},
           .level = 0,
           .formatCode = 0,
           .minimum = 0,
           .maximum = 300,
           .step = 3600,
           .curve = 1,
           .scale = 1,
           .defaultRef = lit(120)});
    // Shown only while a timed announcement runs (the passes decide).
    t.add(boolean(11249, "PARAM_FM_RDS_TA_DISPLAY", 0, "FmRdsTaO", nullptr,
                  {"Sending TA now|%s", "Sending|%s"}, true, kNotSaved | kVisibleOff, 0, 2));
    t.add(header(12098, "ID_OPEN_FMRDS_METADATA", 100, "Basic metadata"));
    t.add(boolean(122, "PARAM_FM_RDS_Music", 0, "FmRdsMus", "RDS Music", {"Music|%s"}, true));
    t.add(boolean(123, "PARAM_FM_RDS_ArtificialHead", 0, "FmRdsArt", "RDS Artificial Head",
                  {"Artificial Head|%s", "Art Hd|%s"}, false));
    t.add(boolean(124, "PARAM_FM_RDS_Compressed", 0, "FmRdsCom", "RDS Compressed",
                  {"Compressed|%s", "Compr|%s"}, true));
    t.add(boolean(126, "PARAM_FM_RDS_ClockTimeEnabled", 0, "FmRdsClo", "RDS ClockTime Enabled",
                  {"Transmit ClockTime|%s", "ClockTime|%s", "Time|%s"}, true));
    // Identifiers count from 0 and leave the first input unnumbered, while labels count from 1.
    // For k = 1 the identifier ends in _1 and the label reads "UECP input 2 is connected|%s".
    for (int k = 0; k < kServers; ++k)
        t.add(boolean(connectedId(k),
                      k == 0 ? "NOSAVEPARAM_UECP_CONNECTED"
                             : t.print("NOSAVEPARAM_UECP_CONNECTED_%d", k),
                      // Numbered: the four inputs' lights stand side by side.
                      0, "", nullptr,
                      {t.print("UECP input %d is connected|%%s", k + 1),
                       t.print("UECP %d connected|%%s", k + 1), t.print("UECP %d|%%s", k + 1)},
                      false, kDisplay, 25, 2));
}

void addAdvanced(RowTable& t) {
    t.add(header(11403, "ID_OPEN_FMRDSADVANCED", 0, "Advanced RDS", 5));
    // The two advanced switches: the remote servers 1 to 3, and the advanced
    // groups of this page (its latch, hidden once on).
    t.add(boolean(12490, "PARAM_FM_RDS_Advanced", 100, "FmRdsAdU", "Advanced RDS UECP",
                  {"Advanced remote inputs|%s", "Advanced UECP|%s"}, false));
    t.add(boolean(12491, "PARAM_FM_RDS_Advanced_nonUECP", 0, "FmRdsAdv", "Advanced RDS",
                  {"Show advanced RDS|%s", "Advanced RDS|%s"}, true));
    t.add(header(12302, "ID_OPEN_UECP_MORE_PORTS", 100, "Additional remote inputs"));
    t.add(header(12303, "ID_OPEN_UECP_MORE_PORTS_1", 100, "2nd UECP input"));
    t.add(header(12304, "ID_OPEN_UECP_MORE_PORTS_2", 100, "3rd UECP input"));
    t.add(header(12305, "ID_OPEN_UECP_MORE_PORTS_3", 100, "4th UECP input"));
    t.add(header(12100, "ID_OPEN_FMRDS_METADATA_ADVANCED", 100, "Advanced metadata"));
    t.add(header(12492, "ID_OPEN_FM_RDS_ADVANCED", 100, "Advanced encoder settings"));
    // From here to the PIN, each optional item is a switch, off by default, followed by its value
    // row or rows, so a value can be set without being sent. The hex values end at 255, FF, which
    // is one byte.
    t.add(
        boolean(5910, "PARAM_FM_RDS_ECC_ON", 2, "FmRdsECO", "Transmit ECC", {"ECC on|%s"}, false));
    t.add(hex(5911, "PARAM_FM_RDS_ECC", 2, "FmRdsECC", "ECC value",
              {"Extended Country Code (ECC)|%llX"}, 255));
    t.add(boolean(6591, "PARAM_FM_RDS_LAN_ON", 2, "FmRdsLAO", "Transmit Language code",
                  {"Language code on|%s"}, false));
    t.add(hex(6592, "PARAM_FM_RDS_LAN", 2, "FmRdsLAN", "Language code value",
              {"Language code|%llX"}, 255));
    t.add(
        boolean(5912, "PARAM_FM_RDS_EWS_ON", 2, "FmRdsEWO", "Transmit EWS", {"EWS on|%s"}, false));
    t.add(hex(5913, "PARAM_FM_RDS_EWS", 2, "FmRdsEWS", "EWS value",
              {"Emergency Warning System (EWS) value|%llX"}, 255));
    t.add(boolean(6328, "PARAM_FM_RDS_PIN_ON", 2, "FmRdsPiO", "Transmit PIN",
                  {"Program Item Number (PIN)|%s"}, false));
    // The item number is split into three choices. The day starts at 1, as days of a month do,
    // while hour and minute start at 0. All three carry kVisibleFollowsAvailability, which their
    // switch does not.
    t.add(choice(6329, "PARAM_FM_RDS_PIN_DAY", 2, "FmRdAPiD", "PIN day", {"Day|%s"},
                 kRdsPinDayOptions, 32, 1, kVisibleFollowsAvailability));
    t.add(choice(6330, "PARAM_FM_RDS_PIN_HOUR", 2, "FmRdAPiH", "PIN hour", {"Hour|%s"},
                 kRdsPinHourOptions, 24, 0, kVisibleFollowsAvailability));
    t.add(choice(6331, "PARAM_FM_RDS_PIN_MINUTE", 2, "FmRdAPiM", "PIN minute", {"Minute|%s"},
                 kRdsPinMinuteOptions, 60, 0, kVisibleFollowsAvailability));
    t.add(header(12101, "ID_OPEN_FMRDS_PACKET_ORDER", 100, "Group Sequence"));
    t.add(boolean(6596, "PARAM_FM_RDS_GS_ON", 2, "FmRdsGSO", "Enable Group Sequence",
                  {"Enable Group Sequence|%s"}, false));
    t.add(text(6597, "PARAM_FM_RDS_GS", 0, "FmRdsGS", "Group sequence", {"Group sequence|%s"}, 1024,
               0, 250));
    t.add(text(6598, "PARAM_FM_RDS_EXGS", 0, "FmRdsEGS", "Extended group sequence",
               {"Extended group sequence|%s"}, 1024, 0, 150));
}

void addAlternativeFrequencies(RowTable& t) {
    t.add(page(11399, "ID_SUBLEVEL_RDS_AF", 3, 0, "AF"));
    t.add(header(11400, "ID_OPEN_RDS_AF_AB", 0, "Alternative Frequencies (AF)"));
    // The value chosen here drives the first visibility in defineRdsPages: 0 shows the first
    // method A frequency and 2 shows the multiple lists. This row must stay ahead of both groups.
    t.add(choice(5914, "PARAM_FM_RDS_AFAB", 0, "FmRdAFAB", "AF method", {"AF method|%s"},
                 kRdsAfMethodOptions, 8, 0));
    t.add(header(11401, "ID_OPEN_RDS_AF_A_FREQS", 0, "AF method A shared frequencies", 5));
    // The 25 ids are consecutive from kAltFreqFirst, and isAltFreq tests the same 25, so both have
    // to change together. Ids count from 0 and texts from 1: i = 0 gives the code FmRAF1 and the
    // short label "AF{ 1}|%s", padded to two places.
    for (int i = 0; i < 25; ++i) {
        const int n = i + 1;
        t.add(choice(kAltFreqFirst + i, t.print("PARAM_FM_RDS_AltFreq%d", n), 0,
                     t.print("FmRAF%d", n), t.print("RDS Alternative frequency %d", n),
                     {t.print("RDS Alt Freq {%d}|%%s", n), t.print("Alt Freq {%d}|%%s", n),
                      t.print("AF{%2d}|%%s", n)},
                     kRdsAltFreqEuropeOptions, 512, -1));
    }
    t.add(header(11402, "ID_OPEN_RDS_AF_B_MYFREQ", 0, "AF method B tuning frequency"));
    // Offers just the leading rows of the shared frequency table, so that table's row order
    // matters here: a row inserted near its start would push another out of this choice.
    t.add(choice(5915, "PARAM_FM_RDS_AFB_TUNINGFREQ", 0, "FmRAFBT",
                 "RDS AF method B tuning frequency", {"Tuning frequency|%s"},
                 OptionRows(kRdsAltFreqEuropeOptions).first(kRdsAfTuningFrequencyRowCount), 512,
                 -1));
    // Texts and ids of one frequency grid. pageName and headerName are identifiers, while page and
    // header are the texts shown; key and code are print formats, and identifier is used for
    // frequency code 0 alone.
    struct Grid {
        std::int32_t pageId, headerId, first;
        const char *pageName, *page, *headerName, *header, *identifier, *key, *code;
    };
    const Grid grids[] = {
        {11395, 11396, kGridSameFirst, "ID_SUBLEVEL_RDS_AF_B_SAME", "AF B Same",
         "ID_OPEN_RDS_AF_B_SAME", "RDS AF method B - Same program", "PARAM_RDS_AFB_SAME_875",
         "AF same %.1f", "AFBS%d"},
        {11397, 11398, kGridRegionalFirst, "ID_SUBLEVEL_RDS_AF_B_LOCAL", "AF B Regional",
         "ID_OPEN_RDS_AF_B_LOCAL", "RDS AF method B - Regional variants", "PARAM_RDS_AFB_LOCAL_875",
         "AF local %.1f", "AFBL%d"},
    };
    // Both grids come from the same loop and differ in nothing but their Grid entry, which keeps
    // their frequencies and layout alike.
    for (const Grid& g : grids) {
        t.add(page(g.pageId, g.pageName, 4, 0, g.page));
        t.add(header(g.headerId, g.headerName, 0, g.header, 13));
        for (int p = 0; p < kGridCodes; ++p) {
            // p is the place on the page and f the frequency code found there. The id follows f,
            // so rearranging the grid through gridCodeAt leaves ids, codes and keys unchanged.
            const int f = gridCodeAt(p);
            // Codes count tenths of a megahertz up from 87.5. For f = 5 the sum is 880, giving the
            // code AFBS880, the key "AF same 88.0" and the label "88.0|%s"; rounding to one
            // decimal hides the single-precision error.
            const float mhz = static_cast<float>(875 + f) * 0.1f;
            // Apart from code 0, the rows of both grids share the identifier "Unknown ID", so an
            // identifier does not single out a grid row; the id, code and key do.
            t.add(boolean(g.first + f, f == 0 ? g.identifier : "Unknown ID", 0,
                          t.print(g.code, 875 + f), t.print(g.key, static_cast<double>(mhz)),
                          {t.print("%.1f|%%s", static_cast<double>(mhz))}, false));
        }
    }
    t.add(page(11437, "ID_SUBLEVEL_RDS_AF_B_MULTIPLE", 4, 0, "AF B multiple"));
    t.add(header(11438, "ID_OPEN_RDS_AF_B_MULTIPLE", 0,
                 "RDS AF method B - Multiple lists (Advanced RDS)", 6));
    // Five lists, each with a main, a same and a regional text. For m = 0 the main row has the
    // code FmRABM0 and the key "RDS AF B Multiple 1 Main". The count 5 is repeated in the range
    // test of defineRdsPages.
    for (int m = 0; m < 5; ++m) {
        t.add(text(kMultipleMainFirst + m, t.print("NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_MAIN_%d", m),
                   0, t.print("FmRABM%d", m), t.print("RDS AF B Multiple %d Main", m + 1),
                   {"Main|%s"}, 1440));
        t.add(text(kMultipleSameFirst + m, t.print("NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_SAME_%d", m),
                   0, t.print("FmRABS%d", m), t.print("RDS AF B Multiple %d Same", m + 1),
                   {"Same|%s"}, 1440, 0, 250));
        t.add(text(kMultipleRegionalFirst + m,
                   t.print("NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_REGIONAL_%d", m), 0,
                   t.print("FmRABR%d", m), t.print("RDS AF B Multiple %d Regional", m + 1),
                   {"Regional|%s"}, 1440, 0, 250));
    }
}

void addOtherNetworks(RowTable& t) {
    t.add(page(11434, "ID_SUBLEVEL_GLOBAL_EON", 3, 0, "EON"));
    t.add(header(11394, "ID_OPEN_UECP_EONPSNSELECT", 0, "Enhanced Other Networks (EON)", 13));
    t.add(boolean(5896, "PARAM_UECP_EonPsnSelection_on", 0, "EonOn", "Enable EON",
                  {"Transmit EON data|%s"}, false));
    t.add(boolean(6499, "PARAM_UECP_EonFilterOnPSN", 0, "EonFPsn", "Filter EON PSN",
                  {"Filter UECP PSN|%s"}, false));
    t.add(header(12300, "ID_OPEN_EON", 100, "EON settings"));
    // Holds how many entries are in use, from 1 to kEonEntries and 1 by default. defineRdsPages
    // reads it to decide which of the entries below start visible, so it has to come before them.
    t.add({.id = 13547,
           .identifier = "PARAM_LISTMANAGER_EON",
           .kind = ElementKind::ListManager,
           .shortCode = "EonNAct",
           .key = "Number of active EON items",
           .names = {"Enhanced other networks (EON)|"},
           .level = 100,
           .minimum = 1,
           .maximum = kEonEntries,
           .step = 127,
           .defaultRef = lit(1)});
    // All kEonEntries entries are defined, the unused ones too, so each has its ids and keys
    // whatever the active count is; the surplus is merely hidden.
    for (int i = 0; i < kEonEntries; ++i) {
        // Ids are grouped by field, not by entry: each field owns a block of kEonEntries ids and
        // the entry is the offset in it. Field 3 of entry 4 is kEonFieldFirst[3] + 4. eonEntryOf
        // undoes this.
        const auto id = [i](int field) { return kEonFieldFirst[field] + i; };
        // Entry numbers start at 0 in identifiers, codes and keys. %03d pads with zeros, so entry
        // 7 has the code EON007; %3d pads with spaces, and those spaces are part of the key, so
        // changing the padding would change the key.
        const auto name = [&t, i](const char* format) { return t.print(format, i); };
        t.add(boolean(id(0), name("PARAM_UECP_EonOn_S%03d"), 0, name("EON%03d"),
                      name("EON Enable %3d"), {"Enable|%s"}, false));
        t.add(choice(id(1), name("PARAM_UECP_EonPsnSelection_S%03d"), 0, name("UEEP%03d"),
                     name("PSN %3d"), {"PSN|%s"}, kUecpEonPsnOptions, 260, -1));
        t.add(hex(id(2), name("PARAM_UECP_EonPsnPi_S%03d"), 0, name("EONPi%03d"),
                  name("EON PI %3d"), {"PI|%X"}, 65535));
        t.add(text(id(3), name("PARAM_UECP_EonPsnPs_S%03d"), 0, name("EONPs%03d"),
                   name("EON PS %3d"), {"PS|%s"}, 8));
        t.add(choice(id(4), name("PARAM_UECP_EonPsnPty_S%03d"), 0, name("EONPt%03d"),
                     name("EON PTY %3d"), {"PTY|%s"}, kRdsPtyEuropeOptions, 64, 0));
        t.add(boolean(id(5), name("PARAM_PSN_SendPIN_S%03d"), 0, name("EONPO%03d"),
                      name("EON PIN on %3d"), {"Send PIN|%s", "PIN|%s"}, true));
        t.add(hex(id(6), name("PARAM_UECP_EonPsnPin_S%03d"), 0, name("EONPn%03d"),
                  name("EON PIN %3d"), {"PIN|%X"}, 65535));
        t.add(boolean(id(7), name("PARAM_UECP_EonPsnTp_S%03d"), 0, name("EONTp%03d"),
                      name("EON TP %3d"), {"TP|%s"}, false));
        t.add(boolean(id(8), name("PARAM_UECP_EonPsnTa_S%03d"), 0, name("EONTa%03d"),
                      name("EON TA %3d"), {"TA|%s"}, false));
        t.add(boolean(id(9), name("PARAM_PSN_SendLinkage_S%03d"), 0, name("EONLO%03d"),
                      name("EON Linkage on %3d"), {"Send link|%s", "Link|%s"}, true));
        t.add(hex(id(10), name("PARAM_UECP_EonPsnLink_S%03d"), 0, name("EONLn%03d"),
                  name("EON Linkage %3d"), {"Link|%X"}, 65535));
        t.add(text(id(11), name("PARAM_UECP_EonPsnAf_S%03d"), 0, name("EONAf%03d"),
                   name("EON AF %3d"), {"AF|%s"}, 3072));
        t.add(boolean(id(12), name("PARAM_PSN_SendBurst14B_S%03d"), 0, name("EON14%03d"),
                      name("EON 14B burst on %3d"), {"14B burst|%s"}, true));
    }
}

void addRemoteControlAndMonitoring(RowTable& t) {
    t.add(header(12301, "ID_OPEN_GLOBAL_RDS_REMOTE_MONITOR", 100,
                 "RDS remote control and monitoring"));
    t.add(page(10860, "ID_SUBLEVEL_GLOBAL_UECP", 3, 0, "UECP (Remote)", "UECP").passwordLocked());
    t.add(header(10859, "ID_OPEN_UECP", 0, "UECP (Remote)", 2));
    // The first server keeps unnumbered texts and the others get their number k. In codes the
    // number usually replaces the last letter, which keeps them within eight characters: UECPPort
    // for server 0, UECPPor2 for server 2.
    const auto server = [&t](int k, const char* plain, const char* numbered) {
        return k == 0 ? plain : t.print(numbered, k);
    };
    // One loop per setting instead of one per server, so the rows of the same setting for the
    // different servers follow each other on the page.
    for (int k = 0; k < kServers; ++k)
        t.add(boolean(enableId(k), server(k, "PARAM_UECP_Enable", "PARAM_UECP_Enable_%d"), 0,
                      server(k, "UECPEnab", "UECPEna%d"),
                      server(k, "Enable UECP", "Enable UECP %d"), {"Enable UECP|%s"}, false, 0,
                      50));
    for (int k = 0; k < kServers; ++k)
        t.add(choice(modeId(k), server(k, "PARAM_UECP_Mode", "PARAM_UECP_Mode_%d"), 0,
                     server(k, "UECPMode", "UECPMod%d"), server(k, "Mode", "Mode %d"), {"Mode|%s"},
                     kUecpModeOptions, 16, 0, 0, 50));
    // Server k's transport key reads "UCP/UDP k", as files written so far have it.
    for (int k = 0; k < kServers; ++k)
        t.add(choice(transportId(k), server(k, "PARAM_UECP_TCPUDP", "PARAM_UECP_TCPUDP_%d"), 0,
                     server(k, "UECPTCP", "UECPTCP%d"), server(k, "TCP/UDP", "UCP/UDP %d"),
                     {"TCP/UDP|%s"}, kUecpTransportOptions, 16, 0, 0, 50));
    for (int k = 0; k < kServers; ++k)
        t.add(integer(ElementKind::Dec, portId(k),
                      server(k, "PARAM_UECP_Port", "PARAM_UECP_Port_%d"), 0,
                      server(k, "UECPPort", "UECPPor%d"), server(k, "UECP Port", "UECP Port %d"),
                      {"Port|%d"}, 99999, 4001, kPortNumber, 50));
    // Where each server listens and whom it serves: loopback only unless set.
    for (int k = 0; k < kServers; ++k) {
        // Built as a local row because text() takes no default; the literal has to be in place
        // before add copies the row.
        DefinitionRow row =
            text(bindAddressId(k), server(k, "PARAM_UECP_BindAddress", "PARAM_UECP_BindAddress_%d"),
                 0, server(k, "UECPBind", "UECPBin%d"),
                 server(k, "UECP Bind address", "UECP Bind address %d"),
                 {"Listen on address|%s", "Address|%s"}, 63);
        row.defaultRef.literalText = "127.0.0.1";
        t.add(row);
    }
    for (int k = 0; k < kServers; ++k) {
        DefinitionRow row = text(
            whitelistId(k), server(k, "PARAM_UECP_Whitelist", "PARAM_UECP_Whitelist_%d"), 0,
            server(k, "UECPWhit", "UECPWhi%d"), server(k, "UECP Whitelist", "UECP Whitelist %d"),
            {"Allowed clients|%s", "Whitelist|%s"}, 1024);
        // The /32 suffix covers exactly one address, so by default the list admits the local
        // machine alone.
        row.defaultRef.literalText = "127.0.0.1/32";
        t.add(row);
    }
    t.add(header(10863, "ID_OPEN_UECP_CONNECTED", 0, "Connected?", 2));
    // The limit of ten nines does not fit in 32 bits; it is written as a double, the type
    // integer() takes for its maximum. The monitoring counters use the same limit.
    for (int k = 0; k < kServers; ++k)
        t.add(integer(ElementKind::Dec, packetCountId(k),
                      server(k, "NOSAVEPARAM_UECP_COUNT", "NOSAVEPARAM_UECP_COUNT_%d"), 0, "",
                      nullptr, {"Packets|%d"}, 9999999999.0, 0, kDisplay, 50));
    t.add(header(11483, "ID_OPEN_UECP_DRAVELL", 100, "Customer specific features"));
    // Neither loaded from nor saved to settings, and starting invisible; defineRdsPages also
    // clears its shown flag once it is defined.
    t.add(boolean(6635, "PARAM_dravell_block_access_to_slow_labeling_groups", 100, "DRAVELL",
                  "UECP block access to EWS and ECC (Dravell)", {"Block access to EWS and ECC|%s"},
                  false, kNotLoadable | kNotSaved | kVisibleOff));
    t.add(header(12493, "ID_OPEN_UECP_ADVANCED", 0, "Advanced remote control"));
    t.add(header(10861, "ID_OPEN_UECP_SPECIFIC", 3, "Specific address"));
    t.add(boolean(3840, "PARAM_UECP_Specific", 3, "UESpecOn",
                  "UECP listen on specific encoder address", {"Specific address|%s"}, false));
    // Describes one family of address filters: two functions turning an index into ids, the texts,
    // and the largest address. The members starting with first serve index 0, whose texts differ;
    // the others are print formats or, for addressIdentifier, the stem a number is appended to.
    struct Filter {
        std::int32_t (*filterId)(int);
        std::int32_t (*addressId)(int);
        const char *filterIdentifier, *addressIdentifier, *firstFilterKey, *filterKey, *filterCode,
            *firstAddressKey, *addressKey, *firstAddressCode, *addressCode, *firstLabel;
        double maximum;
    };
    // The maximum is the address width: 65535 for a 16-bit site address, 255 for an 8-bit encoder
    // address.
    const Filter filters[] = {
        {siteFilterId, siteAddressId, "PARAM_UECP_SFilter%d", "PARAM_UECP_SiteAddress",
         "UECP filter on Site Address", "UECP filter on site %d", "UESpSO%d", "UECP Site Address",
         "UECP Site Address %d", "UESpSiAd", "UESpSiA%d", "Allow traffic for site |0x%llX", 65535},
        {encoderFilterId, encoderAddressId, "PARAM_UECP_EFilter%d", "PARAM_UECP_EncoderAddress",
         "UECP filter on encoder", "UECP filter on encoder %d", "UESpEO%d", "UECP Encoder Address",
         "UECP Encoder Address %d", "UESpEnAd", "UESpEnA%d",
         "Allow traffic for Encoder Address|0x%llX", 255},
    };
    // Each family gets four pairs of a switch and an address, labelled as alternatives from the
    // second on.
    for (const Filter& f : filters)
        for (int j = 0; j < 4; ++j) {
            // The filter's identifier and code are numbered from 0, but its key is special for the
            // first: j = 0 has the code UESpSO0 and the key "UECP filter on Site Address", j = 2
            // has UESpSO2 and "UECP filter on site 2".
            t.add(boolean(f.filterId(j), t.print(f.filterIdentifier, j), 3,
                          t.print(f.filterCode, j),
                          j == 0 ? f.firstFilterKey : t.print(f.filterKey, j),
                          {j == 0 ? "Filter|%s" : "Filter (or)|%s"}, false, 0, 40));
            // Here identifier, code and key are all unnumbered for the first pair. Site address 2
            // gets PARAM_UECP_SiteAddress2, UESpSiA2 and the label "or|0x%llX".
            t.add(hex(f.addressId(j),
                      j == 0 ? f.addressIdentifier : t.print("%s%d", f.addressIdentifier, j), 3,
                      j == 0 ? f.firstAddressCode : t.print(f.addressCode, j),
                      j == 0 ? f.firstAddressKey : t.print(f.addressKey, j),
                      {j == 0 ? f.firstLabel : "or|0x%llX"}, f.maximum, 0, 0, 60));
        }
    t.add(hex(3843, "PARAM_UECP_DSN", 3, "UESpDsn", "UECP DSN", {"DSN|0x%llX"}, 4095, 0, 0, 50));
    t.add(hex(3844, "PARAM_UECP_PSN", 3, "UESpPsn", "UECP PSN", {"PSN|0x%llX"}, 4095, 0, 0, 50));
    t.add(header(10862, "ID_OPEN_UECP_ERROR", 3, "Error behavior"));
    t.add(boolean(3845, "PARAM_UECP_UseStandardRdsSettingsWhenClosed", 3, "UERevert",
                  "UECP use standard RDS settings when connection closed",
                  {"Use standard RDS settings when connection closed|%s",
                   "Standard RDS when connection closed|%s", "Standard when connection closed|%s"},
                  false));
    t.add(page(11442, "ID_SUBLEVEL_RDS_GROUPCOUNT", 3, 0, "Monitoring", "Monitor"));
    // RDS has 16 group types, each in a version A and a version B; every combination gets a
    // counter, with one heading per version.
    for (int version = 0; version < 2; ++version) {
        const char v = version == 0 ? 'A' : 'B';
        t.add(header(version == 0 ? 11443 : 11460,
                     version == 0 ? "ID_OPEN_RDS_GROUPCOUNT_A" : "ID_OPEN_RDS_GROUPCOUNT_B", 0,
                     "Monitoring", 4));
        for (int p = 0; p < 16; ++p) {
            // As in the frequency grids, p is the place on the page and g the group type shown
            // there; id and texts follow g. Type 2 of version A becomes NOSAVEPARAM_RDS_COUNT_2A
            // with the label " 2A|%d".
            const int g = counterTypeAt(p);
            t.add(integer(ElementKind::Dec, (version == 0 ? kCountAFirst : kCountBFirst) + g,
                          t.print("NOSAVEPARAM_RDS_COUNT_%d%c", g, v), 0, "", nullptr,
                          {t.print("%2d%c|%%d", g, v)}, 9999999999.0, 0, kDisplay));
        }
    }
    t.add(header(11479, "ID_OPEN_FMOUTPUT3", 0, "Control & Current output", 4));
    // A button holds no value, so it has neither code, key nor default, just the action it
    // triggers.
    t.add({.id = 11478,
           .identifier = "PARAM_RDS_RESET_COUNTERS",
           .kind = ElementKind::Button,
           .names = {"RESET COUNTERS|"},
           .level = 0,
           .action = ButtonAction::ResetRdsCounters});
}

const RowTable& table() {
    // Initialised on the first call, and by the language rules once even if several threads arrive
    // together. Nothing changes the table afterwards, so the pointers and spans taken from it stay
    // valid.
    static const RowTable rows = [] {
        RowTable t;
        // These calls fix the tree order: a heading or page is followed by what belongs to it, and
        // defineRdsPages relies on the same sequence.
        addCurrentDataAndBasics(t);
        addAdvanced(t);
        addAlternativeFrequencies(t);
        addOtherNetworks(t);
        addRemoteControlAndMonitoring(t);
        return t;
    }();
    return rows;
}

// These repeat ids written as plain numbers in the rows above. If one changes without the other,
// the row is still defined but silently loses its special treatment in defineRdsPages.
constexpr std::int32_t kPtyId = 117, kAfMethodId = 5914, kCustomerSwitchId = 6635,
                       kEonListId = 13547;

/// The other-networks entry an element belongs to, -1 for none.
int eonEntryOf(std::int32_t id) {
    // Tests the id against each field's block and returns its offset there, so every field of one
    // entry gives the same number: kEonFieldFirst[0] + 4 and kEonFieldFirst[3] + 4 both give 4.
    // This needs blocks that do not overlap.
    for (const std::int32_t first : kEonFieldFirst)
        if (id >= first && id < first + kEonEntries)
            return id - first;
    return -1;
}

bool isAltFreq(std::int32_t id) {
    return id >= kAltFreqFirst && id < kAltFreqFirst + 25;
}

} // namespace

std::span<const DefinitionRow> rdsPageRows() {
    // The first call builds the table; the span then stays valid until the program ends.
    return table().rows();
}

void defineRdsPages(DefinitionContext& context, bool useRbds) {
    DefinitionTarget& target = context.target();
    // The AF method decides which lists show until the first pass runs.
    double afMethod = 0;
    // Replaced once the list row is defined; 1 matches that row's default and the fallback used
    // when reading it.
    double eonCount = 1;
    // Goes in table order, because the flags below use values picked up from rows defined earlier
    // in this same loop.
    for (const DefinitionRow& row : rdsPageRows()) {
        if (useRbds && (row.id == kPtyId || isAltFreq(row.id))) {
            // The North American choices carry the same values and keys.
            DefinitionRow local = row;
            // The table is shared and constant, so the options are exchanged in a copy and a later
            // call without useRbds still gets the European ones.
            local.options = row.id == kPtyId ? OptionRows(kRdsPtyNorthAmericaOptions)
                                             : OptionRows(kRdsAltFreqNorthAmericaOptions);
            context.define(local);
        } else {
            context.define(row);
        }
        // Flags are set after the row is defined, and the first matching branch applies. With AF
        // method 0 the first alternative frequency is visible and the other 24 are hidden; with 2
        // the frequencies are hidden and the 15 multiple-list texts are visible. That range test
        // needs the main, same and regional id blocks to lie in this order with no foreign ids
        // between. With an EON count of 3, entries 0 to 2 are visible and entry 3 onwards is
        // hidden.
        if (row.id == kAfMethodId)
            afMethod = target.number(row.id, 0.0);
        else if (row.id == kCustomerSwitchId)
            target.setShownFlag(row.id, false); // neither shown nor visible
        else if (isAltFreq(row.id))
            target.setVisibleFlag(row.id, row.id == kAltFreqFirst && afMethod == 0);
        else if (row.id >= kMultipleMainFirst && row.id < kMultipleRegionalFirst + 5)
            target.setVisibleFlag(row.id, afMethod == 2);
        else if (row.id == kEonListId)
            eonCount = target.number(row.id, 1.0);
        else if (const int entry = eonEntryOf(row.id); entry >= 0)
            target.setVisibleFlag(row.id, entry < eonCount); // the list shows the active ones
    }
}
