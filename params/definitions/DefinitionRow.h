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

#include "params/RecordBinding.h"
#include "params/definitions/BlockMeterResolver.h"
#include "params/options/OptionEntry.h"
#include "params/options/SectionTemplates.h"
#include "params/options/StartupFlags.h"

#include <array>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>

struct ConfigurationDefaults;
struct EqCurve;
struct ProcessingSettings;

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
    // Curves of the processing pages.
    Peq,          ///< PPeq, type 16; `style` 1: one-sided; `maxLength`: the range
    MbBands,      ///< PMbBands, type 25; `display`: the two rings
    PhaseRotator, ///< PPhaseRotator, type 23
    // Displays of processing blocks (`display` says what each shows).
    Spectrum,     ///< PSpectrum, type 47
    Rf,           ///< PRf, type 44; `display.index`: the analyser
    DcWave,       ///< PDcWave, type 21
    Azimuth,      ///< PAzimuth, type 24
    Bs412,        ///< PBs412, type 26; `style` bit 0 history graph, bit 1 level graph
    FlagDisplay,  ///< PFlagDisplay, type `typeCode`
    Rds,          ///< PRds, type 27; `style`: the kind
    BandpassMini, ///< PBandpassMini, type 35
    FmMini,       ///< PFmMini, type 36
    SummaryMini,  ///< PSummaryMini, type `typeCode`
    // Meters and scopes.
    DisplayTwo,   ///< PDisplayTwo, type 18; `meter` gives both sources and the scale
    DisplayDbs,   ///< PDisplayDbs, type 19; `meter.scale`
    Mpx,          ///< PMpx, type 22; `display`, `style`: highest frequency shown (Hz)
    Gonio,        ///< PGonio, type 50; `display`: left and right rings
    // Popups and actions.
    Popup,        ///< PWarning without a title, type 33 (a small notice); `popup`
    Question,     ///< PQuestion, type 34; `popup` with its answers
    Warning,      ///< PWarning, type 32; `popup`
    EnumAction,   ///< PEnumAction, type 12 (options as Enum)
    Link,         ///< PLink, type 51; `text`: the web path; `style` 1: an upload
    // Value variants and structure.
    FloatInvDisp, ///< PFloatInvDisp, type 5 (arguments as Float)
    FloatRev,     ///< PFloatRev, type 6 (arguments as Float)
    Hex,          ///< PHex, type 9 (arguments as Int)
    Copy,         ///< PCopy, type 42: a second appearance of the element of its id
    Br,           ///< PBr, type 40
    Empty,        ///< PEmpty, type 1
    BottomSwitch, ///< PBottomSwitch, type 43: a base element without a value
    Preclip,      ///< PPreclip, type 46: the clipper engine's pre-limiter display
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
    kBypassDisplay = 1u << 16,       ///< a display that shows when its block is bypassed
    kIndexedNames = 1u << 17, ///< names are printf patterns of the loop index ("%%s" for the value)
    kVisibleFollowsAvailability = 1u << 18, ///< the visible flag follows the availability
    kShownFollowsAvailability = 1u << 19,   ///< the shown flag follows the availability
    kVisibleOff = 1u << 20,                 ///< the visible flag starts off
    kFineSteps = 1u << 21,                  ///< fine slider ticks (1, 1, 100; dB 1, 1, 5)
    kMainViewOnly = 1u << 22,               ///< shown in the main window only, never in a web view
    kStoredState0 = 1u << 23,               ///< stored state 0
    kMainViewEditOnly = 1u << 24, ///< editable only from the main window, never from a web view
    kPortNumber = 1u << 25, ///< a network port: values outside 1..65535 are refused with a message
    kSaved = 1u << 26,      ///< saved flag set explicitly after construction
    /// The settings end: the whole-settings file (ID_SAVE_TOTALINI) holds
    /// every element before this one.
    kSettingsEnd = 1u << 27,
    /// Not loadable: a settings load leaves the value alone. With kNotSaved
    /// the element is neither read nor written.
    kNotLoadable = 1u << 28,
    kReversedSlider = 1u << 29,  ///< PFloat: the slider runs from maximum to minimum
    kReciprocalCurve = 1u << 30, ///< PFloat: the curve works on the reciprocal value
    /// The password lock takes it out of the page tree and holds it (a page
    /// with everything on it) against changes.
    kPasswordLocked = 1u << 31,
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
    Block, ///< a processing block's meter: `block`, `meter` and `index`
    History, ///< meter `index` of the instance's display histories
};

