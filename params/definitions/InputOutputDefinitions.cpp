/*
 * Builds the input/output and CPU pages of the parameter tree from constant row tables and a few
 * rules. The row helpers fill the tables at compile time; the builders select a file section, walk
 * a table in tree order and define its rows. Right after certain rows they read values back to set
 * visibility or other elements, so a row's place in its table is part of the logic.
 * defineInputOutput runs the sound cards, then FM, then the codec, because an FM rule reads an
 * input setting. Run-time state arrives in the defaults and through the hooks.
 */
#include "params/definitions/InputOutputDefinitions.h"

#include "dsp/SelfTest.h"
#include "engine/Framework.h"
#include "params/definitions/RowBase.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <arpa/inet.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Asks the operating system for the highest SCHED_FIFO priority; on Linux that is 99. The call
// returns -1 when it fails, which becomes 0 here. A negative result would put the maximum of the
// priority element in defineCpuAndLatency below its minimum of 0; with 0 that element just has a
// range of one value.
int InputOutputHooks::realtimePriorityMax() const {
    const int highest = sched_get_priority_max(SCHED_FIFO);
    return highest < 0 ? 0 : highest;
}

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One call per element: its id, identifier, code, key, names and user level,
// then what its kind needs, then what only some rows have (More).

using row_base::base;
using row_base::More;
using row_base::Names;

// A page has neither short code nor key, so both go in as null. Its depth is kept in style, the
// same field in which headers and switches keep a display style, so code that reads style has to
// look at the kind first. Example: the sound cards page has depth 1 and the sample rate page under
// it depth 2.
constexpr DefinitionRow page(std::int32_t id, const char* identifier, Names names,
                             std::int32_t level, std::int32_t depth, const More& more = {}) {
    DefinitionRow row =
        base(ElementKind::Page, id, identifier, nullptr, nullptr, names, level, more);
    row.style = depth;
    return row;
}

// Headers get the same null code and key as pages, and a fixed style of 1. Headers with a column
// count, such as the one above the calibration bands, are written out as full rows in the tables;
// there the style has to be set by hand or it would differ from the headers made here.
constexpr DefinitionRow header(std::int32_t id, const char* identifier, Names names,
                               std::int32_t level, const More& more = {}) {
    DefinitionRow row =
        base(ElementKind::Header, id, identifier, nullptr, nullptr, names, level, more);
    row.style = 1;
    return row;
}

/// A switch of display style `style` that starts at `value`.
constexpr DefinitionRow toggle(std::int32_t id, const char* identifier, const char* code,
                               const char* key, Names names, std::int32_t level, std::int32_t style,
                               double value, const More& more = {}) {
    DefinitionRow row = base(ElementKind::Bool, id, identifier, code, key, names, level, more);
    row.style = style;
    // The start value travels as a double, 0 or 1, in the literal member of defaultRef. For some
    // switches it is only a placeholder: the GPS lock row says 0, but defineCodecPages defines it
    // with the present lock state through defineWithDefault.
    row.defaultRef = {.literal = value};
    return row;
}

// The start value is the value of an option and not its position in the list: the sample rate
// starts at 44100, with a valueStep of 384000. Nothing here checks that the option table holds the
// start value, so both have to be changed together.
constexpr DefinitionRow choice(std::int32_t id, const char* identifier, const char* code,
                               const char* key, Names names, std::int32_t level, OptionRows options,
                               std::int32_t valueStep, double value, const More& more = {}) {
    DefinitionRow row = base(ElementKind::Enum, id, identifier, code, key, names, level, more);
    row.options = options;
    row.valueStep = valueStep;
    row.defaultRef = {.literal = value};
    return row;
}

/// An enumeration whose options the parameter set lists at run time (devices,
/// interfaces, streams) from `source`.
constexpr DefinitionRow listChoice(std::int32_t id, const char* identifier, const char* code,
                                   const char* key, Names names, std::int32_t level,
                                   OptionSource source, std::int32_t valueStep, double value,
                                   const More& more = {}) {
    // Goes through choice with an empty option table, because optionSource names the list to read
    // at run time. The start value is therefore fixed before the list is known. The device rows,
    // for example, start at -2 and carry kAllowUnlisted.
    DefinitionRow row = choice(id, identifier, code, key, names, level, {}, valueStep, value, more);
    row.optionSource = source;
    return row;
}

// A button holds no value, so it has no code, key or default. This overload is taken when the last
// argument is left out or is a More; a ButtonAction as the fifth argument selects the one below.
constexpr DefinitionRow button(std::int32_t id, const char* identifier, Names names,
                               std::int32_t level, const More& more = {}) {
    return base(ElementKind::Button, id, identifier, nullptr, nullptr, names, level, more);
}

/// A button that runs the Model's operation `action` when pressed.
constexpr DefinitionRow button(std::int32_t id, const char* identifier, Names names,
                               std::int32_t level, ButtonAction action) {
    // Calls the overload above with four arguments, so its empty More applies. A button that needs
    // an action as well as flags or a width cannot be made with either overload alone; its row has
    // to be completed after the call, as is done here with action.
    DefinitionRow row = button(id, identifier, names, level);
    row.action = action;
    return row;
}

/// A float's type code (3..7), format code, minimum, maximum, step, curve
/// exponent and display scale.
struct Range {
    // The tables fill this type by position, as type, format, minimum, maximum, step, curve,
    // scale. The order of the members must therefore stay as it is: swapping two of the doubles
    // would still compile and would quietly change the limits of the floats made with number().
    std::int32_t typeCode;
    std::int32_t formatCode;
    // Example: the main input's gain has {4, 1, 1, 40, 100, 1, 100}, which is type 4, format 1, a
    // range from 1 to 40, step 100, curve 1 and scale 100. The step may be larger than the
    // maximum, as it is here.
    double minimum, maximum, step, curve, scale;
};

// Copies the range member by member into the row. The start value is not compared with the limits,
// so whoever narrows a range has to look at it too: the minimum silence of input 2 runs from 0 to
// 120 and starts at 65. The float rows that have a displayFactor, such as the buffer sizes, are
// not made here but written out in full.
constexpr DefinitionRow number(std::int32_t id, const char* identifier, const char* code,
                               const char* key, Names names, std::int32_t level, Range r,
                               double value, const More& more = {}) {
    DefinitionRow row = base(ElementKind::Float, id, identifier, code, key, names, level, more);
    row.typeCode = r.typeCode;
    row.formatCode = r.formatCode;
    row.minimum = r.minimum;
    row.maximum = r.maximum;
    row.step = r.step;
    row.curve = r.curve;
    row.scale = r.scale;
    row.defaultRef = {.literal = value};
    return row;
}

// Sets no start text. Where one is needed, the builder passes it to defineWithDefault, as it does
// for the stream key, the destination addresses and the GPS texts. The web whitelist has a
// constant start text and is therefore written out as a full row.
constexpr DefinitionRow text(std::int32_t id, const char* identifier, const char* code,
                             const char* key, Names names, std::int32_t level,
                             std::int32_t maxLength, const More& more = {}) {
    DefinitionRow row = base(ElementKind::String, id, identifier, code, key, names, level, more);
    row.maxLength = maxLength;
    return row;
}

/// An integer (Int) or a four-digit decimal (Dec) from `minimum` to `maximum`
/// with slider full scale `step`.
constexpr DefinitionRow whole(ElementKind kind, std::int32_t id, const char* identifier,
                              const char* code, const char* key, Names names, std::int32_t level,
                              double minimum, double maximum, double step, double value,
                              const More& more) {
    // Int and Dec rows differ in nothing but their kind, so integer() and decimal() share this
    // body. The step is a slider scale and not a limit: the block size runs from 160 to 48000 with
    // a step of 64000, and the limits alone decide which values are in range.
    DefinitionRow row = base(kind, id, identifier, code, key, names, level, more);
    row.minimum = minimum;
    row.maximum = maximum;
    row.step = step;
    row.defaultRef = {.literal = value};
    return row;
}

// Fixes the kind to Int. The empty More is a default here and not in whole(), so a table row can
// leave it out while whole() is still called with all its arguments.
constexpr DefinitionRow integer(std::int32_t id, const char* identifier, const char* code,
                                const char* key, Names names, std::int32_t level, double minimum,
                                double maximum, double step, double value, const More& more = {}) {
    return whole(ElementKind::Int, id, identifier, code, key, names, level, minimum, maximum, step,
                 value, more);
}

// Fixes the kind to Dec. The port numbers are made this way, for example from 1 to 65535 with a
// step of 99999. Choosing between this and integer() changes the element's kind and leaves limits
// and start value alone.
constexpr DefinitionRow decimal(std::int32_t id, const char* identifier, const char* code,
                                const char* key, Names names, std::int32_t level, double minimum,
                                double maximum, double step, double value, const More& more = {}) {
    return whole(ElementKind::Dec, id, identifier, code, key, names, level, minimum, maximum, step,
                 value, more);
}

// Rows, in tree order, stretch by stretch. The builder code below selects the
// sections, runs the loops and applies the rules that depend on values read
// back while the tree is built.

// Every element of the group is in the input/output category but the web
// interface page's: its page, header and small-button switch have a category
// of their own, and the server settings the one only the main window edits.
constexpr std::uint16_t kWebPageCategory = 256;

// Web interface page and the I/O page (section "Lumivox Configuration").
constexpr DefinitionRow kWebAndIoRows[] = {
    page(10184, "ID_SUBLEVEL_GLOBAL_WEB", {"Web interface"}, 0, 1)
        .passwordLocked()
        .inCategory(kWebPageCategory),
    header(10051, "ID_OPEN_WEB", {"Web interface"}, 0, {.flags = kMainViewOnly})
        .inCategory(kWebPageCategory),
    toggle(524, "PARAM_WebserverEnable", "WebEnab", "Enable web interface",
           {"Enable web interface|%s"}, 0, 1, 0, {.flags = kMainViewEditOnly})
        .inCategory(kMainWindowEditCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(webEnabled)),
    decimal(525, "PARAM_WebserverPort", "WebPort", "Port", {"Port|%d"}, 0, 1, 65535, 99999, 8080,
            {.flags = kMainViewEditOnly | kPortNumber | kStoredState1})
        .inCategory(kMainWindowEditCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(webPort)),
    DefinitionRow{.id = 4121,
                  .identifier = "PARAM_WebServer_Whitelist",
                  .kind = ElementKind::String,
                  .shortCode = "WebWhite",
                  .key = "Whitelist",
                  .names = {"Whitelist|%s"},
                  .level = 0,
                  .flags = kMainViewEditOnly | kStoredState1,
                  .maxLength = 1024,
                  .defaultRef = {.literalText = "127.0.0.1/32"}}
        .inCategory(kMainWindowEditCategory),
    toggle(10170, "PARAM_web_interface_small_buttons", "WebSmall", "Small buttons",
           {"Small buttons|%s"}, 2, 0, 0)
        .inCategory(kWebPageCategory),
    page(11294, "ID_SUBLEVEL_IO", {"I/O"}, 0, 0),
    header(11393, "OUTPUT_FM_RDS_BOTH_2", {"RDS"}, 0),
};

