#pragma once
// The declarative form of the parameter tree.
//
// Every element of the tree (page, header, marker, setting, display, button)
// is one DefinitionRow: its id and identifier, its class, its short code, its
// settings key, its names, its range or options, its default and the
// adjustments made after it is registered. A definition builder walks its
// rows in tree order through a DefinitionContext, which resolves the texts and
// the default, keeps the current settings section and hands each element to a
// DefinitionTarget. The target creates the real object and registers it; the
// rows never change, so the same tables serve the parameter set, the passes
// that walk the tree by position, and tests that build the tree with a fake
// target.

#include "params/options/OptionEntry.h"
#include "params/options/SectionTemplates.h"
#include "params/options/StartupFlags.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ConfigurationDefaults;

/// The class an element is built as.
enum class ElementKind : std::uint8_t {
    Page,           ///< PSubLevel, type 14; `style` is the page depth
    Header,         ///< PHr, type 39; `style` is the header value (1, 2 or 3)
    Marker,         ///< PBegin, type 41
    Bool,           ///< PBool, type 2; `style` is the display style 0..2
    Enum,           ///< PEnum, type 11
    Float,          ///< PFloat, type `typeCode` (3..7)
    Int,            ///< PInt, type 8
    Dec,            ///< PInt type 10 with the PDec operations, 4 digits
    String,         ///< PString, type 15; `maxLength`
    DisplayText,    ///< PDisplayText, type 45; `maxLength`
    Button,         ///< PButton, type 29; `action`
    ListManager,    ///< PListManager, type 52
    Wave,           ///< PWave, type 20
    CodecErrorList, ///< PKorvanKoekError, type 48
    Meter,          ///< PDisplayOne, type 17; `meter` says what it shows
    Resample,       ///< PResample, type 31 (a resampler view)
};

/// Adjustments and construction flags of a row.
enum DefinitionFlag : std::uint32_t {
    kNotTranslated = 1u << 0,        ///< the language table never replaces its names
    kResetClass0 = 1u << 1,          ///< kept out of every reset of a settings scope
    kNotSaved = 1u << 2,             ///< the settings writer skips it
    kNotEditable = 1u << 3,          ///< the operator cannot change it
    kNoRestoreOnStart = 1u << 4,     ///< a start-up reset restores the factory default
    kInverted = 1u << 5,             ///< switch shows the opposite of the stored value
    kDeprecated = 1u << 6,           ///< shown only while it differs from its default
    kMasked = 1u << 7,               ///< text field shows its text hidden (password)
    kWidth50 = 1u << 8,              ///< control width 50 instead of 100
    kNotAvailable = 1u << 9,         ///< made unavailable right after registration
    kAllowUnlisted = 1u << 10,       ///< enumeration keeps values outside its options
    kTreeList = 1u << 11,            ///< options shown as a tree
    kStoredState1 = 1u << 12,        ///< stored state 1: scope resets leave the value alone
    kSecret = 1u << 13,              ///< masked in web views and logs, readable in the main window
    kWidth50AboveLevel3 = 1u << 14,  ///< width 50 when the user level is above 3, else 100
    kAvailableWhenHosted = 1u << 15, ///< available only while the main window hosts the interface
    kIndexedNames = 1u << 17, ///< names are printf patterns of the loop index ("%%s" for the value)
    kVisibleFollowsAvailability = 1u << 18, ///< the visible flag follows the availability
    kShownFollowsAvailability = 1u << 19,   ///< the shown flag follows the availability
    kVisibleOff = 1u << 20,                 ///< the visible flag starts off
    kFineSteps = 1u << 21,                  ///< slider steps 1, 1 and 5 whatever the decimals
    kMainViewOnly = 1u << 22,               ///< shown in the main window only, never in a web view
    kStoredState0 = 1u << 23,               ///< stored state 0
    kMainViewEditOnly = 1u << 24, ///< editable only from the main window, never from a web view
    kPortNumber = 1u << 25, ///< a network port: values outside 1..65535 are refused with a message
    kSaved = 1u << 26,      ///< saved flag set explicitly after construction
};