/// A meter's scale: kind (0 none, 1 dB, 2 percent), range, start, major and
/// minor tick steps.
struct MeterScale {
    std::int32_t kind = 2;
    std::int32_t range = 100;
    std::int32_t start = 0;
    std::int32_t major = 25;
    std::int32_t minor = 5;
};

/// A meter's construction: percent scale (kind 2), range 100, offset 0,
/// ticks every 25 and 5, its colour scheme and text mode, and its source.
struct MeterSpec {
    MeterSource source = MeterSource::None;
    std::int32_t index = 0;
    std::int32_t colourScheme = -1;
    std::int32_t textMode = -1;
    /// Block meters: the block and its meter (the element's loop offset and
    /// `index` are added to the meter).
    MeterBlock block = MeterBlock::None;
    std::int32_t meter = 0;
    /// A two-channel meter's second source: `meter` + this.
    std::int32_t secondOffset = 1;
    MeterScale scale{};
    bool styleFlag = false;
    bool peakFlag = false;
};

/// Which record of the processing instance a display reads.
enum class DisplaySource : std::uint8_t {
    None,
    SetRing,      ///< ring `index` of the instance's set of past samples (`second` too)
    HolderRing,   ///< ring `index` of the holder of past samples (`second` too)
    RfAnalyser,   ///< RF analyser `index`
    Azimuth,      ///< the main chain's azimuth history
    PhaseRotator, ///< the rotator page's curve
};

struct DisplaySpec {
    DisplaySource source = DisplaySource::None;
    std::int32_t index = 0;
    /// A second ring (scopes and band views), -1 for none.
    std::int32_t second = -1;
    /// The display's own option (flag B of the multiplex and goniometer views).
    bool flag = false;
};

/// A PFloat's end text: the text shown at the end value.
struct EndText {
    const char* text = nullptr;
    double value = 0.0;
};

/// A PFloat shown together with what it does to two other settings (the
/// "x2.00 (1.00x: 0.5 ms, 10.0 ms)" texts): `a` scales times `b` and `c` by
/// their factors (divides with `divide`). Ids; -1 for none.
struct LinkedDisplayRow {
    std::int32_t a = -1;
    std::int32_t b = -1;
    double factorB = 1.0;
    std::int32_t c = -1;
    double factorC = 1.0;
    bool divide = false;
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
    BandsYes0, ///< the band-count question's answers of multiband sections 0 .. 5
    BandsYes1,
    BandsYes2,
    BandsYes3,
    BandsYes4,
    BandsYes5,
    BandsNo0,
    BandsNo1,
    BandsNo2,
    BandsNo3,
    BandsNo4,
    BandsNo5,
    ExtremeNo,
    CloseYes,
    OpenHelp,
    OpenDownload,
    OpenSocial1,
    OpenSocial2,
    CreatePreset,
    ExportPreset,
    ExportCurrentSettings,
    SaveCurrentSettings,
    ClearRecentPresets,
    ResetLoudness,
    ResetRdsCounters, ///< zeroes the RDS encoder's group counters
    ClearMicDehummerTraining,
    OpenAbout,              ///< opens the about page (none without a window)
    UpdateLegacyClipper,    ///< switches both legacy clipper settings off
    StopPnrLearning,        ///< continuous learning and the dehummer off, training reset
    ClearDehummerTraining,  ///< the main input's dehummer
    StreamKeyFromPassword,  ///< the codec's stream key made from the entered password
    ActivateStreamKey,      ///< the entered stream key made the codec's active one
    ResetCodecMeasurements, ///< restarts the codec's average bit-rate measurement
    Count                   ///< the number of actions
};

/// One answer of a question.
struct AnswerRow {
    const char* label = "";
    ButtonAction action = ButtonAction::None;
    std::int32_t value = 0;
    /// The answer can be remembered; `optionLabel` names it in the setting.
    bool remember = false;
    const char* optionLabel = nullptr;
};

/// A popup's texts, size, its remembered-answer setting and its answers.
struct PopupSpec {
    const char* title = nullptr;
    const char* message = "";
    std::int32_t width = 0;
    std::int32_t height = 0;
    /// The PEnum that remembers the answer (an element defined earlier), -1 none.
    std::int32_t rememberId = -1;
    bool offerDontWarnAgain = false;
    std::span<const AnswerRow> answers{};
};