// Sound-card overview, sample rate and main input (section "Soundcard - Input").
constexpr DefinitionRow kSoundcardInputRows[] = {
    header(14158, "ID_OPEN_SC_MANAGEMENT", {"Miscellaneous"}, 100),
    page(10185, "ID_SUBLEVEL_SOUNDCARDS", {"Sound cards"}, 0, 1).passwordLocked(),
    header(12016, "ID_OPEN_SOUNDCARDS_INPUT_AND_OUTPUT", {"I/O"}, 100),
    header(12343, "ID_OPEN_SOUNDCARDS", {"Sound cards"}, 100),
    header(12344, "ID_OPEN_SOUNDCARDS_ASIO", {"ASIO"}, 100),
    header(10286, "ID_OPEN_SC_INPUTS", {"Inputs"}, 0),
    header(10299, "ID_OPEN_SC_DISPLAY_SYNC", {"Display synchronization"}, 0).passwordLocked(),
    choice(526, "PARAM_DISPLAY_SYNC", "ScSync", "Synchronize display with",
           {"Synchronize display with|%s"}, 0, kDisplaySyncOptions, 10, 1, {.flags = kStoredState1})
        .passwordLocked()
        .boundTo(LUMIVOX_INSTANCE_FIELD(displaySync)),
    header(10440, "ID_SOUND_CARDS_RESTART", {"Restart sound cards"}, 0),
    button(10439, "PARAM_SOUND_CARDS_RESTART", {"Restart sound cards|"}, 0),
    header(10287, "ID_OPEN_SC_OUTPUTS", {"Outputs"}, 0),
    page(10186, "ID_SUBLEVEL_SOUNDCARDS_GENERIC", {"Sample rate"}, 0, 2).passwordLocked(),
    header(10164, "ID_OPEN_SCFREQ", {"General"}, 0),
    choice(500, "PARAM_INPUT_SampleRate", "ScInSamp", "Sample rate", {"Sample rate|%s"}, 0,
           kInputSampleRateOptions, 384000, 44100)
        .boundTo(LUMIVOX_INSTANCE_FIELD(soundCardSampleRate)),
    page(10188, "ID_SUBLEVEL_SOUNDCARDS_INPUT", {"Input"}, 0, 2).passwordLocked(),
    header(11804, "ID_OPEN_INPUTSOUNDCARD_DEVICE_TOP", {"Input"}, 100),
    header(10053, "ID_OPEN_INPUTSOUNDCARD", {"Input"}, 0),
    {.id = 9051,
     .identifier = "NOSAVEPARAM_INPUT1_Device",
     .kind = ElementKind::Enum,
     .shortCode = "ScInDevi",
     .key = "Device ID",
     .names = {"Main input|%s"},
     .level = 0,
     .flags = kAllowUnlisted | kStoredState1,
     .valueStep = 64,
     .defaultRef = {.literal = -2},
     .optionSource = OptionSource::InputDevices,
     .popupLink = 14465}, // PARAM_WARNING_LIVEWIRE_48KHZ
    header(14087, "ID_OPEN_INPUT_PA_BLOCKSIZE",
           {"Sound card driver issues workaround, use only if you get constant glitches"}, 100),
    header(14196, "ID_OPEN_INPUT_MORE0", {"Input sound card"}, 100),
    header(14156, "ID_OPEN_INPUT_MORE", {"More input sound card settings"}, 100),
    header(14199, "ID_OPEN_INPUT_LEVELS", {"Levels"}, 100),
    header(14084, "ID_OPEN_INPUT_TILT", {"Tilt correction"}, 100),
    choice(8049, "PARAM_INPUT1_Overrule_default_blocksize", "ScInOvBO", "Overrule block size",
           {"Overrule I/O block size|%s"}, 4, kBlockSizeOverrideOptions, 64, 0,
           {.flags = kVisibleFollowsAvailability, .width = 50}),
    integer(8050, "PARAM_INPUT1_Blocksize_samples", "ScInOvBS", "Block size",
            {"Block size (@44/48)|%d", "Block size|%d"}, 4, 160, 48000, 64000, 1024,
            {.flags = kVisibleFollowsAvailability, .width = 50}),
    {.id = 10281,
     .identifier = "ID_Sc_Input",
     .kind = ElementKind::Meter,
     .names = {"Buffer usage|%.1f %%"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .meter = {.source = MeterSource::InputBuffer, .colourScheme = -1, .textMode = 2}},
    choice(516, "PARAM_AsioInput1_1", "ScInAs1", "Use as channel 1", {"Left channel|%s"}, 0,
           kInputDeviceChannelOptions, 1024, 2),
    choice(517, "PARAM_AsioInput1_2", "ScInAs2", "Use as channel 2", {"Right channel|%s"}, 0,
           kInputDeviceChannelOptions, 1024, 2),
    header(11032, "ID_OPEN_INPUTSOUNDCARD_LIVEWIRE", {"AES67"}, 0),
    decimal(6700, "PARAM_Input1_LiveWire_SubIP", "LWI1SubR", "AES67 Subrange", {"Subrange|%d"}, 0,
            0, 999, 999, 192, {.flags = kStoredState1 | kVisibleFollowsAvailability}),
    listChoice(6701, "PARAM_Input1_LiveWIre_NIC", "LWI1Nic", "AES67 NIC", {"NIC|%s"}, 0,
               OptionSource::NetworkInterfaces, 1024, 0,
               {.flags = kAllowUnlisted | kVisibleFollowsAvailability}),
    header(14430, "ID_OPEN_AES67_DISCOVERY_SETTINGS", {"AES67 discovery"}, 100),
    toggle(8297, "PARAM_Input1_Livewire_Discovery_Enabled", "LWI1DisL",
           "Discover Livewire devices on the network", {"Enable Livewire discovery|%s"}, 0, 0, 1,
           {.width = 50}),
    toggle(8298, "PARAM_Input1_Dante_Discovery_Enabled", "LWI1DisD",
           "Discover Dante devices on the network", {"Enable Dante discovery|%s"}, 0, 0, 0,
           {.width = 50}),
    toggle(8299, "PARAM_Input1_Ravenna_Discovery_Enabled", "LWI1DisR",
           "Discover Ravenna devices on the network", {"Enable Ravenna discovery|%s"}, 0, 0, 1,
           {.width = 50}),
    listChoice(8202, "PARAM_Input1_LiveWire_LiveWireDevices", "LWI1Dev", "AES67 Device",
               {"Device|%s"}, 0, OptionSource::Aes67Streams, 32768, 0,
               {.flags = kAllowUnlisted, .width = 50}),
    decimal(4013, "PARAM_Input1_LiveWire_Port", "LWI1Port", "AES67 Port", {"Channel|%d"}, 0, 0,
            99999, 99999, 5001,
            {.flags = kStoredState1 | kVisibleFollowsAvailability, .width = 50}),
    {.id = 6698,
     .identifier = "PARAM_Input1_LiveWire_MaxDelay",
     .kind = ElementKind::Float,
     .shortCode = "LW1MDel",
     .key = "AES67 Max jitter",
     .names = {"Maximum jitter|%.1f ms"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .typeCode = 3,
     .formatCode = 4,
     .minimum = 0.001,
     .maximum = 1,
     .step = 10,
     .curve = 1,
     .scale = 1,
     .defaultRef = {.literal = 0.1},
     .displayFactor = 1000,
     .width = 50},
    header(10441, "ID_OPEN_INPUTSOUNDCARD_GAIN", {"Low input level correction"}, 0),
    number(542, "PARAM_INPUT1_Gain", "ScInGain", "Gain", {"Gain|%+.1f dB"}, 0,
           {4, 1, 1, 40, 100, 1, 100}, 1, {.width = 60}),
    number(2829, "PARAM_INPUT1_Gain_Balance", "ScInGaiB", "Balance", {"Balance|%+.2f dB"}, 0,
           {4, 2, 0.71, 1.41, 100, 1, 100}, 1, {.width = 40}),
    choice(5306, "PARAM_TRIPLEAUDIO_select_different_channels", "TripleCh", "Channel selection",
           {"Channel selection|%s"}, 0, kInputChannelSelectionOptions, 1024, 0),
    header(10166, "ID_OPEN_SCFM_SYNC", {"Synchronize input to output sound cards"}, 0,
           {.condition = RowCondition::NotHvd}),
    choice(533, "PARAM_sample_rate_follow_enabled", "ScFmFoOn", "Synchronize to output enabled",
           {"Synchronize to output|%s", "Sync output|%s"}, 0, kSampleRateFollowOptions, 64, 0,
           {.condition = RowCondition::NotHvd, .width = 50}),
    header(13288, "ID_ADVANCED_SYNC_INPUT_TO_OUTPUTS", {"Advanced synchronisation settings"}, 100),
    number(534, "PARAM_sample_rate_follow_speed", "ScFmFoSp",
           "Synchronize to output - Relative adjustment", {"Relative adjust|%.2f %%"}, 2,
           {3, 2, 0, 1, 1, 1, 100}, 0.005, {.width = 50}),
    {.id = 10406,
     .identifier = "PARAM_resample_view",
     .kind = ElementKind::Resample,
     .names = {"|"},
     .level = 0,
     .width = 50},
    integer(537, "PARAM_sample_rate_follow_resample_quality", "ScFmFoQu",
            "Synchronize to output - Quality", {"Resampling quality|%d"}, 3, 4, 32, 256, 16,
            {.width = 50}),
    header(10168, "ID_OPEN_INPUTSOUNDCARDTILT", {"Input tilt"}, 1),
    toggle(457, "PARAM_inputtilt_on", "ScInTiEn", "Tilt correction - Enabled",
           {"Tilt correction enabled|%s"}, 1, 0, 0)
        .boundTo(LUMIVOX_INSTANCE_FIELD(inputTiltOn)),
    {
        .id = 458,
        .identifier = "PARAM_inputtilt_rc",
        .kind = ElementKind::Float,
        .shortCode = "ScInRc",
        .key = "Tilt correction - RC",
        .names = {"Lows tilt correction (RC)|%s"},
        .level = 1,
        .flags = kStoredState1 | kWidth50AboveLevel3,
        .typeCode = 7,
        .formatCode = 6,
        .minimum = -5,
        .maximum = 5,
        .step = 50,
        .curve = 1,
        .scale = 1,
        .defaultRef = {.literal = 5},
    },
    toggle(2864, "PARAM_inputtilt_rc2_link_to_rc", "ScInRcCp",
           "Tilt correction - Use RC value for RC2",
           {"Second tilt correction different from first|%s", "RC2 different from RC|%s",
            "RC2 != RC|%s"},
           4, 0, 1, {.width = 50}),
    number(459, "PARAM_inputtilt_rc2", "ScInRc2", "Tilt correction - RC 2",
           {"Override second lows tilt correction stage|%s"}, 4, {7, 6, -5, 5, 50, 1, 1}, 5,
           {.flags = kStoredState1, .width = 50}),
    number(460, "PARAM_inputtilt_fadespeed", "ScInFade", "Tilt correction - Fade speed",
           {"Fade speed|%.0f%%"}, 4, {3, 0, 0, 1, 10, 1, 100}, 0.5,
           {.flags = kStoredState1 | kVisibleFollowsAvailability, .width = 50}),
    header(10169, "ID_OPEN_INPUTSOUNDCARDTILT2", {"Input & detilted input"}, 0),
    {.id = 10389,
     .identifier = "INPUT_WAVE2",
     .kind = ElementKind::Wave,
     .shortCode = "ScInTilt",
     .key = "Tilt correction - waveform display",
     .names = {"|"},
     .level = 0,
     .flags = kVisibleFollowsAvailability | kNotSaved,
     .defaultRef = {.literal = 0.2},
     .width = 50,
     .height = 300},
    {.id = 10390,
     .identifier = "INPUT_WAVE_DETILTED",
     .kind = ElementKind::Wave,
     .shortCode = "",
     .key = "",
     .names = {"|"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .defaultRef = {.literal = 0.2},
     .width = 50,
     .height = 300},
};

// The Input #2 page and its header (not in HVD mode).
constexpr DefinitionRow kInput2PageRows[] = {
    page(10189, "ID_SUBLEVEL_SOUNDCARDS_SCAINPUT", {"Input #2"}, 0, 2,
         {.condition = RowCondition::NotHvd})
        .passwordLocked(),
    header(10054, "ID_OPEN_SCA", {"Input #2"}, 0, {.condition = RowCondition::NotHvd}),
};

// Input #2 (section "Soundcard - Input 2", not in HVD mode).
constexpr DefinitionRow kInput2Rows[] = {
    toggle(518, "PARAM_INPUT2_Enabled", "ScI2Enab", "Enabled", {"Input 2|%s"}, 0, 1, 0,
           {.condition = RowCondition::NotHvd}),
    listChoice(9052, "NOSAVEPARAM_INPUT2_Device", "ScI2Devi", "Device ID", {"Input 2|%s"}, 0,
               OptionSource::Input2Devices, 64, -2,
               {.flags = kAllowUnlisted | kStoredState1, .condition = RowCondition::NotHvd}),
    {.id = 10282,
     .identifier = "ID_Sc_Input2",
     .kind = ElementKind::Meter,
     .names = {"Buffer usage|%.1f %%"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .condition = RowCondition::NotHvd,
     .meter = {.source = MeterSource::Input2Buffer, .colourScheme = -1, .textMode = 3}},
    // Input 2's device channels, as the main input's: the route reads them
    // from a multi-channel sound card.
    choice(12494, "PARAM_AsioInput2_1", "ScI2As1", "Use as channel 1", {"Left channel|%s"}, 0,
           kInputDeviceChannelOptions, 1024, 0, {.condition = RowCondition::NotHvd}),
    choice(12495, "PARAM_AsioInput2_2", "ScI2As2", "Use as channel 2", {"Right channel|%s"}, 0,
           kInputDeviceChannelOptions, 1024, 1, {.condition = RowCondition::NotHvd}),
    header(10638, "ID_OPEN_SCA_NONSCA", {"Input #2 usage"}, 0, {.condition = RowCondition::NotHvd}),
    toggle(5893, "PARAM_INPUT2_MODE_RIVU", "ScI2RIVU", "Use secondary input for The RIVU",
           {"Use for The RIVU|%s", "The RIVU|%s"}, 100, 0, 0, {.condition = RowCondition::NotHvd}),
    {.id = 3837,
     .identifier = "PARAM_INPUT2_ExternalRDS",
     .kind = ElementKind::Bool,
     .shortCode = "ScI2ERDS",
     .key = "Use SCA Input as external RDS input",
     .names = {"Use SCA Input as external RDS input|%s", "External RDS input|%s",
               "External RDS|%s"},
     .level = 100,
     .condition = RowCondition::NotHvd,
     .style = 0,
     .defaultRef = {.literal = 0},
     .keyName = "Use secondary input for external RDS input"},
    {.id = 2746,
     .identifier = "PARAM_INPUT2_AddToInput1",
     .kind = ElementKind::Bool,
     .shortCode = "ScI2Add1",
     .key = "Add to normal Input",
     .names = {"No SCA, add this sound card input to normal Input|%s",
               "Add this sound card input to normal Input|%s"},
     .level = 100,
     .condition = RowCondition::NotHvd,
     .style = 0,
     .defaultRef = {.literal = 0},
     .keyName = "Use secondary input as backup"},
    toggle(3946, "PARAM_INPUT2_AddToInput1_AsBackup", "ScI2AdBK", "Add to normal Input - Backup",
           {"Use as Backup Input|%s", "Backup Input|%s"}, 100, 0, 0,
           {.condition = RowCondition::NotHvd}),
    choice(8406, "PARAM_INPUT2_Mode", nullptr, "Input 2 Mode", {"Use for|%s"}, 0,
           kInput2ModeOptions, 128, 2,
           {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    number(
        3947, "PARAM_INPUT2_AddToInput1_AsBackup_Level", "ScI2AdBL",
        "Add to normal Input - Backup - Threshold level", {"Threshold level|%+.1f dB (%.1f%%)"}, 0,
        {4, 1, 0, 1, 1, 1, 100}, 0.25,
        {.flags = kStoredState1 | kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    number(
        3948, "PARAM_INPUT2_AddToInput1_AsBackup_Time", "ScI2AdBT",
        "Add to normal Input - Backup - Threshold time",
        {"Minimum silence|%.1f sec", "Silence|%.1f sec"}, 0, {3, 1, 0, 120, 600, 1, 1}, 65,
        {.flags = kStoredState1 | kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    header(11011, "ID_OPEN_INPUTSOUNDCARD_GAIN2", {"Low input level correction"}, 0,
           {.condition = RowCondition::NotHvd}),
    number(3996, "PARAM_INPUT2_Gain", "ScInGai2", "Gain", {"Gain|%+.2f dB"}, 0,
           {4, 2, 1, 40, 100, 1, 100}, 1, {.condition = RowCondition::NotHvd}),
    header(13337, "ID_OPEN_SCFM2_SYNC", {"Synchronize input 2 to output sound cards"}, 0,
           {.condition = RowCondition::NotHvd}),
    choice(8186, "PARAM_input2_sample_rate_follow_enabled", "ScFmF2On",
           "Synchronize to output enabled", {"Synchronize to output|%s", "Sync output|%s"}, 0,
           kSampleRateFollowOptions, 64, 0, {.condition = RowCondition::NotHvd, .width = 50}),
    header(13338, "ID_INPUT2_ADVANCED_SYNC_INPUT_TO_OUTPUTS", {"Advanced synchronisation settings"},
           100, {.condition = RowCondition::NotHvd}),
    number(8187, "PARAM_input2_sample_rate_follow_speed", "ScFmF2Sp",
           "Synchronize to output - Relative adjustment", {"Relative adjust|%.2f %%"}, 2,
           {3, 2, 0, 1, 1, 1, 100}, 0.005, {.condition = RowCondition::NotHvd, .width = 50}),
    {.id = 13339,
     .identifier = "PARAM_input2_resample_view",
     .kind = ElementKind::Resample,
     .names = {"|"},
     .level = 0,
     .condition = RowCondition::NotHvd,
     .width = 50},
    integer(8188, "PARAM_input2_sample_rate_follow_resample_quality", "ScFmF2Qu",
            "Synchronize to output - Quality", {"Resampling quality|%d"}, 3, 4, 32, 256, 16,
            {.condition = RowCondition::NotHvd, .width = 50}),
    header(11012, "ID_OPEN_INPUTSOUNDCARDTILT_2", {"Input 2 tilt"}, 1,
           {.condition = RowCondition::NotHvd}),
    toggle(3997, "PARAM_inputtilt2_on", "ScI2TiEn", "Tilt correction - Enabled",
           {"Correction enabled|%s"}, 1, 0, 0, {.condition = RowCondition::NotHvd})
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.secondInputTilt)),
    number(3998, "PARAM_inputtilt2_rc", "ScI2Rc", "Tilt correction - RC", {"RC|%s"}, 1,
           {7, 6, -5, 5, 50, 1, 1}, 5, {.flags = kStoredState1, .condition = RowCondition::NotHvd}),
    header(11013, "ID_OPEN_INPUT2SOUNDCARDTILT2", {"Input & detilted input"}, 0,
           {.condition = RowCondition::NotHvd}),
    {.id = 11014,
     .identifier = "INPUT2_WAVE2",
     .kind = ElementKind::Wave,
     .shortCode = "ScI2Tilt",
     .key = "Tilt correction - waveform display",
     .names = {"|"},
     .level = 0,
     .flags = kVisibleFollowsAvailability | kNotSaved,
     .condition = RowCondition::NotHvd,
     .defaultRef = {.literal = 0.2},
     .width = 50,
     .height = 300},
    {.id = 11015,
     .identifier = "INPUT2_WAVE_DETILTED",
     .kind = ElementKind::Wave,
     .shortCode = "",
     .key = "",
     .names = {"|"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .condition = RowCondition::NotHvd,
     .defaultRef = {.literal = 0.2},
     .width = 50,
     .height = 300},
};

// Normal output (section "Soundcard - Normal output", not in HVD mode).
constexpr DefinitionRow kNormalOutputRows[] = {
    page(10190, "ID_SUBLEVEL_SOUNDCARDS_NORMAL", {"Normal Output", "Normal Out"}, 0, 2,
         {.condition = RowCondition::NotHvd})
        .passwordLocked(),
    header(10055, "ID_OPEN_NORMALSOUNDCARD", {"Normal"}, 0, {.condition = RowCondition::NotHvd}),
    toggle(508, "PARAM_NORMALOUTPUT_Enabled", "ScNoEnab", "Enabled",
           {"Normal output|%s", "Normal out|%s"}, 0, 1, 1, {.condition = RowCondition::NotHvd}),
    listChoice(9049, "NOSAVEPARAM_NORMALOUTPUT_Device", "ScNoDevi", "Device ID",
               {"Web/HD output|%s"}, 0, OptionSource::NormalOutputDevices, 64, -2,
               {.flags = kAllowUnlisted | kStoredState1, .condition = RowCondition::NotHvd}),
    header(14088, "ID_OPEN_NORMAL_OUTPUT_PA_BLOCKSIZE",
           {"Sound card driver issues workaround, use only if you get constant glitches"}, 100,
           {.condition = RowCondition::NotHvd}),
    header(14157, "ID_OPEN_NORMAL_OUTPUT_MORE", {"More Normal Output settings"}, 100,
           {.condition = RowCondition::NotHvd}),
    choice(8053, "PARAM_NORMALOUTPUT_Overrule_default_blocksize", "ScNoOvBO", "Overrule block size",
           {"Overrule I/O block size|%s"}, 4, kBlockSizeOverrideOptions, 64, 0,
           {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd, .width = 50}),
    integer(8054, "PARAM_NORMALOUTPUT_Blocksize_samples", "ScNoOvBS", "Block size",
            {"Block size (@44/48)|%d", "Block size|%d"}, 4, 160, 48000, 64000, 1024,
            {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd, .width = 50}),
    {.id = 10646,
     .identifier = "NOSAVEPARAM_DSO_SeparateProcessing",
     .kind = ElementKind::DisplayText,
     .names = {"Separate processing paths active for FM and non-FM|"},
     .level = 100,
     .flags = kVisibleFollowsAvailability,
     .condition = RowCondition::NotHvd,
     .maxLength = 0},
    choice(523, "PARAM_DSO_WinampOutput", "ScFmWina", "Signal selection",
           {"Signal selection|%s", "Normal/Stream signal|%s"}, 0, kNormalOutputSignalOptions, 10, 6,
           {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    number(509, "PARAM_NORMALOUTPUT_Volume", "ScNoVol", "Volume", {"Volume|%+.2f dB (%.1f%%)"}, 0,
           {4, 2, 0, 1, 1, 1, 100}, 1, {.condition = RowCondition::NotHvd}),
    {.id = 510,
     .identifier = "PARAM_NORMALOUTPUT_BufferSize",
     .kind = ElementKind::Float,
     .shortCode = "ScNoBuff",
     .key = "Buffer size",
     .names = {"Buffer size / Diversity Delay|%.1f ms", "Buffer size / Diversity|%.1f ms",
               "Buffer size|%.1f ms"},
     .level = 0,
     .flags = kFineSteps,
     .condition = RowCondition::NotHvd,
     .typeCode = 3,
     .formatCode = 4,
     .minimum = 0,
     .maximum = 12.5,
     .step = 100,
     .curve = 1,
     .scale = 1,
     .defaultRef = {.literal = 1},
     .displayFactor = 1000},
    {.id = 10283,
     .identifier = "ID_Sc_Normal",
     .kind = ElementKind::Meter,
     .names = {"Buffer usage|%.1f %%"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .condition = RowCondition::NotHvd,
     .meter = {.source = MeterSource::NormalOutputBuffer, .colourScheme = -1, .textMode = 4}},
    choice(511, "PARAM_AsioNormOut1", "ScNoAs1", "Use as channel 1",
           {"Send left channel audio to channel|%s"}, 0, kOutputDeviceChannelOptions, 1024, 2,
           {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    choice(512, "PARAM_AsioNormOut2", "ScNoAs2", "Use as channel 2",
           {"Send right channel audio to channel|%s"}, 0, kOutputDeviceChannelOptions, 1024, 2,
           {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    header(10852, "ID_OPEN_NORMALSOUNDCARD_RESTART", {"Restart on buffer issues"}, 1,
           {.condition = RowCondition::NotHvd}),
    toggle(3796, "PARAM_NORMALOUTPUT_AutoRestart", "ScNoAuto", "Auto-restart",
           {"Auto-restart on buffer issues|%s", "Restart|%s"}, 1, 0, 0,
           {.condition = RowCondition::NotHvd}),
    number(3797, "PARAM_NORMALOUTPUT_AutoRestart_Below", "ScNoAuBe", "Auto-restart if below",
           {"Restart if buffer filling gets below|%.0f%%", "Restart below|%.0f%%", "Below|%.0f%%"},
           1, {3, 0, 0, 0.75, 10, 1, 100}, 0,
           {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    number(3798, "PARAM_NORMALOUTPUT_AutoRestart_Above", "ScNoAuAb", "Auto-restart if above",
           {"Restart if buffer filling gets above|%.0f%%", "Restart above|%.0f%%", "Above|%.0f%%"},
           1, {3, 0, 1.25, 2, 10, 1, 100}, 2,
           {.flags = kVisibleFollowsAvailability, .condition = RowCondition::NotHvd}),
    header(10854, "ID_OPEN_SCFM_SYNC2_NORMAL", {"Synchronize normal output to FM output"}, 1,
           {.condition = RowCondition::NotHvd}),
    {.id = 3803,
     .identifier = "PARAM_sample_rate_follow_enabled2_NORMAL",
     .kind = ElementKind::Enum,
     .shortCode = "ScFmFoN2",
     .key = "FM transmitter synchronization enabled",
     .names = {"Synchronize to FM or input|%s", "Sync|%s"},
     .level = 0,
     .condition = RowCondition::NotHvd,
     .options = kSampleRateFollowOptions,
     .valueStep = 64,
     .defaultRef = {.literal = 0},
     .keyName = "Synchronize to FM output"},
    header(13287, "ID_ADVANCED_SYNC_NO_TO_OTHER_IO", {"Advanced synchronisation settings"}, 100,
           {.condition = RowCondition::NotHvd}),
    number(3804, "PARAM_sample_rate_follow_speed_NORMAL", "ScFmFoSN",
           "Synchronize via FM sample rate - Relative adjustment", {"Relative adjust|%.2f %%"}, 3,
           {3, 2, 0, 1, 1, 1, 100}, 0.005, {.condition = RowCondition::NotHvd}),
    number(3805, "PARAM_sample_rate_follow_maxchange_NORMAL", "ScFmFoMN",
           "Synchronize via FM sample rate - Maximum sample rate change",
           {"Max dynamic adjustment|%.2f %%", "Max dyn adjust|%.2f %%", "Max dynamic|%.2f %%"}, 3,
           {3, 2, 0, 1, 1, 1, 100}, 0.01, {.condition = RowCondition::NotHvd, .width = 50}),
    number(4123, "PARAM_sample_rate_follow_maxchange_NORMAL_CONST", "ScFmFMNC",
           "Synchronize via FM sample rate - Maximum const sample rate change",
           {"Max const adjustment|%.2f %%", "Max const adjust|%.2f %%", "Max const|%.2f %%"}, 3,
           {3, 2, 0, 1, 1, 1, 100}, 0.001, {.condition = RowCondition::NotHvd, .width = 50}),
    number(3806, "PARAM_sample_rate_follow_turbo_NORMAL", "ScFmFoTN",
           "Synchronize via FM sample rate - Turbo",
           {"Turbo (when opening device)|%.2f %%", "When opening device|%.2f %%", "Turbo|%.2f %%"},
           3, {3, 2, 0, 1, 1, 1, 100}, 0.1, {.condition = RowCondition::NotHvd, .width = 50}),
    {.id = 3807,
     .identifier = "PARAM_resample_view_NORMAL",
     .kind = ElementKind::Resample,
     .names = {"|"},
     .level = 3,
     .condition = RowCondition::NotHvd,
     .width = 50},
    integer(3808, "PARAM_sample_rate_follow_resample_quality_NORMAL", "ScFmFoQN",
            "Synchronize via FM sample rate - Quality", {"Resampling quality|%d"}, 3, 4, 32, 256, 6,
            {.condition = RowCondition::NotHvd}),
    number(3809, "PARAM_sample_rate_follow_extraoffset_NORMAL", "ScFmFoXN",
           "Synchronize via FM sample rate - Extra delay",
           {"Extra delay (added to buffer size)|%.3f sec", "Extra delay|%.3f sec"}, 1,
           {3, 3, -1, 1, 60, 1, 1}, 0, {.condition = RowCondition::NotHvd}),
};

// FM output sound card (section "Direct soundcard access").
constexpr DefinitionRow kFmOutputRows[] = {
    page(10191, "ID_SUBLEVEL_SOUNDCARDS_FM", {"FM Output", "FM Out"}, 0, 2).passwordLocked(),
    header(10165, "ID_OPEN_SCFM", {"FM"}, 0),
    toggle(152, "PARAM_DSO_Enabled", "ScFmEnab", "Enabled", {"FM output|%s", "FM out|%s"}, 0, 1, 1),
    listChoice(9048, "NOSAVEPARAM_DSO_Device", "ScFmDevi", "Device ID", {"FM output|%s"}, 0,
               OptionSource::OutputDevices, 64, -2, {.flags = kAllowUnlisted | kStoredState1}),
    header(14153, "ID_OPEN_OUTPUT_FM_MORE", {"More FM output settings"}, 100),
    header(14154, "ID_OPEN_OUTPUT_FM_CALIBRATION", {"FM output calibration"}, 100),
    header(14155, "ID_OPEN_OUTPUT_FM_LEVELS", {"FM sound card output levels"}, 100),
    header(14089, "ID_OPEN_OUTPUT_FM_PA_BLOCKSIZE",
           {"Sound card driver issues workaround, use only if you get constant glitches"}, 100),
    choice(8051, "PARAM_DSO_Overrule_default_blocksize", "ScFmOvBO", "Overrule block size",
           {"Overrule I/O block size|%s"}, 4, kBlockSizeOverrideOptions, 64, 0,
           {.flags = kVisibleFollowsAvailability, .width = 50}),
    integer(8052, "PARAM_DSO_Blocksize_samples", "ScFmOvBS", "Block size",
            {"Block size (@44/48)|%d", "Block size|%d"}, 4, 160, 48000, 64000, 1024,
            {.flags = kVisibleFollowsAvailability, .width = 50}),
    number(153, "PARAM_DSO_Volume", "ScFmVol", "Volume",
           {"Composite output level|%+.2f dB (%.1f%%)"}, 0, {4, 2, 0.03125, 1, 10, 1, 100}, 0.707,
           {.flags = kStoredState1 | kFineSteps}),
    toggle(2866, "PARAM_DSO_Volume2_Separate", "ScFmVo2E", "Volume separate setting for channel 2",
           {"Separate channel 2|%s", "Separate ch 2|%s", "Separate|%s"}, 2, 0, 0, {.width = 40}),
    number(2867, "PARAM_DSO_Volume2", "ScFmVol2", "Volume channel 2",
           {"Separate second channel output level|%+.2f dB (%.1f%%)",
            "Comp out 2|%+.2f dB (%.1f%%)", "Out 2|%+.2f dB (%.1f%%)"},
           2, {4, 2, 0, 1, 10, 1, 100}, 0.707, {.flags = kStoredState1, .width = 60}),
    {.id = 154,
     .identifier = "PARAM_DSO_BufferSize",
     .kind = ElementKind::Float,
     .shortCode = "ScFmBuff",
     .key = "Buffer size",
     .names = {"Buffer size|%.1f ms"},
     .level = 0,
     .flags = kFineSteps,
     .typeCode = 3,
     .formatCode = 4,
     .minimum = 0,
     .maximum = 12.5,
     .step = 100,
     .defaultRef = {.literal = 1},
     .displayFactor = 1000},
    {.id = 10284,
     .identifier = "ID_Sc_Fm",
     .kind = ElementKind::Meter,
     .names = {"Buffer usage|%.1f %%"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .meter = {.source = MeterSource::FmOutputBuffer, .colourScheme = -1, .textMode = 0}},
    header(10171, "ID_OPEN_FMSOUNDCARDTILT2", {"Test signals"}, 0),
    toggle(10174, "PARAM_fmoutputtilt_tone_on", "", "",
           {"Generate test tone|%s", "Test tone|%s", "Test tn|%s"}, 0, 1, 0,
           {.flags = kVisibleFollowsAvailability | kNotSaved, .width = 50})
        .boundTo(LUMIVOX_INSTANCE_FIELD(testToneOn)),
    choice(10175, "PARAM_fmoutputtilt_tone_square", "", "", {"Test tone|%s"}, 0, kTestToneOptions,
           64, 0, {.flags = kVisibleOff | kNotSaved, .width = 50})
        .boundTo(LUMIVOX_INSTANCE_FIELD(testToneType)),
    number(10176, "PARAM_fmoutputtilt_tone_freq", "", "", {"Frequency|%6.1f Hz", "Freq|%6.1f Hz"},
           0, {3, 1, 0, 80000, 100000, 4, 1}, 1000,
           {.flags = kVisibleFollowsAvailability | kNotSaved})
        .boundTo(LUMIVOX_INSTANCE_FIELD(testToneFrequency)),
    header(10167, "ID_OPEN_SCFMTILT", {"FM Tilt correction"}, 0),
    toggle(461, "PARAM_fmoutputtilt_on", "ScFmTiEn", "Tilt correction - Enabled",
           {"Correction enabled|%s"}, 0, 0, 0, {.flags = kVisibleFollowsAvailability})
        .boundTo(LUMIVOX_INSTANCE_FIELD(outputTiltOn)),
    {
        .id = 462,
        .identifier = "PARAM_fmoutputtilt_rc",
        .kind = ElementKind::Float,
        .shortCode = "ScFmRc",
        .key = "Tilt correction - RC",
        .names = {"Lows tilt correction (RC)|%s", "RC|%s"},
        .level = 0,
        .flags = kStoredState1 | kWidth50AboveLevel3,
        .typeCode = 7,
        .formatCode = 6,
        .minimum = -5,
        .maximum = 5,
        .step = 50,
        .curve = 1,
        .defaultRef = {.literal = 5},
    },
    toggle(2865, "PARAM_fmoutputtilt_rc2_link_to_rc", "ScFmTiCp",
           "Tilt correction - Use RC value for RC2",
           {"Second tilt correction different from first|%s", "RC2 different from RC|%s",
            "RC2 != RC|%s"},
           4, 0, 1, {.flags = kInverted, .width = 50}),
    number(463, "PARAM_fmoutputtilt_rc2", "ScFmRc2", "Tilt correction - RC 2",
           {"Override second lows tilt correction stage|(%s) %s", "RC2|(%s) %s"}, 4,
           {7, 6, -5, 5, 50, 1, 1}, 5, {.flags = kStoredState1, .width = 50}),
    number(464, "PARAM_fmoutputtilt_fadespeed", "ScFmFade", "Tilt correction - Fade speed",
           {"Fade speed|%.0f%%"}, 4, {3, 0, 0, 1, 10, 1, 100}, 0.5,
           {.flags = kStoredState1 | kVisibleFollowsAvailability, .width = 50}),
    toggle(5256, "PARAM_fm_calibrate_hightilt_on", "ScFmTiHE", "High tilt correction - Enabled",
           {"High frequency dropoff|%s"}, 0, 0, 0,
           {.flags = kVisibleFollowsAvailability, .width = 50})
        .boundTo(LUMIVOX_INSTANCE_FIELD(highTiltOn)),
    number(5257, "PARAM_fm_calibrate_hightilt_rc", "ScFmTiHT", "High tilt correction - RC",
           {"Highs dropoff|%.3f"}, 0, {3, 6, 0, 10, 50, 3, 1}, 0,
           {.flags = kStoredState1 | kVisibleOff, .width = 50}),
    {.id = 10172,
     .identifier = "FMOUTPUT_WAVE2",
     .kind = ElementKind::Wave,
     .shortCode = "ScOuTilt",
     .key = "Tilt correction - waveform display",
     .names = {"|"},
     .level = 0,
     .flags = kVisibleFollowsAvailability | kNotSaved,
     .defaultRef = {.literal = 0.2},
     .width = 50},
    {.id = 10173,
     .identifier = "FMOUTPUT_WAVE_DETILTED",
     .kind = ElementKind::Wave,
     .shortCode = "",
     .key = "",
     .names = {"|"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .defaultRef = {.literal = 0.2},
     .width = 50},
    header(14085, "ID_OPEN_FM_TILT", {"More tilt correction settings"}, 100),
    header(12319, "ID_OPEN_SOUNDCARDS_SYNCHRONIZATION",
           {"Synchronization between different sound cards"}, 100,
           {.condition = RowCondition::NotHvd}),
    header(10630, "ID_OPEN_SCFM_SYNC2", {"Synchronize FM transmitters"}, 1),
    number(536, "PARAM_sample_rate_follow_maxchange", "ScFmFoSS",
           "Synchronize via FM sample rate - Maximum sample rate change",
           {"Max dynamic adjustment|%.2f %%", "Max dyn adjust|%.2f %%", "Max dyn|%.2f %%"}, 3,
           {3, 2, 0, 1, 1, 1, 100}, 0.01, {.width = 50}),
    number(4124, "PARAM_sample_rate_follow_maxchange_CONST", "ScFmFMCS",
           "Synchronize via FM sample rate - Maximum const sample rate change",
           {"Max const adjustment|%.2f %%", "Max const adjust|%.2f %%", "Max const|%.2f %%"}, 3,
           {3, 2, 0, 1, 1, 1, 100}, 0.001, {.width = 50}),
    number(535, "PARAM_sample_rate_follow_turbo", "ScFmFoTS",
           "Synchronize via FM sample rate - Turbo",
           {"Turbo (when opening device)|%.2f %%", "When opening device|%.2f %%", "Turbo|%.2f %%"},
           3, {3, 2, 0, 1, 1, 1, 100}, 0.1, {.width = 50}),
    number(538, "PARAM_sample_rate_follow_extraoffset", "ScFmFoXS",
           "Synchronize via FM sample rate - Extra delay",
           {"Extra delay (added to buffer size)|%.3f sec", "Extra delay|%.3f sec"}, 1,
           {3, 3, -1, 1, 60, 1, 1}, 0),
    header(10858, "ID_OPEN_SCFM_SYNC3", {"Single Frequency Networks (SFN)"}, 3),
    toggle(3834, "PARAM_fm_mpx12_sync_on", "ScFmM12O", "Delay one of the MPX outputs",
           {"Delay one of the MPX outputs|%s", "Delay one MPX|%s", "Delay MPX|%s"}, 3, 0, 0),
    choice(3835, "PARAM_fm_mpx12_sync_channel", "ScFm12C", "Delay one of the MPX outpus - channel",
           {"Channel|%s"}, 3, kMpxSyncChannelOptions, 64, 1, {.width = 60}),
    toggle(3846, "PARAM_fm_mpx12_invert", "ScFmMInv", "Invert one of the MPX outputs",
           {"Invert|%s"}, 3, 0, 0, {.width = 40}),
    number(3836, "PARAM_fm_mpx12_sync_delay", "ScFmM12D",
           "Delay one of the MPX outputs - Delay (samples)",
           {"Delay|%.0f samples", "Delay|%.0f smp"}, 3, {3, 1, 0, 192, 65536, 1, 1}, 0),
    header(10853, "ID_OPEN_FMSOUNDCARD_RESTART", {"Restart on buffer issues"}, 1),
    toggle(3799, "PARAM_FMOUTPUT_AutoRestart", "ScFmAuto", "Auto-restart",
           {"Auto-restart on buffer issues|%s", "Restart|%s"}, 1, 0, 0),
    number(3800, "PARAM_FMOUTPUT_AutoRestart_Below", "ScFmAuBe", "Auto-restart if below",
           {"Restart if buffer filling gets below|%.0f%%", "Restart below|%.0f%%", "Below|%.0f%%"},
           1, {3, 0, 0, 1, 10, 1, 100}, 0, {.flags = kVisibleFollowsAvailability}),
    number(3801, "PARAM_FMOUTPUT_AutoRestart_Above", "ScFmAuAb", "Auto-restart if above",
           {"Restart if buffer filling gets above|%.0f%%", "Restart above|%.0f%%", "Above|%.0f%%"},
           1, {3, 0, 1, 2, 10, 1, 100}, 2, {.flags = kVisibleFollowsAvailability}),
    header(11075, "ID_OPEN_FMSOUNDCARD_OFFSET", {"Synchronization with HD"}, 2),
    number(4517, "PARAM_fm_sampleReadPosOffset", "ScFmMXDD", "Extra delay of FM output",
           {"Delay|%+.4f sec", "Delay|%+.4f s"}, 2, {3, 4, -2, 2, 60, 1, 1}, 0),
};

// FM extreme calibration (file section "FM Transmitter").
constexpr DefinitionRow kFmCalibrationHeadRows[] = {
    page(10248, "ID_SUBLEVEL_FM_CALIBRATE", {"Extreme calibration settings"}, 0, 3)
        .passwordLocked(),
    header(10132, "ID_OPEN_FMCALIB", {"General"}, 0),
    toggle(162, "PARAM_FM_Calibrate_Enabled", "FmCaEnab", "FM Transmitter Calibration Enabled",
           {"Calibrate|%s"}, 0, 1, 0)
        .boundTo(LUMIVOX_INSTANCE_FIELD(calibrationOn)),
    {.id = 10133,
     .identifier = "ID_OPEN_FMCALIBBANDS",
     .kind = ElementKind::Header,
     .names = {"Per frequency"},
     .level = 0,
     .style = 1,
     .columns = 6},
    header(14042, "ID_FM_Calibrate_Frequency", {"Frequency"}, 100),
};

// One calibration frequency; built per frequency index k, ids base + k.
constexpr DefinitionRow kFmCalibrationBandRows[] = {
    {.id = 14042,
     .identifier = "PARAM_FM_Calibrate_Freq_band%d",
     .kind = ElementKind::DisplayText,
     .names = {"%s|"},
     .level = 100,
     .maxLength = 31},
    number(162, "PARAM_FM_Calibrate_Volume_%d", "FmCaV%d",
           "FM Transmitter Calibration - Volume %d Hz", {"Volume|%.2f dB (%.2f%%)"}, 0,
           {4, 2, 0, 2, 10, 1, 100}, 1, {.flags = kStoredState1, .width = 100}),
    toggle(8999, "PARAM_FM_Calibrate_VolTone_%d", "", "", {"Vol test|%s", "Vol|%s"}, 0, 0, 0,
           {.flags = kNotSaved, .width = 50}),
    number(181, "PARAM_FM_Calibrate_Phase_%d", "FmCaP%d",
           "FM Transmitter Calibration - Phase shift %d Hz", {"Phase {%d} Hz|%%.2f deg"}, 0,
           {3, 2, -0.25, 0.25, 2, 1, 180}, 0, {.flags = kStoredState1, .width = 100}),
    toggle(9018, "PARAM_FM_Calibrate_PhaseTone_%d", "", "", {"Phase test|%s", "Phase|%s", "Ph|%s"},
           0, 0, 0, {.flags = kNotSaved, .width = 50}),
};

// The stereo tests after the frequency loop.
constexpr DefinitionRow kFmCalibrationStereoRows[] = {
    toggle(9038, "PARAM_FM_Calibrate_StereoTest_0", "", "",
           {"Test right silence|%s", "Right silence|%s", "R. silence|%s"}, 0, 0, 0,
           {.flags = kNotSaved, .width = 100}),
    toggle(9039, "PARAM_FM_Calibrate_StereoTest_1", "", "", {"Test SSB lower|%s", "Low SSB|%s"}, 0,
           0, 0, {.flags = kNotSaved, .width = 100}),
    toggle(9040, "PARAM_FM_Calibrate_StereoTest_2", "", "", {"Test SSB higher|%s", "High SSB|%s"},
           0, 0, 0, {.flags = kNotSaved, .width = 100}),
};

// Low-latency monitoring (section "Low latency output"; only with the low-latency chain).
constexpr DefinitionRow kLowLatencyRows[] = {
    page(10192, "ID_SUBLEVEL_SOUNDCARDS_LQLL", {"Low Latency monitoring (lower quality)"}, 0, 2,
         {.condition = RowCondition::LowLatency})
        .passwordLocked(),
    header(10057, "ID_OPEN_LATENCY", {"Latency"}, 0, {.condition = RowCondition::LowLatency}),
    toggle(156, "PARAM_LQLL_Enabled", "ScLqEnab", "Enabled", {"Low Latency output|%s"}, 0, 1, 0,
           {.condition = RowCondition::LowLatency}),
    listChoice(9050, "NOSAVEPARAM_LQLLOUTPUT_Device", "ScLqDevi", "Device ID",
               {"Monitoring output|%s"}, 0, OptionSource::OutputDevices, 64, -2,
               {.flags = kAllowUnlisted | kStoredState1, .condition = RowCondition::LowLatency}),
    number(157, "PARAM_LQLL_Volume", "ScLqVol", "Volume", {"Volume|%+.2f dB (%.1f%%)"}, 0,
           {4, 2, 0, 1, 10, 1, 100}, 0.5,
           {.flags = kStoredState1, .condition = RowCondition::LowLatency}),
    choice(4105, "PARAM_QualityLatency_BlockSize_LQLL", "LQLLLate", "Latency (samples)",
           {"Processing latency|%s"}, 0, kLqllLatencyOptions, 20, 8,
           {.condition = RowCondition::LowLatency})
        .boundTo(LUMIVOX_INSTANCE_FIELD(secondChainOrder)),
    choice(4106, "PARAM_QualityLatency_Quality2_LQLL", "LQLLQual", "CPU usage - Quality LQLL",
           {"Audio quality|%s", "Quality|%s"}, 3, kLqllQualityOptions, 16, 0,
           {.condition = RowCondition::LowLatency})
        .boundTo(LUMIVOX_INSTANCE_FIELD(secondChainOverlapMode)),
    {.id = 158,
     .identifier = "PARAM_LQLL_BufferSize",
     .kind = ElementKind::Float,
     .shortCode = "ScLqBuff",
     .key = "Buffer size",
     .names = {"Buffer size|%.1f ms"},
     .level = 0,
     .flags = kFineSteps,
     .condition = RowCondition::LowLatency,
     .typeCode = 3,
     .formatCode = 4,
     .minimum = 0,
     .maximum = 5,
     .step = 100,
     .defaultRef = {.literal = 0.08},
     .displayFactor = 1000},
    {.id = 10285,
     .identifier = "ID_Sc_Lqll",
     .kind = ElementKind::Meter,
     .names = {"Buffer usage|%.1f %%"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .condition = RowCondition::LowLatency,
     .meter = {.source = MeterSource::LowLatencyBuffer, .colourScheme = -1, .textMode = 1}},
};

// I/O self test (section "I/O self test").
/// The main framework's self-test record (none before the framework is
/// built, or without an instance). The framework's threads read it at every
/// block: each of its settings is an atomic.
SelfTestSettings* selfTestOf(const Common* instance) {
    // The instance is tested before its framework is looked at, and null results when either is
    // missing. SELF_TEST_FIELD turns that null into "no value" on a read and into false on a
    // write, so its bindings can be called before the framework has been built.
    return instance != nullptr && instance->mainFramework != nullptr
               ? instance->mainFramework->selfTestSettings
               : nullptr;
}
/// A row's home in the self-test record, where there is one.
#define SELF_TEST_FIELD(field)                                                                     \
    RecordBinding {                                                                                \
        [](const Common* c, const ProcessingSettings&, int) -> std::optional<double> {             \
            const SelfTestSettings* test = selfTestOf(c);                                          \
            if (test == nullptr)                                                                   \
                return std::nullopt;                                                               \
            return bindings::load(test->field);                                                    \
        },                                                                                         \
            [](Common& c, ProcessingSettings&, int, double v) {                                    \
                SelfTestSettings* test = selfTestOf(&c);                                           \
                if (test == nullptr)                                                               \
                    return false;                                                                  \
                bindings::store(test->field, v);                                                   \
                return true;                                                                       \
            }                                                                                      \
    }

// Four rows have their home in the self-test record: the type, the glitch threshold and the
// switches for sending and checking audio. The two switches are kNotSaved and start at 0; type and
// threshold lack that flag. The folder and the two watchcat rows have no binding. The macro is
// undefined right after this table, so a new row that needs it has to go in here.
constexpr DefinitionRow kSelfTestRows[] = {
    page(11070, "ID_SUBLEVEL_SOUNDCARDS_SELFTEST", {"I/O self test"}, 0, 2).passwordLocked(),
    header(11071, "ID_OPEN_SELFTEST", {"I/O Self test"}, 0),
    choice(6830, "PARAM_RUNSELFTEST_TYPE", "ScTestGl", "Test type", {"Test type|%s"}, 0,
           kSelfTestTypeOptions, 16, 0)
        .boundTo(SELF_TEST_FIELD(testType)),
    number(6831, "PARAM_RUNSELFTEST_GLITCH_THRESHOLD", "ScTestGT", "Glitch threshold",
           {"Glitch threshold|%.02f %%"}, 0, {3, 2, 0, 10, 1000, 1, 1}, 1)
        .boundTo(SELF_TEST_FIELD(glitchThreshold)),
    toggle(11072, "NOSAVEPARAM_RUNSELFTEST_OUTPUT", "ScTEST_O", "Run self test - output",
           {"Send self test audio|%s"}, 0, 1, 0, {.flags = kNotSaved})
        .boundTo(SELF_TEST_FIELD(sendAudio)),
    toggle(11073, "NOSAVEPARAM_RUNSELFTEST_INPUT", "ScTEST_I", "Run self test - input",
           {"Check self test audio|%s"}, 0, 1, 0, {.flags = kNotSaved})
        .boundTo(SELF_TEST_FIELD(checkAudio)),
    text(4216, "PARAM_RUNSELFTEST_DIRECTORY", "ScTestDr", "Run self test - Directory",
         {"Output folder|%s"}, 0, 256, {.flags = kStoredState1}),
    toggle(11484, "NOSAVEPARAM__watchcat_overrule_winampoutput", "", "", {"|%s"}, 100, 0, 0,
           {.flags = kNotSaved}),
    choice(11485, "NOSAVEPARAM__watchcat_overrule_winampoutput_target", "", "", {"|%s"}, 100,
           kWatchcatOutputTargetOptions, 10, 6, {.flags = kNotSaved}),
};

#undef SELF_TEST_FIELD

// Composite codec stream, error correction and protection (section "Korvan Quadrel").
constexpr DefinitionRow kCodecStreamRows[] = {
    page(11030, "ID_SUBLEVEL_QDRL", {"Quadrel"}, 0, 1).passwordLocked(),
    header(11797, "ID_SUBLEVEL_QDRL_PHR_STREAM", {"Stream"}, 100),
    header(11801, "ID_SUBLEVEL_QDRL_PHR_TOP", {"Stream"}, 100),
    header(11160, "ID_SUBLEVEL_QDRL_PHR", {"Quality settings"}, 0),
    toggle(4008, "PARAM_QDRL_Encoder_Enabled", "QDRLOn", "Korvan Quadrel Enabled",
           {"Quadrel Enabled|%s"}, 0, 1, 0),
    choice(6637, "PARAM_QDRL_Version", "QDRLVers", "Korvan Quadrel  version", {"Version|%s"}, 0,
           kQdrlVersionOptions, 1024, 3),
    choice(4016, "PARAM_QDRL_Bitrate_V0", "QDRLBaud", "Korvan Quadrel Bitrate", {"Bitrate (V1)|%s"},
           0, kQdrlBitrateV0Options, 4096, 320),
    choice(6682, "PARAM_QDRL_Bitrate_V1", "QDRLBau1", "Korvan Quadrel Bitrate V2", {"Bitrate|%s"},
           0, kQdrlBitrateV1Options, 4096, 320),
    number(4169, "PARAM_QDRL_ResetInterval", "QDRLRInt", "Korvan Quadrel Reset packet interval",
           {"Keyframe interval|%.1f sec", "Keyframe|%.1f sec"}, 0, {3, 1, 0, 5, 3600, 1, 1}, 1),
    header(11716, "ID_OPEN_QDRL_SETTINGS_SENDTOWINAMP", {"Normal output"}, 0),
    header(11803, "ID_SUBLEVEL_QDRL_PHR_RECOVERY", {"Error correction"}, 0),
    integer(4588, "PARAM_QDRL_RedundancyPacketDelay", "QDRLRPD",
            "Korvan Quadrel Redundancy packet delay",
            {"Send error recovery data every|%d packets", "Span|%d packets"}, 0, 0, 255, 4096, 0),
    integer(4589, "PARAM_QDRL_RedundancyPacketOverhead", "QDRLRPO",
            "Korvan Quadrel Redundancy packet overhead",
            {"Number of errror recovery packets to send|%d packets", "Overhead|%d packets"}, 0, 0,
            255, 4096, 0),
    integer(4590, "PARAM_QDRL_TRPMaxBytesPerSecond", "QDRLTMBS", "Korvan Quadrel Rate limiter",
            {"Limit total bitrate to|%d kbit/s"}, 0, 0, 512, 16384, 64),
    {.id = 14207,
     .identifier = "NOSAVEPARAM_QDRL_FEC_INFO",
     .kind = ElementKind::DisplayText,
     .names = {"%s|"},
     .level = 100,
     .flags = kVisibleFollowsAvailability,
     .maxLength = 95},
    header(11283, "ID_OPEN_QDRL_SECURITY", {"Security"}, 0),
    header(11791, "ID_OPEN_QDRL_SECURITY_TOP", {"Security"}, 100),
    toggle(5349, "PARAM_QDRL_PasswordProtectStream", "QDRLPWP", "Password protect stream",
           {"Password protect stream|%s", "Protect stream|%s"}, 0, 0, 0),
    text(5350, "PARAM_QDRL_Key", "QDRLPWKe", "Stream hash key", {"Active hash|%s", "Active|%s"}, 0,
         32, {.flags = kSecret | kNotEditable}),
    {.id = 14208,
     .identifier = "NOSAVEPARAM_QDRL_NOHASH",
     .kind = ElementKind::DisplayText,
     .names = {"Password protection requires a hash code|"},
     .level = 100,
     .maxLength = 0},
    text(11284, "NOSAVEPARAM_QDRL_Password", "QDRLPW", "Password (unsaved)",
         {"New password|%s", "Password|%s", "Pwd|%s"}, 0, 128,
         {.flags = kMasked | kStoredState0 | kNotSaved}),
    button(11285, "NOSAVEPARAM_QDRL_Password_Apply", {"Password to hash|"}, 0,
           ButtonAction::StreamKeyFromPassword),
    text(11286, "NOSAVEPARAM_QDRL_Hash", "QDRLKE", "Hash key (unsaved)", {"New hash|%s", "Hash|%s"},
         0, 32, {.flags = kMasked | kStoredState0 | kNotSaved}),
    button(11287, "NOSAVEPARAM_QDRL_Hash_Apply", {"Activate hash|"}, 0,
           ButtonAction::ActivateStreamKey),
};

// Codec destinations: header and list manager.
constexpr DefinitionRow kCodecDestinationHeadRows[] = {
    header(11031, "ID_OPEN_QDRL", {"Destinations"}, 0),
    {.id = 6998,
     .identifier = "PARAM_QDRL_OUTPUTCOUNT",
     .kind = ElementKind::ListManager,
     .shortCode = "qdrlNofO",
     .key = "Number of active outputs",
     .names = {"Quadrel targets|"},
     .level = 100,
     .minimum = 1,
     .maximum = kCodecDestinationCount,
     .step = 1000,
     .defaultRef = {.literal = 1}},
};

// One codec destination; built per slot i, ids base + i.
constexpr DefinitionRow kCodecDestinationRows[] = {
    toggle(4217, "PARAM_QDRL_Enabled_%d", "QDROn%d", "Korvan Quadrel Enabled %d", {"On|%s"}, 0, 1,
           0),
    text(4317, "PARAM_QDRL_IP_%d", "QDRIP%d", "Korvan Quadrel IP %d", {"IP|%s"}, 0, 64,
         {.flags = kStoredState1}),
    decimal(4417, "PARAM_QDRL_Port_%d", "QDRPo%d", "Korvan Quadrel Port %d", {"Port|%d"}, 0, 1,
            65535, 99999, 8854, {.flags = kPortNumber | kStoredState1}),
    listChoice(4653, "PARAM_QDRL_Interface_%d", "QDRIf%d", "Korvan Quadrel Interface %d",
               {"NIC|%s"}, 0, OptionSource::NetworkInterfaces, 256, -1, {.flags = kAllowUnlisted}),
    text(8300, "PARAM_QDRL_NAME_%d", "QDRDe%d", "Korvan Quadrel target description %d",
         {"Description (for info only)|%s"}, 3, 32),
};

// Codec GPS time marking and statistics.
constexpr DefinitionRow kCodecGpsAndStatsRows[] = {
    page(11796, "ID_SUBLEVEL_QDRL_GPS", {"GPS"}, 0, 2),
    header(11795, "ID_OPEN_QDRL_GPS_SFN", {"Single Frequency Network (SFN) GPS synchronization"},
           100),
    header(11498, "ID_OPEN_QDRL_GPS", {"SFN synchronization"}, 100),
    header(11733, "ID_OPEN_QDRL_SETTINGS_GPS", {"GPS synchronization"}, 0),
    toggle(6679, "PARAM_QDRL_gps_stamping_enabled", "QDRGPSON",
           "Korvan Quadrel GPS time stamping enabled", {"GPS time stamping|%s"}, 0, 1, 0),
    header(11794, "ID_OPEN_QDRL_GPS_NMEA_PPS", {"GPS USB device"}, 100),
    choice(6759, "PARAM_QDRL_GpsNmeaDeviceSelection", "QDRGPSSe", "Korvan Quadrel GPS NMEA device",
           {"GPS NMEA device|%s", "NMEA device|%s"}, 0, kGpsNmeaDeviceOptions, 256, -1,
           {.flags = kStoredState1}),
    text(6760, "PARAM_QDRL_GpsNmeaDeviceName", "QDRGPSDe", "Korvan Quadrel GPS NMEA device name",
         {"Device name|%s"}, 0, 256, {.flags = kStoredState1}),
    number(8469, "PARAM_QDRL_GpsSystemClockOffset", "QDRGPSCO",
           "Korvan Quadrel GPS System clock offset", {"System clock offset vs GPS clock|%+.2f s"},
           0, {3, 2, -1, 1, 10, 1, 1}, 0),
    choice(8213, "PARAM_QDRL_GpsNmeaDeviceBaudrate", "QDRGPSBa",
           "Korvan Quadrel GPS NMEA device baud rate", {"Baudrate|%s"}, 0, kGpsNmeaBaudrateOptions,
           256000, 9600, {.flags = kStoredState1}),
    number(7776, "PARAM_QDRL_GpsStampingDelay", "QDRGPSSO",
           "Korvan Quadrel GPS NMEA USB timestamp reception delay", {"USB reception delay|%.3f s"},
           0, {3, 3, 0, 0.25, 10, 1, 1}, 0),
    header(13023, "ID_OPEN_QDRL_GPS_STATUS", {"Status"}, 0, {.flags = kVisibleFollowsAvailability}),
    toggle(11771, "NOSAVEPARAM_has_gps_lock", "", "", {"GPS lock|%s"}, 0, 2, 0),
    toggle(13024, "NOSAVEPARAM_has_nmea_timestamps", "", "", {"NMEA data|%s"}, 0, 2, 0,
           {.width = 50}),
    text(13025, "NOSAVEPARAM_has_nmea_timestamps_timestamp", "", "", {"GPS NMEA data|%s"}, 0, 64,
         {.flags = kNotSaved | kNotEditable, .width = 50}),
    text(13037, "NOSAVEPARAM_has_gps_encoderOffset", "", "",
         {"Remaining offset to be compensated|%s"}, 0, 64, {.flags = kNotSaved | kNotEditable}),
    text(13041, "NOSAVEPARAM_gpsStatus_stamperSampleRate", "", "",
         {"Average samples between NMEA|%s"}, 0, 64, {.flags = kNotSaved | kNotEditable}),
    page(13255, "ID_SUBLEVEL_QDRL_STATS", {"Statistics"}, 0, 2),
    header(13256, "ID_OPEN_QDRL_STATIC", {"Quadrel statistics"}, 0),
    text(13257, "NOSAVEPARAM_QDRL_STATS_AVG_BITRATE", "", "", {"Average bitrate|%s"}, 0, 33,
         {.flags = kNotSaved | kNotEditable}),
    button(13258, "NOSAVEPARAM_QDRL_STATS_RESET", {"RESET MEASUREMENTS|"}, 0,
           ButtonAction::ResetCodecMeasurements),
};

// The CPU page's elements are in a category of their own.
constexpr std::uint16_t kCpuCategory = 512;

// CPU & Latency page, up to the real-time priority (section "Lumivox Configuration").
constexpr DefinitionRow kCpuHeadRowsTable[] = {
    page(10181, "ID_SUBLEVEL_GLOBAL_CPU", {"CPU & Latency", "CPU"}, 0, 1),
    header(12257, "ID_OPEN_QKX_RESOURCES_CPU_LQLL", {"Low latency monitoring"}, 100,
           {.condition = RowCondition::LowLatency}),
    header(13212, "ID_OPEN_QKX_IO_CPU_MENU_LQLL", {"Processing resources"}, 100,
           {.condition = RowCondition::LowLatency}),
    header(12254, "ID_OPEN_QKX_RESOURCES", {"Resource usage"}, 100),
    header(13215, "ID_OPEN_QKX_RESOURCES_APP", {"Application"}, 100),
    header(12255, "ID_OPEN_QKX_RESOURCES_CPU", {"Resource allocation"}, 100),
    header(12256, "ID_OPEN_QKX_RESOURCES_CPU_PROCESS", {"Processing"}, 100),
    header(13216, "ID_OPEN_QKX_RESOURCES_CPU_GUI", {"Graphical User Interface"}, 100),
    header(13413, "ID_OPEN_QKX_RESOURCES_CPU_WEB", {"Webserver"}, 100),
    header(13217, "ID_OPEN_QKX_RESOURCES_CPU_IO", {"I/O"}, 100),
    header(12318, "ID_OPEN_QKX_IO_CPU", {"Processing resources"}, 100),
    header(10077, "ID_OPEN_CPU_AND_LATENCY", {"CPU and latency"}, 0).passwordLocked(),
    listChoice(6695, "PARAM_CPU_PRESETS", "GlobCPUS", "CPU preset", {"CPU usage|%s"}, 100,
               OptionSource::CpuPresets, 256, 0, {.flags = kNotSaved}),
    choice(8042, "PARAM_CPU_PREFERENCES", "GlobCPUP", "CPU preferences",
           {"Processing thread distribution|%s", "Prefer|%s"}, 1, kCpuPreferenceOptions, 256, 2),
    listChoice(8044, "PARAM_CPU_OPT_THRGHPT", "GlobCPUT", "CPU opt throughput",
               {"Number of CPU cores|%s"}, 1, OptionSource::ThroughputCores, 256, 10,
               {.flags = kAllowUnlisted | kVisibleFollowsAvailability | kShownFollowsAvailability}),
    listChoice(8043, "PARAM_CPU_OPT_LATENCY", "GlobCPUL", "CPU opt latency",
               {"Number of CPU cores|%s"}, 1, OptionSource::LatencyCores, 256, 7,
               {.flags = kAllowUnlisted | kVisibleFollowsAvailability | kShownFollowsAvailability}),
    toggle(2174, "PARAM_PROCESS_PRIORITY_RT", "GlobPrRt",
           "Processing CPU priority: Real-time scheduling", {"Realtime|%s"}, 100, 0, 0,
           {.flags = kNotSaved}),
    integer(2175, "PARAM_PROCESS_PRIORITY_RT_VALUE", "GlobRtVl",
            "Processing CPU priority: Real-time Priority", {"Priority|%d"}, 100, 0, 99, 1024, 0,
            {.flags = kNotSaved}),
};
// The same rows with the CPU category put on them. The builder walks this array and not
// kCpuHeadRowsTable, so a new row goes into the table and gets its category on this line; a row
// defined straight from the table would be missing it.
constexpr auto kCpuHeadRows = inCategory(kCpuCategory, kCpuHeadRowsTable);

// Latency, quality and the CPU limit (section "Common").
constexpr DefinitionRow kCpuCommonRowsTable[] = {
    choice(263, "PARAM_QualityLatency_BlockSize", "GlobLate", "Latency (samples)",
           {"Processing latency|%s"}, 0, kMainLatencyOptions, 20, 12)
        .passwordLocked()
        .boundTo(LUMIVOX_INSTANCE_FIELD(fftOrderSetting)),
    number(4057, "PARAM_QualityLatency_Quality2", "GlobQual", "CPU usage - Quality (new style)",
           {"Audio quality|%3.f%%", "Quality|%.f%%"}, 0, {3, 0, 0.2, 1.5, 2, 1, 100}, 1)
        .passwordLocked()
        .boundTo(LUMIVOX_INSTANCE_FIELD(overlapSetting)),
    choice(6722, "PARAM_block_heavy_processing", "BlockHea", "Block heavy CPU processing",
           {"Limit CPU|%s"}, 0, kHeavyProcessingLimitOptions, 16, 1),
};
// These rows stand apart from the head and tail rows because they are stored in another file
// section. defineCpuAndLatency switches the section around them, and a row moved from one table to
// the other would be looked up in the wrong section.
constexpr auto kCpuCommonRows = inCategory(kCpuCategory, kCpuCommonRowsTable);

// High frequencies, screen updates and threads (section "Lumivox Configuration").
/// The main chain's thread count: staged (at least one) with the
/// low-latency chain's for the next publish, read back from the instance.
constexpr RecordBinding kChainThreads{
    [](const Common* c, const ProcessingSettings&, int) -> std::optional<double> {
        // Without an instance there is no setting to read, so the binding reports that it has no
        // value. Returning 0 instead would look like a real count, although the write side below
        // lets nothing under 1 through.
        if (c == nullptr)
            return std::nullopt;
        return bindings::load(c->chainThreadSetting);
    },
    [](Common& c, ProcessingSettings&, int, double v) {
        const auto threads = settingOf<std::int32_t>(v);
        // One call stages the counts of both chains, so the low-latency chain's present count is
        // read and passed along unchanged. Counts below 1 are raised: 0 gives one thread and 4
        // stays 4. The counterpart on the reading side is chainThreadSetting.
        stageThreadCounts(c, threads < 1 ? 1 : threads, secondThreads(c));
        return true;
    }};

constexpr DefinitionRow kCpuTailRowsTable[] = {
    toggle(3826, "PARAM_process_at_38K", "Glob38K", "Ignore high frequencies",
           {"Don't process high frequencies above lowpass filter|%s", "Don't process high freqs|%s",
            "Don't process highs|%s"},
           0, 0, 0)
        .passwordLocked(),
    toggle(3949, "PARAM_process_at_38K_auto_target", "Glob38KA",
           "Ignore high frequencies automatic frequency",
           {"Automatic frequency|%s", "Auto frequency|%s", "Auto freq|%s"}, 100, 0, 1,
           {.flags = kNotSaved})
        .passwordLocked(),
    integer(3827, "PARAM_process_at_38K_target", "Glob38KF", "Ignore high frequencies above",
            {"Frequency|%d Hz", "Freq|%d Hz"}, 100, 16000, 24000, 192000, 19000, {.width = 34})
        .passwordLocked(),
    header(11709, "ID_OPEN_SCREENUPDATESPEED", {"Screen updates"}, 3),
    number(7167, "PARAM_Framerate", "VazFrmrt", "Framerate", {"Framerate|%.1f"}, 100,
           {3, 1, 0.5, 60, 500, 1, 1}, 60)
        .passwordLocked(),
    number(1, "PARAM_ScreenUpdate", "GlobRefr", "CPU usage - Screen refresh speed",
           {"Display refresh speed (CPU load)|%3.f%%", "Display refresh|%3.f%%"}, 1,
           {3, 0, 0, 1, 1, 1, 100}, 1),
    toggle(3914, "PARAM_ScreenUpdate_auto", "GlobRefA",
           "CPU usage - Screen refresh speed - Automatically adjust", {"Auto|%s"}, 4, 0, 1,
           {.width = 30}),
    toggle(2168, "OUTPUT_FM_RF_On", "VwRf", "CPU usage - Show GUI elements that are CPU heavy",
           {"Hide CPU heavy monitoring|%s"}, 0, 0, 1,
           {.flags = kInverted, .condition = RowCondition::NotHvd}),
    toggle(6723, "PARAM_OVERRULE_GUI_BEHAVIOR", "GlobRefT",
           "CPU usage - Screen refresh optimize for low latency",
           {"Safe drawing for extreme low latency|%s", "Safe drawing for latency|%s"}, 4, 0, 0),
    number(6725, "PARAM_OVERRULE_GUI_BEHAVIOR_LINES_PER_STEP", "GlobRefL",
           "CPU usage - Screen refresh x1000 pixels per ms", {"Drawing speed|%.1f Mpixels/sec"}, 4,
           {3, 1, 0, 100, 1000, 1, 1}, 8),
    toggle(8001, "PARAM_OVERRULE_GUI_BEHAVIOR_TEST_FULL_REDRAW", "Redraw", "Unlimited draw mode",
           {"Avoid screen tearing (can cause hiccups on lowest latencies)|%s"}, 100, 0, 0),
    {.id = 10695,
     .identifier = "ID_OPEN_AFFINITY",
     .kind = ElementKind::Header,
     .names = {"Processing - CPU core selection"},
     .level = 3,
     .style = 1,
     .columns = 2},
    choice(4042, "PARAM_cpu_nof_threads", "GlobTHRD", "CPU threads",
           {"Parallel threads (adds latency)|%s", "Threads (adds latency)|%s", "Threads|%s"}, 3,
           kCpuThreadOptions, 1024, 1)
        .passwordLocked()
        .boundTo(kChainThreads),
    toggle(416, "PARAM_ALLOW_MULTICORE_new", "GlobMCor", "Allow multicore processing (new)",
           {"Use subthread per channel|%s", "Subthread per channel|%s", "Subthread / channel|%s"},
           3, 0, 1)
        .passwordLocked(),
    header(14161, "ID_OPEN_PER_THREAD_SETTINGS_ALWAYS", {"Threads and CPU core selection"}, 100),
    header(13395, "ID_OPEN_PER_THREAD_SETTINGS", {"Threads and CPU core selection"}, 100),
    header(14173, "ID_OPEN_SHARED_PER_THREAD_SETTINGS", {"Threads and CPU core selection"}, 100),
    header(13213, "ID_OPEN_QKX_CPU_AND_LATENCY_VIEW", {"CPU usage"}, 100),
    header(10663, "ID_OPEN_CPU_AND_LATENCY_VIEW", {"Percentage of time in processing"}, 0),
};
// The builder picks three rows out of this array by id: the automatic screen refresh, which gets
// its default from the number of processors, and the two per-thread headers, whose visibility is
// set as soon as they are defined.
constexpr auto kCpuTailRows = inCategory(kCpuCategory, kCpuTailRowsTable);

// One main-chain thread meter; built for k = 0..6.
constexpr DefinitionRow kCpuThreadMeterRowTable[] = {
    {.id = 11046,
     .identifier = "ID_CPU_ACTUAL_INTERNAL_THREAD_%d",
     .kind = ElementKind::Meter,
     .names = {"Thread %d|%%.1f %%%%"},
     .level = 0,
     .flags = kVisibleFollowsAvailability,
     .meter = {.source = MeterSource::ChainThreadLoad, .colourScheme = 34, .textMode = -1}},
};
// An array of one row that serves as a pattern. The builder takes element 0 and makes seven meters
// from it; FormattedRow copies the whole row, so the category set here reaches each of them.
constexpr auto kCpuThreadMeterRow = inCategory(kCpuCategory, kCpuThreadMeterRowTable);

// Total and interface load meters.
constexpr DefinitionRow kCpuTotalRowsTable[] = {
    {.id = 10665,
     .identifier = "ID_CPU_ACTUAL",
     .kind = ElementKind::Meter,
     .names = {"|%.1f %%"},
     .meter = {.source = MeterSource::ChainLoad, .colourScheme = 34, .textMode = -1}},
    header(10664, "ID_OPEN_CPU_AND_LATENCY_VIEW2", {"Percentage of time in GUI display"}, 0)
        .passwordLocked(),
    {.id = 10667,
     .identifier = "ID_CPU_GUI",
     .kind = ElementKind::Meter,
     .names = {"|%.1f %%"},
     .level = 0,
     .flags = kPasswordLocked,
     .meter = {.source = MeterSource::InterfaceLoad, .colourScheme = 34, .textMode = -1}},
};
// Defined in one go after the thread meters and before the test for the low-latency chain, so
// these load meters exist with and without that chain.
constexpr auto kCpuTotalRows = inCategory(kCpuCategory, kCpuTotalRowsTable);

// Low-latency threads (only with the low-latency chain).
constexpr DefinitionRow kCpuLowLatencyRowsTable[] = {
    header(11059, "ID_OPEN_THREADS_LQLL", {"LQLL number of threads"}, 3,
           {.condition = RowCondition::LowLatency})
        .passwordLocked(),
    choice(4115, "PARAM_cpu_nof_threads_LQLL", "GloLTHRD", "CPU threads LQLL",
           {"Low latency threads|%s", "Threads|%s"}, 4, kCpuThreadLqllOptions, 1024, 1,
           {.condition = RowCondition::LowLatency})
        .passwordLocked(),
    header(11054, "ID_OPEN_AFFINITY_LQLL", {"Low latency CPU core selection"}, 0,
           {.condition = RowCondition::LowLatency})
        .passwordLocked(),
    header(13214, "ID_OPEN_CPU_AND_LATENCY_VIEW_LQLL", {"Percentage of time in processing"}, 100,
           {.condition = RowCondition::LowLatency}),
};
// Holds the choice of the number of low-latency threads. These rows have to be defined before the
// low-latency thread meters, since the builder reads that choice to decide how many of the meters
// to show.
constexpr auto kCpuLowLatencyRows = inCategory(kCpuCategory, kCpuLowLatencyRowsTable);

// One low-latency thread meter; built for k = 0..2.
constexpr DefinitionRow kCpuLowLatencyMeterRowTable[] = {
    {.id = 11055,
     .identifier = "ID_CPU_ACTUAL_INTERNAL_THREAD_%d_LQLL",
     .kind = ElementKind::Meter,
     .names = {"Thread %d|"},
     .level = 0,
     .flags = kPasswordLocked,
     .condition = RowCondition::LowLatency,
     .width = 50,
     .meter = {.source = MeterSource::LowLatencyThreadLoad, .colourScheme = 34, .textMode = -1}},
};
// The pattern for three meters, one for each k from 0 to 2. All three are built whatever the
// thread count is; the count only decides which of them are visible.
constexpr auto kCpuLowLatencyMeterRow = inCategory(kCpuCategory, kCpuLowLatencyMeterRowTable);

// The low-latency chain's total load.
constexpr DefinitionRow kCpuLowLatencyTotalRowTable[] = {
    {.id = 13394,
     .identifier = "ID_CPU_ACTUAL_LQLL",
     .kind = ElementKind::Meter,
     .names = {"|%.1f %%"},
     .condition = RowCondition::LowLatency,
     .meter = {.source = MeterSource::LowLatencyLoad, .colourScheme = 34, .textMode = -1}},
};
// Kept apart from the other low-latency rows because the thread meters come between them in the
// tree: the builder defines the head rows, then the meters, and this row at the end.
constexpr auto kCpuLowLatencyTotalRow = inCategory(kCpuCategory, kCpuLowLatencyTotalRowTable);

// Ids the rules below refer to.
enum : std::int32_t {
    kUseRealIo = 8472, // created by another builder; counts as on when absent
    // These constants repeat by hand the ids written in the tables above, and nothing ties the two
    // together. If a row gets a new id and its constant does not, the matching case in the
    // builders is no longer reached: the code still compiles, the row is still defined, and its
    // rule silently stops working.
    kInputsHeader = 10286,
    kMainInputDevice = 9051,
    kNic = 6701,
    kLivewireDiscovery = 8297,
    kDanteDiscovery = 8298,
    kRavennaDiscovery = 8299,
    kAes67Device = 8202,
    kAes67Channel = 4013,
    // A synchronisation choice whose value 2 means "Off". The four ids after it are the elements
    // that showUnlessOff shows or hides with it. Input 2 has a group of the same shape further
    // down, and the normal output a longer one.
    kInputSyncMode = 533,
    kInputSyncHeader = 13288,
    kInputSyncSpeed = 534,
    kInputResampleView = 10406,
    kInputSyncQuality = 537,
    kInputTiltOn = 457,
    kInputTiltLink = 2864,
    kInputTiltRc2 = 459,
    kInput2Page = 10189,
    kInput2LeftChannel = 12494,
    kInput2RightChannel = 12495,
    kInput2Rivu = 5893,
    kInput2ExternalRds = 3837,
    kInput2Add = 2746,
    kInput2AddBackup = 3946,
    kInput2Mode = 8406,
    kInput2Gain = 3996,
    kInput2SyncMode = 8186,
    kInput2SyncHeader = 13338,
    kInput2SyncSpeed = 8187,
    kInput2ResampleView = 13339,
    kInput2SyncQuality = 8188,
    kInput2TiltOn = 3997,
    kInput2TiltRc = 3998,
    kNormalPage = 10190,
    kNormalSyncMode = 3803,
    // The header above the normal output's advanced synchronisation settings. It opens the list of
    // eight ids that depend on kNormalSyncMode; some of the others are given as plain numbers at
    // the place of use, so a change of id has to be made there too.
    kNormalSyncFirst = 13287,
    kNormalSyncSpeed = 3804,
    kNormalSyncMaxChange = 3805,
    kNormalTurbo = 3806,
    kNormalResampleView = 3807,
    kNormalExtraOffset = 3809,
    kFmTiltOn = 461,
    kFmTiltLink = 2865,
    kFmTiltRc2 = 463,
    kFmTurbo = 535,
    kFmExtraOffset = 538,
    kLowLatencyPage = 10192,
    kCodecPage = 11030,
    kCodecEncoder = 4008,
    kCodecVersion = 6637,
    kCodecBitrateV0 = 4016,
    kCodecBitrateV1 = 6682,
    kCodecFecDelay = 4588,
    kCodecFecOverhead = 4589,
    kCodecFecInfo = 14207,
    kCodecProtect = 5349,
    kCodecKey = 5350,
    kCodecNoHash = 14208,
    kDestinationHeader = 11031,
    kGpsStamping = 6679,
    kGpsDevice = 6759,
    kGpsDeviceName = 6760,
    kGpsClockOffset = 8469,
    kGpsBaudrate = 8213,
    kAverageBitrate = 13257,
    kCpuPreferences = 8042,
    kCpuThroughput = 8044,
    kCpuLatency = 8043,
    kCpuRtPriority = 2175,
    kScreenUpdateAuto = 3914,
    kPerThreadAlways = 14161,
    kPerThreadSettings = 13395,
    kLowLatencyThreads = 4115,
};

// The position is the index k used for ids, short codes and the stored volumes and phases, so
// reordering would attach saved corrections to other frequencies. Position 0 is 0 Hz. Positions 1
// to 10 double from 20 Hz to 10240 Hz, 11 is the 19 kHz stereo pilot, 15 the 38 kHz stereo
// subcarrier with sideband frequencies on both sides, and 19 is 57 kHz, the RDS subcarrier.
constexpr int kCalibrationFrequencies[20] = {0,     20,    40,    80,    160,   320,   640,
                                             1280,  2560,  5120,  10240, 19000, 23000, 28000,
                                             33000, 38000, 43000, 48000, 53000, 57000};

// A row whose texts were formatted here (several loop numbers at once).
struct FormattedRow {
    // Its texts point into the strings below, so the row may be used only as long as this object
    // lives. A copied FormattedRow would hold a row that still points into the first object's
    // strings. The builders therefore create the object, set its names and define the row within
    // one pass of a loop.
    DefinitionRow row;
    std::string identifier, key, code;
    // Own storage for the names, one string for each place in the row. setName writes to the place
    // it is given without a check, so the index has to be from 0 to 3.
    std::array<std::string, 4> names;

    // Starts from a copy of the pattern, so kind, range, flags, category and meter settings carry
    // over, and then points the identifier at its own string. The names still belong to the
    // pattern at this stage: until setName is called for them, they show the unfilled pattern
    // text.
    FormattedRow(const DefinitionRow& base, const std::string& identifier_, const std::string& key_,
                 const std::string& code_)
        : row(base), identifier(identifier_), key(key_), code(code_) {
        row.identifier = identifier.c_str();
        // A pattern that has no key keeps its null pointer; pointing at the empty string would
        // turn "no key" into an empty key. That is why the thread meters can pass empty texts for
        // key and code. The short code below follows the same rule.
        if (base.key != nullptr)
            row.key = key.c_str();
        if (base.shortCode != nullptr)
            row.shortCode = code.c_str();
    }
    void setName(int i, const std::string& name) {
        // The text is stored first and its pointer taken afterwards. Assigning to a string may
        // move its characters, so a pointer taken before the assignment could be left pointing at
        // freed memory.
        names[i] = name;
        row.names[i] = names[i].c_str();
    }
};

// Puts one integer into a pattern and cuts the result at 255 characters. Conversions meant for a
// later display are written with a doubled percent sign: "Phase {%d} Hz|%%.2f deg" with 20 gives
// "Phase {20} Hz|%.2f deg". A pattern without conversions comes back unchanged, since printf
// ignores surplus arguments. A pattern with a plain %s or %.2f must not come here, because nothing
// but an int is passed, and neither may a null pointer.
std::string format(const char* pattern, int number) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, number);
    return text;
}

// Rows that a synchronisation mode shows unless it is "Off" (2).
void showUnlessOff(DefinitionContext& context, std::int32_t modeId, bool built,
                   std::initializer_list<std::int32_t> ids) {
    // built has to be false when the choice itself does not exist. number would then return its
    // fallback of 0, which is not 2, and the rows would be shown although there is nothing to
    // switch them off with. Example: in HVD mode choice 533 is left out while the rows that depend
    // on it are still defined.
    const bool visible = built && context.target().number(modeId, 0) != 2;
    for (std::int32_t id : ids)
        context.target().setVisibleFlag(id, visible);
}

// Collects the three discovery switches, each on when its value is not 0, and passes them with the
// listener's state to controlAnnouncementListener. A switch that is not defined yet would count as
// off, even Livewire and Ravenna, which start as on. The call therefore belongs at the Ravenna
// row, the last of the three in the table.
void runDiscoveryControl(DefinitionContext& context, InputOutputHooks& hooks,
                         DiscoveryState& state) {
    DefinitionTarget& t = context.target();
    DiscoverySwitches wanted;
    wanted.livewire = t.number(kLivewireDiscovery, 0) != 0;
    wanted.dante = t.number(kDanteDiscovery, 0) != 0;
    wanted.ravenna = t.number(kRavennaDiscovery, 0) != 0;
    controlAnnouncementListener(hooks, state, wanted);
}

// Defines the web and I/O rows, the main input, input 2 and the normal output, the last three each
// starting under a section selected for it. The element for real I/O hides the inputs header and
// the pages of input 2 and the normal output when it is 0, but their rows are built all the same.
// The discovery state belongs to the caller and is only passed through to the listener control.
void defineSoundCardPages(DefinitionContext& context, const InputOutputDefaults& d,
                          InputOutputHooks& hooks, DiscoveryState& discovery) {
    DefinitionTarget& t = context.target();
    const bool hvd = context.flags.hvd;

    context.selectSection(kSectionConfiguration);
    context.defineAll(kWebAndIoRows);
    context.selectSection(kSectionSoundcardInput);
    const bool realIo = t.number(kUseRealIo, 1) != 0;

    for (const DefinitionRow& row : kSoundcardInputRows) {
        // The two device channels of the main input. Their start value in the table is not used:
        // each instance gets its own pair, so instance 0 starts with channels 0 and 1 and instance
        // 3 with 6 and 7. This keeps several instances on one multi-channel card from starting on
        // the same channels. Input 2 and the normal output follow the same formula.
        if (row.id == 516 || row.id == 517) {
            context.defineWithDefault(row, 2.0 * d.instanceNumber + (row.id == 517 ? 1 : 0), {});
            continue;
        }
        // The row is defined before its rule is looked up, because the rules read and set elements
        // through the target. For the same reason a rule that deals with several elements hangs on
        // the last of their rows.
        context.define(row);
        switch (row.id) {
        case kInputsHeader:
            t.setVisibleFlag(kInputsHeader, realIo);
            break;
        case kNic:
            // The listener is restarted only when the interface choice has changed, so building
            // the pages again with the same choice leaves it alone. The stored number is in host
            // byte order; htonl turns it into network order before it is handed over.
            if (t.takeChanged(kNic))
                hooks.restartAnnouncementListener(
                    htonl(static_cast<std::uint32_t>(t.number(kNic, 0))));
            break;
        case kRavennaDiscovery:
            runDiscoveryControl(context, hooks, discovery);
            break;
        case kAes67Device: {
            // The main input's device number tells what kind of input is selected. The stream list
            // is visible from -300000 up to and including -200001: with -200001 it is shown, with
            // -200000 or the table's start value of -2 it is hidden. The device row stands earlier
            // in the same table, so its value can be read here.
            const double device = t.number(kMainInputDevice, 0);
            t.setVisibleFlag(kAes67Device, device >= -300000 && device <= -200001);
            break;
        }
        case kAes67Channel:
            // A changed channel number becomes the value of the stream list as well, so the two
            // name the same stream. The second takeChanged call is made for its effect and its
            // result is dropped: the change made here must not be acted on later as if the stream
            // itself had been chosen.
            if (t.takeChanged(kAes67Channel)) {
                t.setNumber(kAes67Device, t.number(kAes67Channel, 0));
                t.takeChanged(kAes67Device);
            }
            break;
        case kInputSyncQuality:
            // Runs at the quality row, the last of the four. These rows carry no HVD condition and
            // so exist in both modes, while the choice they depend on is left out in HVD mode;
            // passing !hvd hides them there. In the other mode they disappear only when the choice
            // stands at 2.
            showUnlessOff(
                context, kInputSyncMode, !hvd,
                {kInputSyncHeader, kInputSyncSpeed, kInputResampleView, kInputSyncQuality});
            break;
        case kInputTiltRc2: {
            // With the tilt correction off, the settings of its second stage are hidden as well.
            // This waits for the RC2 row, since the link switch and RC2 both have to exist before
            // their flags can be set. The value of the link switch plays no part in it.
            const bool tilt = t.number(kInputTiltOn, 0) != 0;
            t.setVisibleFlag(kInputTiltLink, tilt);
            t.setVisibleFlag(kInputTiltRc2, tilt);
            break;
        }
        default:
            break;
        }
    }

    // Input #2 and the normal output exist only outside HVD mode; the normal
    // output's section is selected in both modes, as files expect.
    if (context.define(kInput2PageRows[0])) {
        t.setVisibleFlag(kInput2Page, realIo);
        context.define(kInput2PageRows[1]);
        // The section changes here and not before the page: the page and its header above are
        // still defined under the main input's section, and only the rows that follow belong to
        // the section of input 2.
        context.selectSection(kSectionSoundcardInput2);
        for (const DefinitionRow& row : kInput2Rows) {
            // Input 2's device channels default to the instance's own pair,
            // as the main input's.
            if (row.id == kInput2LeftChannel || row.id == kInput2RightChannel) {
                context.defineWithDefault(
                    row, 2.0 * d.instanceNumber + (row.id == kInput2RightChannel ? 1 : 0), {});
                continue;
            }
            context.define(row);
            switch (row.id) {
            case kInput2AddBackup: {
                // The four older switches are one choice now; a change of any
                // of them (after loading an older file) sets the mode.
                bool changed = false;
                // takeChanged stands to the left of the || so that it runs for each of the four
                // switches. With the operands the other way round, the calls would stop after the
                // first changed switch, and the marks of the remaining ones would be left for a
                // later pass.
                for (std::int32_t id :
                     {kInput2Rivu, kInput2ExternalRds, kInput2Add, kInput2AddBackup})
                    changed = t.takeChanged(id) || changed;
                if (changed) {
                    // Folds four switches into one number. With none set the result is 4, and
                    // external RDS makes it 3. The RIVU switch overrides everything with 0.
                    // Otherwise "add to input" gives 1, or 2 when the backup switch is on too.
                    // Example: add and backup both on, with external RDS also set, give 2, because
                    // the later tests replace the first result. The backup switch alone changes
                    // nothing and leaves 4.
                    double mode = 4 - t.number(kInput2ExternalRds, 0);
                    if (t.number(kInput2Rivu, 0) != 0)
                        mode = 0;
                    else if (t.number(kInput2Add, 0) != 0)
                        mode = 1 + t.number(kInput2AddBackup, 0);
                    t.setNumber(kInput2Mode, mode);
                }
                break;
            }
            case kInput2Gain:
                t.setVisibleFlag(kInput2Gain, true);
                break;
            case kInput2SyncQuality:
                // Here built can simply be true: this loop runs only if the page of input 2 was
                // defined, and the choice 8186 has the same HVD condition as the page.
                showUnlessOff(
                    context, kInput2SyncMode, true,
                    {kInput2SyncHeader, kInput2SyncSpeed, kInput2ResampleView, kInput2SyncQuality});
                break;
            case kInput2TiltOn:
            case kInput2TiltRc:
                // Both tilt rows of input 2 are defined and then hidden. They still exist as
                // elements, so their values and the binding of the switch to the analyser's second
                // input tilt stay in place; only the display is affected.
                t.setVisibleFlag(row.id, false);
                break;
            default:
                break;
            }
        }
    }
    context.selectSection(kSectionSoundcardNormalOutput);
    if (!hvd) {
        for (const DefinitionRow& row : kNormalOutputRows) {
            // The same pair formula as for the inputs: instance 1 starts with output channels 2
            // and 3. continue skips the rules below, of which none belongs to these two rows.
            if (row.id == 511 || row.id == 512) {
                context.defineWithDefault(row, 2.0 * d.instanceNumber + (row.id == 512 ? 1 : 0),
                                          {});
                continue;
            }
            context.define(row);
            if (row.id == kNormalPage)
                t.setVisibleFlag(kNormalPage, realIo);
            if (row.id == kNormalExtraOffset) {
                // Hangs on the extra delay, the last row of the group, so that the eight elements
                // exist when their flags are set. The whole loop is outside HVD mode and the
                // choice is therefore there. The list contains the extra delay itself too.
                showUnlessOff(context, kNormalSyncMode, true,
                              {kNormalSyncFirst, 3804, 3805, 4123, 3806, 3807, 3808, 3809});
                // The speed's mark is taken into a variable of its own before the test. Written
                // directly into the || expression, it would not be taken when the maximum change
                // had been altered as well, and would turn up again on a later pass. A change of
                // either value sets the resample display back to 0.
                const bool speedChanged = t.takeChanged(kNormalSyncSpeed);
                if (t.takeChanged(kNormalSyncMaxChange) || speedChanged)
                    t.setNumber(kNormalResampleView, 0);
                // Keeps the turbo rate, used when the device is opened, from being lower than the
                // normal adjustment speed. With the start values 0.1 and 0.005 nothing changes;
                // with a speed of 0.2 the turbo of 0.1 is raised to 0.2. It is only ever raised
                // here, so lowering the speed again does not bring the old value back.
                t.setNumber(kNormalTurbo,
                            std::max(t.number(kNormalTurbo, 0), t.number(kNormalSyncSpeed, 0)));
            }
        }
    }
}

// Defines the FM output, its calibration, the low-latency page where that chain exists, and the
// self test. It has to run after defineSoundCardPages, whose input synchronisation speed it reads.
// The defaults bring the calibration values and the test in progress, so the test switches start
// in the state the defaults report.
void defineFmPages(DefinitionContext& context, const InputOutputDefaults& d,
                   InputOutputHooks& hooks) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionDirectSoundcardAccess);
    for (const DefinitionRow& row : kFmOutputRows) {
        context.define(row);
        // The same rule as for the main input: both settings of the second stage show only while
        // the FM tilt correction is on. The link switch comes before RC2 in the table, so both are
        // defined at this point.
        if (row.id == kFmTiltRc2) {
            const bool tilt = t.number(kFmTiltOn, 0) != 0;
            t.setVisibleFlag(kFmTiltLink, tilt);
            t.setVisibleFlag(kFmTiltRc2, tilt);
        }
        if (row.id == kFmExtraOffset) {
            // Input 2 has rows only outside HVD mode, so the delay is passed on only there. The
            // hook is called on each build, whether the delay has changed or not, and therefore
            // gets the value that the element has after being defined.
            if (!context.flags.hvd)
                hooks.copyExtraOffsetToInput2(t.number(kFmExtraOffset, 0));
            // The turbo rate is held at or above the adjustment speed, and that speed is the one
            // from the input page, element 534. It was defined by defineSoundCardPages; if this
            // ran first, the fallback of 0 would be read and the limit would have no effect.
            // Example: a speed of 0.5 lifts a turbo of 0.1 to 0.5.
            t.setNumber(kFmTurbo, std::max(t.number(kFmTurbo, 0), t.number(kInputSyncSpeed, 0)));
        }
    }

    context.selectSection(kSectionFmCalibration);
    context.defineAll(kFmCalibrationHeadRows);
    // mode and band together name the test that is on. Mode 1 is a volume tone and 2 a phase tone,
    // with band as the index; 3 is the phase test at 19 kHz, and 4 and 5 are those below and above
    // 38 kHz. Mode -1 with a negative band stands for the stereo tests.
    const int mode = d.calibrationTestMode;
    const int band = d.calibrationTestBand;
    // Each pass builds the five elements of one frequency. The index k is added to the base ids,
    // and 0 has to stay out because those ids are taken: 162 is the calibration switch and 14042
    // the frequency header. For k from 1 to 19 the volumes use 163 to 181 and the phases 182 to
    // 200, so the two ranges touch without overlapping.
    for (int n = 1; n <= 19; ++n) {
        const int k = calibrationIndexOfPass(n);
        const int hz = kCalibrationFrequencies[k];
        const std::string hzText = format("%d Hz", hz);
        for (const DefinitionRow& base : kFmCalibrationBandRows) {
            // Three different numbers go into the texts: the identifier counts from k - 1, the key
            // names the frequency in Hz, and the short code uses k. For k = 1 the volume row
            // becomes PARAM_FM_Calibrate_Volume_0, "... Volume 20 Hz" and FmCaV1. The frequency
            // text has no key or code; the tests replace a null by an empty pattern, since format
            // cannot take a null pointer.
            FormattedRow f(base, format(base.identifier, k - 1),
                           format(base.key ? base.key : "", hz),
                           format(base.shortCode ? base.shortCode : "", k));
            // Only the phase row has a frequency in its name and a doubled percent sign for the
            // value. The other names hold plain conversions such as %s or %.2f that are meant for
            // the display; sending them through format would pair them with an int. They are
            // therefore copied as they are.
            for (int i = 0; i < nameCount(base); ++i)
                f.setName(i, base.id == 181 ? format(base.names[i], hz) : base.names[i]);
            double number = 0;
            std::string text;
            // Each case fills either number or text, and the other one keeps its empty value. Both
            // are passed to defineWithDefault below, so one call serves the text row, the switches
            // and the floats alike.
            switch (base.id) {
            case 14042:
                text = hzText;
                break;
            case 162:
                number = d.calibrationVolumes[k];
                break;
            case 8999:
                number = mode == 1 && band == k;
                break;
            case 181:
                number = d.calibrationPhases[k];
                break;
            case 9018: {
                // Up to 10240 Hz the phase tone matches its own index in mode 2, and 19 kHz has a
                // mode of its own. Around 38 kHz a tone is named by the audio band that produces
                // it: 28000 and 48000 Hz lie 10 kHz away and belong to band 10 (10240 Hz), 33000
                // and 43000 Hz lie 5 kHz away and belong to band 9 (5120 Hz). Mode 4 is the lower
                // side and mode 5 the upper. The remaining frequencies, such as 23000 or 38000 Hz,
                // start as off.
                bool on = false;
                if (k < 11)
                    on = mode == 2 && band == k;
                else if (k == 11)
                    on = mode == 3;
                else if (k == 13 || k == 14)
                    on = mode == 4 && band == (k == 13 ? 10 : 9);
                else if (k == 16 || k == 17)
                    on = mode == 5 && band == (k == 16 ? 9 : 10);
                number = on;
                break;
            }
            }
            // The -1 stands where the destination rows pass a number for their %d patterns; here
            // the texts are already filled. k is the offset from the base id, which f.row still
            // carries. The row points into f, so the call has to come before the end of this pass.
            context.defineWithDefault(f.row, number, text, -1, k);
        }
    }
    // The stereo tests count downwards: with mode -1, band -1 turns on the first switch, -2 the
    // second and -3 the third. At most one of them starts as on, and none does while a tone test
    // from the loop above is running.
    for (int i = 0; i < 3; ++i)
        context.defineWithDefault(kFmCalibrationStereoRows[i], mode == -1 && band == -1 - i, {});

    // The rows carry a low-latency condition of their own; the test around them also keeps the
    // section from being selected and the page flag from being set when there is no such chain.
    // The page is hidden when real I/O is off, like the pages of the sound cards.
    if (context.flags.lowLatency) {
        context.selectSection(kSectionLowLatencyOutput);
        context.defineAll(kLowLatencyRows);
        t.setVisibleFlag(kLowLatencyPage, t.number(kUseRealIo, 1) != 0);
    }
    context.selectSection(kSectionIoSelfTest);
    context.defineAll(kSelfTestRows);
}

// Defines the codec's stream settings, its destinations, and the GPS and statistics pages, all in
// one file section. The section is selected even without a codec, but then the function returns
// before the first row, and none of these elements exist. Later code that reads them would get its
// fallback values.
void defineCodecPages(DefinitionContext& context, const InputOutputDefaults& d,
                      InputOutputHooks& hooks) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionQuadrel);
    if (!hooks.hasCodec())
        return;
    // Cuts the active key to the 32 characters that the key row allows. substr starts at 0, so a
    // shorter or empty key passes through unchanged and no exception can arise from the position.
    const std::string activeKey = d.codecActiveKey.substr(0, 32);
    for (const DefinitionRow& row : kCodecStreamRows) {
        // This first switch only decides where the start value comes from. The active key, the
        // typed password and the typed hash are taken from the defaults. The last two rows are
        // marked kNotSaved, so their text is supplied here rather than expected from a settings
        // file. The other rows use the table's value.
        switch (row.id) {
        case kCodecKey:
            context.defineWithDefault(row, 0, activeKey);
            break;
        case 11284:
            context.defineWithDefault(row, 0, d.codecPassword);
            break;
        case 11286:
            context.defineWithDefault(row, 0, d.codecEnteredKey);
            break;
        default:
            context.define(row);
            break;
        }
        // A second switch on the same id, because the rules need the row to be defined already.
        // Joining the two would mean repeating the define call in each case that has a rule.
        switch (row.id) {
        case kCodecPage:
            t.setVisibleFlag(kCodecPage, d.codecPageEnabled);
            break;
        case kCodecVersion:
            // An unavailable version returns to stream version "1" (value 0).
            t.setStoredCopy(kCodecVersion, 0);
            break;
        case kCodecBitrateV1: {
            // The two stream versions have separate bitrate elements, and exactly one of them is
            // on display. Value 0 of the version selects the first, and other values the second.
            // The shown flag and the visible flag are set together for both elements; the rule
            // waits for the second bitrate row, so the version and both bitrates are defined.
            const bool first = t.number(kCodecVersion, 0) == 0;
            t.setShownFlag(kCodecBitrateV0, first);
            t.setVisibleFlag(kCodecBitrateV0, first);
            t.setShownFlag(kCodecBitrateV1, !first);
            t.setVisibleFlag(kCodecBitrateV1, !first);
            break;
        }
        case kCodecFecInfo: {
            // The hint appears only when it has something to tell: the encoder is on, the span
            // between data and recovery data is above 0 and at least one recovery packet is sent.
            // Otherwise the note stays empty and is still written below, which clears the text of
            // an earlier build.
            const double span = t.number(kCodecFecDelay, 0);
            std::string note;
            if (t.number(kCodecEncoder, 0) != 0 && span > 0 &&
                t.number(kCodecFecOverhead, 0) >= 1) {
                // The latency grows in a straight line with the span in packets, on top of a fixed
                // part of 0.09 seconds. A span of 100 gives 1.0625 + 0.09, about 1.15, shown as
                // 1.2 seconds; the largest span of 255 gives 2.8 seconds. The finished sentence
                // fits well within the buffer.
                const float latency = static_cast<float>(span) * 0.010625074f + 0.09f;
                char text[95];
                std::snprintf(text, sizeof text,
                              "Minimum required decoder latency for error correction: %.1f seconds",
                              latency);
                note = text;
            }
            t.setText(kCodecFecInfo, note);
            break;
        }
        case kCodecNoHash:
            // The reminder shows while protection is switched on and the key element has no text.
            // Both rows stand before this one in the table. It looks at the active key and not at
            // the password or hash typed below it, so it stays until a key is active.
            t.setVisibleFlag(kCodecNoHash,
                             t.number(kCodecProtect, 0) != 0 && t.text(kCodecKey).empty());
            break;
        default:
            break;
        }
    }

    // The destination header has 4 columns at build time (5 above level 2).
    DefinitionRow header = kCodecDestinationHeadRows[0];
    // The fifth column is for the destination's description, whose row has level 3; switch,
    // address, port and interface have level 0 and fill the other four. The row is copied first,
    // since the table itself is constant.
    header.columns = context.userLevel > 2 ? 5 : 4;
    context.define(header);
    context.define(kCodecDestinationHeadRows[1]);
    for (int i = 0; i < kCodecDestinationCount; ++i) {
        const InputOutputDefaults::Destination& slot = d.destinations[i];
        for (const DefinitionRow& base : kCodecDestinationRows) {
            DefinitionRow row = base;
            // Slots 0 to 8 keep the levels from the table, and later ones are raised to level 100.
            // Those later slots are still built, with ids and stored values like the rest; only
            // their level differs. The change is made on the copy, so the next slot starts again
            // from the table's level.
            if (i > 8)
                row.level = 100;
            switch (base.id) {
            case 4217:
                // The first i fills the %d in the row's texts, the second is the offset from the
                // base id: slot 3 becomes element 4220 with identifier PARAM_QDRL_Enabled_3 and
                // short code QDROn3. The base ids of switch, address and port lie 100 apart, so
                // more than 100 slots would run into the next group.
                context.defineWithDefault(row, slot.on, {}, i, i);
                break;
            case 4317:
                context.defineWithDefault(row, 0, slot.address, i, i);
                break;
            case 4417:
                context.defineWithDefault(row, slot.port, {}, i, i);
                break;
            case 4653:
                context.defineWithDefault(row, slot.interfaceChoice, {}, i, i);
                break;
            // The description is the one row left, and it lands here without a test of its id. A
            // new kind of row in the destination table needs its own case above, or it would start
            // with the description as its text.
            default:
                context.defineWithDefault(row, 0, slot.description, i, i);
                break;
            }
        }
    }

    for (const DefinitionRow& row : kCodecGpsAndStatsRows) {
        // The five status rows start from the state in the defaults and not from the table, so
        // they show the present GPS data as soon as the page is built. The remaining rows of the
        // table take their own start values.
        switch (row.id) {
        case 11771:
            context.defineWithDefault(row, d.gpsLock, {});
            break;
        case 13024:
            context.defineWithDefault(row, d.nmeaData, {});
            break;
        case 13025:
            context.defineWithDefault(row, 0, d.gpsTimeText);
            break;
        case 13037:
            context.defineWithDefault(row, 0, d.gpsEncoderOffsetText);
            break;
        case 13041:
            context.defineWithDefault(row, 0, d.gpsStamperRateText);
            break;
        default:
            context.define(row);
            break;
        }
        if (row.id == kGpsBaudrate) {
            // Negative values of the device choice have a meaning of their own. With -1, the start
            // value, the device is given by name, so the name and the baud rate are shown. With -2
            // the clock offset is shown in place of both. With other values, say 3, only the baud
            // rate remains. The baud rate row is the last of the three, which is why the rule runs
            // there.
            const double device = t.number(kGpsDevice, 0);
            t.setShownFlag(kGpsDeviceName, device == -1);
            t.setVisibleFlag(kGpsDeviceName, device == -1);
            t.setShownFlag(kGpsClockOffset, device == -2);
            t.setVisibleFlag(kGpsClockOffset, device == -2);
            t.setShownFlag(kGpsBaudrate, device != -2);
            t.setVisibleFlag(kGpsBaudrate, device != -2);
        }
        if (row.id == 13041) {
            // The status values make sense only while time stamping is on, so the five elements
            // follow that switch. The rule hangs on the last of them, the sample rate text. The
            // status header is not in the list and keeps its flag.
            const bool stamping = t.number(kGpsStamping, 0) != 0;
            for (std::int32_t id : {11771, 13024, 13025, 13037, 13041})
                t.setVisibleFlag(id, stamping);
        }
        if (row.id == kAverageBitrate) {
            // A negative bitrate from the hook means that there is not enough data yet, and a text
            // says so. Otherwise the value in bit/s is rounded to the nearest kbit/s by adding 0.5
            // before the cut: 128700 gives 129.2 and so "129 kbit/s". A rate of 0 counts as a
            // result and is shown as "0 kbit/s".
            const int bitsPerSecond = hooks.codecAverageBitrate();
            char text[31];
            if (bitsPerSecond >= 0)
                std::snprintf(text, sizeof text, "%d kbit/s",
                              static_cast<int>(bitsPerSecond * 0.001 + 0.5));
            else
                std::snprintf(text, sizeof text, "Waiting for sufficient data");
            t.setText(kAverageBitrate, text);
        }
    }
}

} // namespace

// Makes the table available outside this unit with a range check. Both an index outside 0 to 19
// and index 0 itself give 0, so a caller can treat 0 as "no frequency" but cannot tell the two
// cases apart. Example: 11 gives 19000 and 20 gives 0.
int calibrationFrequency(int k) {
    return k >= 0 && k < 20 ? kCalibrationFrequencies[k] : 0;
}

// The order is the tree order and also a dependency: the FM rules read the input synchronisation
// speed defined by the first call. The codec pages read nothing from the other two and come last.
// The discovery state goes only to the first call, which defines the discovery switches.
void defineInputOutput(DefinitionContext& context, const InputOutputDefaults& defaults,
                       InputOutputHooks& hooks, DiscoveryState& discovery) {
    defineSoundCardPages(context, defaults, hooks, discovery);
    defineFmPages(context, defaults, hooks);
    defineCodecPages(context, defaults, hooks);
}

// Builds the CPU page in the order of the tables, with defaults that depend on the number of
// processors online. The thread meters come after the settings, and the low-latency part comes
// last because it can be left out. It reads back only elements that it has defined itself, so it
// does not depend on defineInputOutput having run.
void defineCpuAndLatency(DefinitionContext& context, const InputOutputDefaults& d,
                         InputOutputHooks& hooks) {
    DefinitionTarget& t = context.target();
    const int cpus = d.processorsOnline;
    context.selectSection(kSectionConfiguration);
    for (const DefinitionRow& row : kCpuHeadRows) {
        if (row.id == kCpuThroughput) {
            // The table's start value of 10 holds for two or more processors; a single one starts
            // at 1.
            context.defineWithDefault(row, cpus > 1 ? 10 : 1, {});
        } else if (row.id == kCpuLatency) {
            // Four or more processors start at 7, two or three at 6, and a single one at 1. The
            // tests go from the largest count down, so their order matters: with the test for more
            // than 1 in front, the value 7 would not be reached.
            context.defineWithDefault(row, cpus > 3 ? 7 : cpus > 1 ? 6 : 1, {});
        } else if (row.id == kCpuRtPriority) {
            // The table's maximum of 99 is only a placeholder; the real limit comes from the
            // system at run time. The change is made on a copy, because the table is constant. If
            // the system gives no answer, the maximum becomes 0.
            DefinitionRow priority = row;
            priority.maximum = hooks.realtimePriorityMax();
            context.define(priority);
        } else {
            context.define(row);
        }
    }
    // The section stays selected until the next call, so it is switched for latency, quality and
    // the CPU limit and then switched back for the rest of the page. Without the second call the
    // tail rows would be defined under this section instead of the configuration section.
    context.selectSection(kSectionGlobalProcessing);
    context.defineAll(kCpuCommonRows);
    context.selectSection(kSectionConfiguration);
    for (const DefinitionRow& row : kCpuTailRows) {
        // With one or two processors the screen refresh adjusts itself from the start; with three
        // or more the switch starts as off, although the table says 1. The choice affects only the
        // start value, not the range or the visibility.
        if (row.id == kScreenUpdateAuto)
            context.defineWithDefault(row, cpus < 3 ? 1 : 0, {});
        else
            context.define(row);
        // Two headers with the same title take turns: this one is visible when the CPU preference
        // is 3, the one below for other values. The preference was defined with the head rows, so
        // it can be read here. With the table's start value of 2 the second header shows.
        if (row.id == kPerThreadAlways)
            t.setVisibleFlag(kPerThreadAlways, t.number(kCpuPreferences, 0) == 3);
        if (row.id == kPerThreadSettings)
            t.setVisibleFlag(kPerThreadSettings, t.number(kCpuPreferences, 0) != 3);
    }
    for (int k = 0; k < 7; ++k) {
        const DefinitionRow& base = kCpuThreadMeterRow[0];
        // The identifier counts from 0 and the title from 1, so k = 0 gives
        // ID_CPU_ACTUAL_INTERNAL_THREAD_0 with "Thread 1". Meters have neither key nor short code,
        // and the empty texts passed for them are not used as long as the pattern has none.
        FormattedRow f(base, format(base.identifier, k), "", "");
        // The name is formatted twice in its life: "Thread %d|%%.1f %%%%" becomes "Thread 1|%.1f
        // %%" here, and the display later fills in the load and prints one percent sign. Dropping
        // a percent sign in the table would break one of the two steps.
        f.setName(0, format(base.names[0], k + 1));
        // The meters of the sixth and seventh threads are held by the password lock.
        if (k >= 5)
            f.row.flags |= kPasswordLocked;
        // f.row still has the id of the pattern; k is added to it as the offset, which gives the
        // seven meters the ids 11046 to 11052. The -1 says that no number is left to fill into the
        // texts.
        context.define(f.row, -1, k);
    }
    context.defineAll(kCpuTotalRows);
    // Everything below belongs to the low-latency chain. The rows have that condition too, but the
    // meters' flags are set directly and should not be touched when the elements were not built.
    if (!context.flags.lowLatency)
        return;
    context.defineAll(kCpuLowLatencyRows);
    // Read after its row has been defined just above. The fallback of 1 matches the start value of
    // the choice, so the first meter would be shown even if the element were missing.
    const double threads = t.number(kLowLatencyThreads, 1);
    for (int k = 0; k < 3; ++k) {
        const DefinitionRow& base = kCpuLowLatencyMeterRow[0];
        FormattedRow f(base, format(base.identifier, k), "", "");
        f.setName(0, format(base.names[0], k + 1));
        context.define(f.row, -1, k);
        // All three meters are built and the surplus ones hidden, so their ids exist whatever the
        // thread count is. With 2 threads the meters 11055 and 11056 are visible and 11057 is not.
        // The offset is added by hand here, because base.id is the id of the pattern.
        t.setVisibleFlag(base.id + k, k < threads);
    }
    // Comes after the loop so that the total load stands below the single threads in the tree.
    context.defineAll(kCpuLowLatencyTotalRow);
}