/// Option lists that the parameter set builds at run time (devices, network
/// interfaces, languages, CPU choices) rather than a static table.
enum class OptionSource : std::uint8_t {
    Row, ///< the row's own `options`
    Languages,
    InputDevices,
    Input2Devices,
    NormalOutputDevices,
    OutputDevices, ///< FM and low-latency outputs
    NetworkInterfaces,
    Aes67Streams,
    CpuPresets,
    ThroughputCores,
    LatencyCores,
    Count
};

/// What a meter (PDisplayOne) shows.
enum class MeterSource : std::uint8_t {
    None,
    InputBuffer,
    Input2Buffer,
    NormalOutputBuffer,
    FmOutputBuffer,
    LowLatencyBuffer,
    ChainThreadLoad, ///< index: the main chain's thread
    ChainLoad,
    InterfaceLoad,
    LowLatencyThreadLoad, ///< index: the low-latency chain's thread
    LowLatencyLoad,
};

/// A meter's construction: percent scale (kind 2), range 100, offset 0,
/// ticks every 25 and 5, its colour scheme and text mode, and its source.
struct MeterSpec {
    MeterSource source = MeterSource::None;
    std::int32_t index = 0;
    std::int32_t colourScheme = -1;
    std::int32_t textMode = -1;
};

/// When a row is created at all.
enum class RowCondition : std::uint8_t {
    Always,
    LowLatency,      ///< only while lowLatencyEnabled
    Scheduler,       ///< only while schedulerEnabled
    NotHvd,          ///< only while hvdMode is off
    MicrophoneChain, ///< only while microphoneChainEnabled
};

/// Model actions a button can run (pressed under the instance's action lock).
enum class ButtonAction : std::uint8_t {
    None,
    VisitWebsite,
    ExportLanguage,
    ResetMedians,
    LogIn,
    LogOut,
    RestartSoundCards,
};

/// Where an element's factory default comes from: a number or text field of
/// the defaults record the builder is given, or the row's literal.
struct DefaultRef {
    double ConfigurationDefaults::*number = nullptr;
    std::string ConfigurationDefaults::*text = nullptr;
    /// Index of an application-block word (remembered answers), or -1.
    std::int32_t appWord = -1;
    double literal = 0.0;
    const char* literalText = "";
};

/// One element of the tree, as the definition tables give it. Texts are ISO
/// 8859-1; names are "label|printf format" from the longest to the shortest
/// form, or plain names for pages, headers and markers.
struct DefinitionRow {
    std::int32_t id = -1;
    const char* identifier = "";
    ElementKind kind = ElementKind::Header;
    /// First short code ("GlobWPX"); nullptr keeps the previous element's code.
    const char* shortCode = nullptr;
    /// Settings-file key; nullptr for elements without one. May be a printf
    /// format filled with a loop index.
    const char* key = nullptr;
    std::array<const char*, 4> names{};
    /// Required user level 0..4, or 100 (never shown in the level-based tree).
    std::int32_t level = 100;
    std::uint32_t flags = 0;
    RowCondition condition = RowCondition::Always;
    /// Page depth, header value, switch display style.
    std::int32_t style = 0;
    /// PFloat type code (3..7).
    std::int32_t typeCode = 3;
    std::int32_t formatCode = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    /// PFloat step, PInt / PDec / PListManager slider full scale.
    double step = 0.0;
    double curve = 1.0;
    double scale = 1.0;
    /// Option table of an enumeration (empty: filled by others later).
    OptionRows options{};
    /// PEnum value step for slider positions.
    std::int32_t valueStep = 0;
    /// Maximum text length (PString, PDisplayText), entry count (error list).
    std::int32_t maxLength = 0;
    DefaultRef defaultRef{};
    ButtonAction action = ButtonAction::None;
    // The fields below are given only where they differ from their defaults.
    /// dB reference of a PFloatDb.
    double reference = 1.0;
    /// Second display multiplier (1000: seconds shown as milliseconds).
    double displayFactor = 1.0;
    /// Web box size in percent (0: the class default, 100 and 50).
    std::int32_t width = 0;
    std::int32_t height = 0;
    /// Columns of a collapsible header's container.
    std::int32_t columns = 1;
    /// First name of a count-2 key record (the file key is `key`).
    const char* keyName = nullptr;
    OptionSource optionSource = OptionSource::Row;
    MeterSpec meter{};
};