/// Where an element's factory default comes from: a number or text field of
/// the defaults record the builder is given, a field of the processing
/// settings the builder is given, or the row's literal.
struct DefaultRef {
    double ConfigurationDefaults::*number = nullptr;
    std::string ConfigurationDefaults::*text = nullptr;
    /// Reads the default from the processing settings (a captureless lambda
    /// naming the field), so no processing default is copied into a row.
    double (*processing)(const ProcessingSettings&) = nullptr;
    /// An equaliser curve's default, read the same way (null: a flat curve).
    const EqCurve& (*curve)(const ProcessingSettings&) = nullptr;
    /// Index of an application-block word (remembered answers), or -1.
    std::int32_t appWord = -1;
    double literal = 0.0;
    const char* literalText = "";
    /// The record the row is bound to, whose value in a fresh record is the
    /// default (see DefinitionRow::boundRecord); the literal where there is
    /// no record.
    RecordBinding record{};
};

/// One element of the tree, as the definition tables give it. Texts are ISO
/// 8859-1; names are "label|printf format" from the longest to the shortest
/// form, or plain names for pages, headers and markers.
/// A row's `width` for an element that takes no web box width (a meter's scale).
inline constexpr std::int32_t kNoBoxWidth = -1;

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
    /// Web box size in percent (0: the class default, 100 and 50;
    /// kNoBoxWidth: the element takes no width of its own).
    std::int32_t width = 0;
    std::int32_t height = 0;
    /// Columns of a collapsible header's container.
    std::int32_t columns = 1;
    /// First name of a count-2 key record (the file key is `key`).
    const char* keyName = nullptr;
    OptionSource optionSource = OptionSource::Row;
    MeterSpec meter{};
    /// Displays of processing blocks: what they show.
    DisplaySpec display{};
    /// PFloat end texts.
    EndText lowEnd{};
    EndText highEnd{};
    /// The popup a value parameter raises when an operator changes it, -1 none.
    std::int32_t popupLink = -1;
    LinkedDisplayRow linked{};
    /// PFloat: the unit factor and the display offset are the values of these
    /// elements (-1: `displayFactor` and 0).
    std::int32_t unitFactorFrom = -1;
    std::int32_t displayOffsetFrom = -1;
    /// Popups, questions and warnings.
    PopupSpec popup{};
    /// A further text (a link's web path).
    const char* text = nullptr;
    /// The rule of its page that shows it, in that page's own enumeration
    /// (0 everywhere: no rule, it keeps its states); see shownBy.
    std::uint8_t shown = 0;
    /// Where the saved value lives in the processing instance (see boundTo).
    RecordBinding binding{};
    /// The category bit the views' masks test (0: the one of its group); see
    /// inCategory.
    std::uint16_t category = 0;
    /// A read-only text shown as a message body: wrapped over as many lines
    /// as it needs rather than cut to one.
    bool messageBody = false;

    /// The row needing user level `required` (0..4, 100: none reaches it).
    constexpr DefinitionRow atLevel(std::int32_t required) const {
        DefinitionRow row = *this;
        row.level = required;
        return row;
    }
    /// The read-only text shown as a message body.
    constexpr DefinitionRow asMessageBody() const {
        DefinitionRow row = *this;
        row.messageBody = true;
        return row;
    }
    /// The row whose change by the operator raises question `popup` first.
    constexpr DefinitionRow askingFirst(std::int32_t popup) const {
        DefinitionRow row = *this;
        row.popupLink = popup;
        return row;
    }
    /// The row in category `bit` rather than its group's.
    constexpr DefinitionRow inCategory(std::uint16_t bit) const {
        DefinitionRow row = *this;
        row.category = bit;
        return row;
    }
    /// The row shown by its page's rule `rule` (an enumeration of that page
    /// whose first value is "no rule").
    template <typename Rule> constexpr DefinitionRow shownBy(Rule rule) const {
        DefinitionRow row = *this;
        row.shown = static_cast<std::uint8_t>(rule);
        return row;
    }
    /// The row the password lock holds (kPasswordLocked).
    constexpr DefinitionRow passwordLocked() const {
        DefinitionRow row = *this;
        row.flags |= kPasswordLocked;
        return row;
    }
    /// The row whose value both settings passes carry through `record`.
    constexpr DefinitionRow boundTo(RecordBinding record) const {
        DefinitionRow row = *this;
        row.binding = record;
        return row;
    }
    /// The pair the element keeps: the row's binding, else the record its
    /// default is read from.
    constexpr RecordBinding boundRecord() const { return binding ? binding : defaultRef.record; }
};

/// A table of rows in category `bit`, but for the rows that name their own.
template <std::size_t N>
constexpr std::array<DefinitionRow, N> inCategory(std::uint16_t bit,
                                                  const DefinitionRow (&rows)[N]) {
    std::array<DefinitionRow, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = rows[i].category != 0 ? rows[i] : rows[i].inCategory(bit);
    return out;
}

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
    case ElementKind::Peq:
    case ElementKind::EnumAction:
    case ElementKind::FloatInvDisp:
    case ElementKind::FloatRev:
    case ElementKind::Hex:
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
    case ElementKind::Peq:
        return 16;
    case ElementKind::MbBands:
        return 25;
    case ElementKind::PhaseRotator:
        return 23;
    case ElementKind::Spectrum:
        return 47;
    case ElementKind::Preclip:
        return 46;
    case ElementKind::Rf:
        return 44;
    case ElementKind::DcWave:
        return 21;
    case ElementKind::Azimuth:
        return 24;
    case ElementKind::Bs412:
        return 26;
    case ElementKind::FlagDisplay:
    case ElementKind::SummaryMini:
        return row.typeCode;
    case ElementKind::Rds:
        return 27;
    case ElementKind::BandpassMini:
        return 35;
    case ElementKind::FmMini:
        return 36;
    case ElementKind::DisplayTwo:
        return 18;
    case ElementKind::DisplayDbs:
        return 19;
    case ElementKind::Mpx:
        return 22;
    case ElementKind::Gonio:
        return 50;
    case ElementKind::Popup:
        return 33;
    case ElementKind::Question:
        return 34;
    case ElementKind::Warning:
        return 32;
    case ElementKind::EnumAction:
        return 12;
    case ElementKind::Link:
        return 51;
    case ElementKind::FloatInvDisp:
        return 5;
    case ElementKind::FloatRev:
        return 6;
    case ElementKind::Hex:
        return 9;
    case ElementKind::Copy:
        return 42;
    case ElementKind::Br:
        return 40;
    case ElementKind::Empty:
        return 1;
    case ElementKind::BottomSwitch:
        return 43;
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
    /// An equaliser curve's default (null: flat).
    const EqCurve* defaultCurve = nullptr;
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
    /// Sets a float element's maximum (the limit only; the value is not clamped).
    virtual void setMaximum(std::int32_t id, double maximum) { (void)id, (void)maximum; }
    /// Sets whether the operator may edit the element.
    virtual void setEditable(std::int32_t id, bool editable) { (void)id, (void)editable; }
    /// Sets the visible flag (left alone while it follows the availability).
    virtual void setVisibleFlag(std::int32_t id, bool visible) { (void)id, (void)visible; }
    /// Sets the shown flag (left alone while it follows the availability).
    virtual void setShownFlag(std::int32_t id, bool shown) { (void)id, (void)shown; }
    /// Gives a band meter its frequency caption ("%d Hz", the frequency rounded).
    virtual void setFrequencyCaption(std::int32_t id, double hz) { (void)id, (void)hz; }
    /// Sets the value the element returns to when it becomes unavailable (its
    /// stored copy); a change turns that reset on, marks every view changed and
    /// queues the element.
    virtual void setStoredCopy(std::int32_t id, double value) { (void)id, (void)value; }
    /// Sets a float element's display factor (the number shown is its value
    /// x its display scale x this factor).
    virtual void setDisplayFactor(std::int32_t id, double factor) { (void)id, (void)factor; }
    /// Sets a float element's value as its slider does: a value at or past a
    /// named end's snap threshold becomes that end's value.
    virtual void setNumberSnapped(std::int32_t id, double value) { setNumber(id, value); }
    /// Keeps the element shown whatever its deprecated-setting rule says.
    virtual void setAlwaysShown(std::int32_t id, bool always) { (void)id, (void)always; }
    /// Sets a float element's display offset (added to the shown number).
    virtual void setDisplayOffset(std::int32_t id, double offset) { (void)id, (void)offset; }
    /// Raises every stored curve of a curve element to at least `floor` dB
    /// (each changed record's version counter once).
    virtual void setCurveFloor(std::int32_t id, float floor) { (void)id, (void)floor; }
    /// Takes (reads and clears) the element's change flag of view slot 30.
    virtual bool takeChanged(std::int32_t id) {
        (void)id;
        return false;
    }
    /// Marks the element's value changed in every view and queues it for
    /// redraw (a value text computed from other elements).
    virtual void markValueChanged(std::int32_t id) { (void)id; }
    /// Empties the translation table: every element shows the texts it was
    /// built with, and no language counts as loaded.
    virtual void restoreBuiltInTexts() {}
    /// The input phase offset the main chain's stereo block measures (a
    /// fraction of 180 degrees; 0 without a block).
    virtual float stereoInputPhaseOffset() const { return 0.0f; }
};

/// Arms the reset to `value` that element `id` gets when it becomes
/// unavailable (nothing while it holds that value: such a reset would
/// change nothing).
inline void resetWhenUnavailableAt(DefinitionTarget& t, std::int32_t id, double value) {
    if (t.number(id, value) != value)
        t.setStoredCopy(id, value);
}