/// The number of names a row gives.
constexpr int nameCount(const DefinitionRow& row) {
    int n = 0;
    while (n < 4 && row.names[n] != nullptr)
        ++n;
    return n;
}

/// Whether `kind` is a value parameter (one that can carry a key and a section).
constexpr bool isValueKind(ElementKind kind) {
    switch (kind) {
    case ElementKind::Bool:
    case ElementKind::Enum:
    case ElementKind::Float:
    case ElementKind::Int:
    case ElementKind::Dec:
    case ElementKind::String:
    case ElementKind::ListManager:
    case ElementKind::Wave:
        return true;
    default:
        return false;
    }
}

/// The type code of the class an element is built as.
constexpr std::int32_t typeCodeOf(const DefinitionRow& row) {
    switch (row.kind) {
    case ElementKind::Page:
        return 14;
    case ElementKind::Header:
        return 39;
    case ElementKind::Marker:
        return 41;
    case ElementKind::Bool:
        return 2;
    case ElementKind::Enum:
        return 11;
    case ElementKind::Float:
        return row.typeCode;
    case ElementKind::Int:
        return 8;
    case ElementKind::Dec:
        return 10;
    case ElementKind::String:
        return 15;
    case ElementKind::DisplayText:
        return 45;
    case ElementKind::Button:
        return 29;
    case ElementKind::ListManager:
        return 52;
    case ElementKind::Wave:
        return 20;
    case ElementKind::CodecErrorList:
        return 48;
    case ElementKind::Meter:
        return 17;
    case ElementKind::Resample:
        return 31;
    }
    return 0;
}

/// One element ready to be built: the row with its texts resolved (loop
/// index filled in), its section, its default and its effective adjustments.
/// The views point into the context's scratch and live until the next element.
struct ElementSpec {
    const DefinitionRow* row = nullptr;
    std::int32_t id = -1;
    std::string_view identifier;
    std::string_view shortCode; ///< empty: cleared; see keepShortCode
    bool keepShortCode = false; ///< the row gives no code: keep the previous one
    std::string_view key;       ///< empty for elements without a key
    std::array<std::string_view, 4> names{};
    int nameCount = 0;
    const SectionTemplate* section = nullptr;
    double defaultNumber = 0.0;
    std::string_view defaultText;
    std::uint32_t flags = 0;
    std::int32_t widthPercent = 100;
    std::int32_t heightPercent = 50;
    /// The option rows the element is built with (after any table choice).
    OptionRows options{};
};

/// Builds and registers the elements a builder defines. The parameter set's
/// target constructs the parameter classes; tests use a recording target.
class DefinitionTarget {
public:
    virtual ~DefinitionTarget() = default;
    /// Creates the element, registers it (advancing `counter` once, whether or
    /// not its id could be indexed) and applies its adjustments.
    virtual void addElement(const ElementSpec& spec, std::int32_t& counter) = 0;
    /// Sets the value of an element defined earlier (a value computed after
    /// registration, such as the active schedule entry's switch).
    virtual void setNumber(std::int32_t id, double value) { (void)id, (void)value; }
    /// The current value of a registered element; `fallback` when the id has
    /// no element (or the element is unavailable, which counts as 0 by then).
    virtual double number(std::int32_t id, double fallback) const {
        (void)id;
        return fallback;
    }
    /// The current text of a registered text element ("" when none).
    virtual std::string text(std::int32_t id) const {
        (void)id;
        return {};
    }
    /// Sets the text of an element defined earlier.
    virtual void setText(std::int32_t id, std::string_view text) { (void)id, (void)text; }
    /// Sets the visible flag (left alone while it follows the availability).
    virtual void setVisibleFlag(std::int32_t id, bool visible) { (void)id, (void)visible; }
    /// Sets the shown flag (left alone while it follows the availability).
    virtual void setShownFlag(std::int32_t id, bool shown) { (void)id, (void)shown; }
    /// Sets the value the element returns to when it becomes unavailable (its
    /// stored copy); a change turns that reset on, marks every view changed and
    /// queues the element.
    virtual void setStoredCopy(std::int32_t id, double value) { (void)id, (void)value; }
    /// Takes (reads and clears) the element's change flag of view slot 30.
    virtual bool takeChanged(std::int32_t id) {
        (void)id;
        return false;
    }
};
