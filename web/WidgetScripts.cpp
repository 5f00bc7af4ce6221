/*
 * Turns the parameter list into JavaScript that tells a browser which widget to draw for each
 * parameter. The modern script only maps ids to widget kinds, while the classic one writes a
 * constructor call per parameter with its labels, state and value for one view. Both collect text
 * in a buffer and pass it to the caller's send function between two parameters once it is large
 * enough, then send the rest at the end. Texts taken from parameters go through escapeJsString
 * before they are put between quotes.
 */
#include "web/WidgetScripts.h"

#include "params/CurveParams.h"
#include "params/HelpTextTable.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/PDisplayText.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ReadoutTexts.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace web {

namespace {

// Checked after a parameter's text is added, so a part can be longer than this by the length of
// its last entry.
constexpr std::size_t kSendAbove = 32768;
// Counts characters of the label before escaping, while kEscapedLabel limits the escaped result. A
// label of 100 quotes just fits in 200 characters, but one of 100 "<" signs, four characters each,
// is cut after 50.
constexpr std::size_t kLabelCharacters = 100;
constexpr std::size_t kEscapedLabel = 200;
constexpr std::size_t kLongText = 16384;
constexpr std::size_t kHelpCharacters = 65533;

// The names and numbers are spelled out again in writeModernWidgetScript, so a new kind has to be
// added in both places. The line has no declaring keyword; the classic writer puts "var " in
// front.
const char* const kWidgetTypeLine =
    "WIDGETTYPE = {OMITTED: 0, WAVE: 1, MPX: 2, RF: 3, PEQ: 4, DISPLAYONE: 5, DISPLAYTWO: 6, "
    "SLIDER: 7, BOOL_CHECK: 8, HEX: 9, DEC: 10, STRING: 11, ENUM: 12, BOOL_SWITCH: 13, "
    "ENUMACTION2: 14, MBBANDS: 15, BUTTON: 16, SPECTRUM: 17, ENUMACTION2A: 18, KORVANKOEKERROR: 19, "
    "QUADRELRECEIVER: 20, HEADER: 21, DISPLAYDBS: 22, LINK: 23, BOOL_STATUS: 24, LISTMANAGER: 25, "
    "DCWAVE: 26};\n";
const char* const kScaleTypeLine = "SCALETYPE = {None: 0,   Decibel: 1,   Percent: 2,   Hertz: 3,   Integer: 4};\n";

// The classic frames' constructors: each keeps its arguments by name in
// WIDGET[id], with the widget kind it draws as. The script ends inside the
// block the generated calls fill (they write T and F for true and false).
const char* const kClassicFunctions = R"(var WIDGET = [];
function keep(id, type, names, values) {
    var w = { id: id, type: type };
    for (var i = 0; i < names.length; i++) { w[names[i]] = values[i]; }
    WIDGET[id] = w;
    return w;
}
var BASE = ['id', 'enabled', 'active', 'labels', 'value_texts'];
function named(rest) { return BASE.concat(rest); }
function AddWidget(id, enabled, active, labels, value_texts, zoomable, editable) {
    keep(id, WIDGETTYPE.OMITTED, named(['zoomable', 'editable']), arguments);
}
function AddSlider(id, enabled, active, labels, value_texts, editable, value_numonly_text, position,
                   preset_default_position, steps, steps_normal, steps_normal_drag, steps_fast) {
    keep(id, WIDGETTYPE.SLIDER, named(['editable', 'value_numonly_text', 'position', 'preset_default_position',
         'steps', 'steps_normal', 'steps_normal_drag', 'steps_fast']), arguments);
}
function AddBool(id, enabled, active, labels, value_texts, editable, value, switch_type, show_inverted) {
    var kinds = [WIDGETTYPE.BOOL_CHECK, WIDGETTYPE.BOOL_SWITCH, WIDGETTYPE.BOOL_STATUS];
    keep(id, kinds[switch_type] || WIDGETTYPE.BOOL_CHECK,
         named(['editable', 'value', 'switch_type', 'show_inverted']), arguments);
}
function AddEnum(id, enabled, active, labels, value_texts, index, type_action2) {
    keep(id, type_action2 ? WIDGETTYPE.ENUMACTION2 : WIDGETTYPE.ENUM, named(['index', 'type_action2']), arguments);
}
function AddEnumPreset(id, enabled, active, labels, value_texts, nPresets, activeConfig) {
    keep(id, WIDGETTYPE.ENUMACTION2A, named(['nPresets', 'activeConfig']), arguments);
}
function AddButton(id, enabled, active, labels, value_texts) { keep(id, WIDGETTYPE.BUTTON, BASE, arguments); }
function AddHeader(id, enabled, active, labels, value_texts) { keep(id, WIDGETTYPE.HEADER, BASE, arguments); }
function AddString(id, enabled, active, labels, editable, is_password, hash_with, text, max_len) {
    keep(id, WIDGETTYPE.STRING, ['id', 'enabled', 'active', 'labels', 'editable', 'is_password', 'hash_with',
         'text', 'max_len'], arguments);
}
function AddDisplayText(id, enabled, active, labels, value_texts, editable, is_password, text, max_len) {
    keep(id, WIDGETTYPE.STRING, named(['editable', 'is_password', 'text', 'max_len']), arguments);
}
function AddHex(id, enabled, active, labels, value_texts, editable, value, digits) {
    keep(id, WIDGETTYPE.HEX, named(['editable', 'value', 'digits']), arguments);
}
function AddDec(id, enabled, active, labels, value_texts, editable, value, digits) {
    keep(id, WIDGETTYPE.DEC, named(['editable', 'value', 'digits']), arguments);
}
var METER = ['color', 'scaleType', 'range', 'start', 'primary_step', 'secondary_step'];
function AddDisplayOne(id, enabled, active, labels, value_texts, color, scaleType, range, start, primary_step,
                       secondary_step) {
    keep(id, WIDGETTYPE.DISPLAYONE, named(METER), arguments);
}
function AddDisplayTwo(id, enabled, active, labels, value_texts, color, scaleType, range, start, primary_step,
                       secondary_step) {
    keep(id, WIDGETTYPE.DISPLAYTWO, named(METER), arguments);
}
function AddDisplayDbs(id, enabled, active, range, start, primary_step, secondary_step) {
    keep(id, WIDGETTYPE.DISPLAYDBS, ['id', 'enabled', 'active', 'range', 'start', 'primary_step',
         'secondary_step'], arguments);
}
function AddLink(id, enabled, active, labels, value_texts, url, is_upload) {
    keep(id, WIDGETTYPE.LINK, named(['url', 'is_upload']), arguments);
}
function AddListManager(id, enabled, active, labels, value_texts, value, min, max) {
    keep(id, WIDGETTYPE.LISTMANAGER, named(['value', 'min', 'max']), arguments);
}
function display(type) {
    return function (id, enabled, active, labels, value_texts, max_width) {
        keep(id, type, named(['max_width']), arguments);
    };
}
var AddWave = display(WIDGETTYPE.WAVE), AddDcWave = display(WIDGETTYPE.DCWAVE);
var AddQDRLReceiver = display(WIDGETTYPE.QUADRELRECEIVER), AddMpx = display(WIDGETTYPE.MPX);
var AddSpectrum = display(WIDGETTYPE.SPECTRUM), AddRf = display(WIDGETTYPE.RF);
var AddMbBands = display(WIDGETTYPE.MBBANDS);
function AddPEQ(id, enabled, active, labels, value_texts, max_width, is_percentage) {
    keep(id, WIDGETTYPE.PEQ, named(['max_width', 'is_percentage']), arguments);
}
function AddKoekError(id, enabled, active, labels, value_texts, max_errors) {
    keep(id, WIDGETTYPE.KORVANKOEKERROR, named(['max_errors']), arguments);
}
{
var T=true;
var F=false;
)";

/// One parameter's call: "A,L1,L2" is common to nearly all of them.
class ClassicCall {
public:
    // Splits the view's text at the first bar: "Gain|dB" gives "Gain" and "dB". Without a bar the
    // whole text, up to 100 characters, is the first label and the second stays empty. A
    // TYPE_STRING parameter drops the second part, because AddString takes one label only.
    ClassicCall(Param& p, int view) : p_(p), view_(view) {
        const char* text = p.getViewText(view, 0);
        const std::string whole = text != nullptr ? text : "";
        const std::size_t bar = whole.find('|');
        before_ = whole.substr(0, std::min(bar, kLabelCharacters));
        if (bar != std::string::npos && p.type != TYPE_STRING)
            after_ = whole.substr(bar + 1, kLabelCharacters);
    }

    // Builds the leading id, enabled and active arguments, such as "829,T,F" for a parameter that
    // is available but not shown in the view. A button also counts as disabled where the view may
    // not edit it. With alwaysOn both flags are T whatever the parameter's state.
    std::string a(bool alwaysOn = false) const {
        if (alwaysOn)
            return std::to_string(p_.id) + ",T,T";
        bool enabled = p_.available;
        if (p_.type == TYPE_BUTTON)
            enabled = enabled && p_.isEditableInView(view_);
        return std::to_string(p_.id) + "," + flag(enabled) + "," + flag(active());
    }
    std::string label() const { return '"' + escapeJsString(before_, kEscapedLabel) + '"'; }
    std::string labels() const { return label() + ",\"" + escapeJsString(after_, kEscapedLabel) + "\""; }
    std::string editable() const { return flag(p_.isEditableInView(view_)); }
    // These are names, not JavaScript literals: they work only inside the block where the script
    // has declared T and F.
    static const char* flag(bool on) { return on ? "T" : "F"; }

private:
    // Shown in the view, by the shown-only-when-changed rule too.
    bool active() const { return p_.isVisibleInView(view_); }

    // Held by reference, so the parameter has to outlive this object; classicCall uses it as a
    // local only.
    Param& p_;
    int view_;
    std::string before_;
    std::string after_;
};

// Output beyond 511 characters is cut off, which would leave a broken call in the script. Pass
// only numbers here and append texts of open length as strings, as the callers do.
template <typename... Args>
std::string format(const char* f, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, f, args...);
    return buffer;
}

// Keeps a slider position within 0 to 1 even when the value lies outside the parameter's range.
double clampedPosition(float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); }

/// The displays: their constructor and the one number after the labels.
struct DisplayCall {
    int type;
    const char* name;
    // Fills max_width in the display constructors, but max_errors in AddKoekError. The numbers
    // equal the MAX_ constants that the modern script declares, so change both together.
    int extra;
};
constexpr DisplayCall kDisplayCalls[] = {
    {TYPE_WAVE, "AddWave", 2048},     {TYPE_GONIO, "AddWave", 2048},          {TYPE_DCWAVE, "AddDcWave", 2048},
    {TYPE_MPX, "AddMpx", 1024},       {TYPE_MBBANDS, "AddMbBands", 1024},     {TYPE_RF, "AddRf", 1024},
    {TYPE_SPECTRUM, "AddSpectrum", 1024}, {TYPE_KORVANKOEKERROR, "AddKoekError", 64},
    {TYPE_QDRLRECEIVER, "AddQDRLReceiver", 1024},
};

// Returns the complete script line or lines for one parameter. The type picks the constructor, and
// the arguments must keep the order of that function's parameter list in kClassicFunctions, since
// keep() pairs names and values by position. The casts below are to references and throw
// std::bad_cast when p.type doesn't match the object's class.
std::string classicCall(Param& p, const ClassicScriptContext& context) {
    const int v = context.view;
    const ClassicCall c(p, v);
    // The start shared by most calls: id, enabled, active and the two labels, as in
    // 829,T,T,"Gain","dB". AddString, AddDisplayDbs and AddLink build their own, as their labels
    // or flags differ.
    const std::string al = c.a() + "," + c.labels();
    // Displays differ only in name and one number, so the table settles them before the switch.
    for (const DisplayCall& d : kDisplayCalls)
        if (d.type == p.type)
            return std::string(d.name) + "(" + al + format(",%d);\n", d.extra);
    switch (p.type) {
    case TYPE_BOOL: {
        auto& b = dynamic_cast<PBool&>(p);
        // The style goes out as switch_type, which AddBool uses as an index into its three kinds;
        // a number outside 0 to 2 is drawn as a check box.
        return "AddBool(" + al + "," + c.editable() +
               format(",%d,%d,%d);\n", b.getValue(5) ? 1 : 0, static_cast<int>(b.style), b.showInverted ? 1 : 0);
    }
    case TYPE_FLOAT:
    case TYPE_FLOATDB:
    case TYPE_FLOATINVDISP:
    case TYPE_FLOATREV:
    case TYPE_TILT: {
        auto& f = dynamic_cast<PFloat&>(p);
        // These steps stay in force for TYPE_FLOATINVDISP and TYPE_TILT, which don't ask for a
        // tick spacing.
        std::int32_t minor = 1, mid = 1, major = 10;
        if (p.type == TYPE_FLOAT || p.type == TYPE_FLOATDB || p.type == TYPE_FLOATREV)
            f.getTickSpacing(minor, mid, major);
        const std::string text = escapeJsString(f.getText(v), kEscapedLabel);
        // After the text come position, preset_default_position and the step count, then minor,
        // mid and major as steps_normal, steps_normal_drag and steps_fast. The step count is
        // printed with one decimal.
        return "AddSlider(" + al + "," + c.editable() + ",\"" + text + "\"" +
               format(",%f,%f,%.1f,%d,%d,%d);\n", clampedPosition(f.getPosition(5)), clampedPosition(f.getPosition(2)),
                      static_cast<double>(f.getStepCount()), minor, mid, major);
    }
    case TYPE_INT: {
        auto& n = dynamic_cast<PInt&>(p);
        // This one integer is drawn as a preset chooser and not as a slider, so it has to be
        // caught before the general case. A null preset name is sent as an empty text.
        if (p.id == ID_ENUMACTION_PRESETVELTA)
            return "AddEnumPreset(" + al + format(",%d,\"", static_cast<int>(n.getValue(5))) +
                   escapeJsString(context.presetName != nullptr ? context.presetName : "", kEscapedLabel) + "\");\n";
        const float steps = n.getStepCount();
        const std::string text = escapeJsString(n.getText(v), kEscapedLabel);
        // Without steps there is no position to show. The two undefined words still hold the
        // argument places, so the step count that follows doesn't slide into the position.
        const std::string positions = steps <= 0.0f ? "undefined,undefined"
                                                    : format("%f,%f", clampedPosition(n.getPosition(5)),
                                                             clampedPosition(n.getPosition(2)));
        return "AddSlider(" + al + "," + c.editable() + ",\"" + text + "\"," + positions +
               format(",%.1f,1,1,1);\n", static_cast<double>(steps));
    }
    case TYPE_HEX:
    case TYPE_DEC: {
        auto& n = dynamic_cast<PInt&>(p);
        const long long value = n.getValue(5);
        // The value is sent as quoted text, so large 64-bit values keep all their digits, which a
        // JavaScript number would round above 2^53. A value of 255 becomes "ff" in AddHex and
        // "255" in AddDec; in hexadecimal, -1 is written as sixteen f digits.
        return std::string(p.type == TYPE_HEX ? "AddHex(" : "AddDec(") + al + "," + c.editable() +
               (p.type == TYPE_HEX ? format(",\"%llx\",%d);\n", static_cast<unsigned long long>(value), n.extraDigits)
                                   : format(",\"%lld\",%d);\n", value, n.extraDigits));
    }
    case TYPE_ENUM:
    case TYPE_ENUMACTION:
    case TYPE_ENUMACTION2:
        // The last argument makes AddEnum choose ENUMACTION2; TYPE_ENUM and TYPE_ENUMACTION both
        // give 0 and are drawn as a plain ENUM.
        return "AddEnum(" + al +
               format(",%d,%d);\n", dynamic_cast<PEnum&>(p).getValue(5), p.type == TYPE_ENUMACTION2 ? 1 : 0);
    case TYPE_SUBLEVEL:
    case TYPE_HR:
        return "AddHeader(" + al + ");\n";
    case TYPE_STRING: {
        auto& s = dynamic_cast<PString&>(p);
        const bool password = s.isPassword();
        // A password's text is left out of the script: the browser gets an empty field with the
        // password flag set.
        const char* text = password ? "" : s.getText(v);
        // Only the first label is passed, since AddString has no value_texts argument. A negative
        // getHashWith() is sent as 0.
        return "AddString(" + c.a() + "," + c.label() + "," + c.editable() +
               "," + ClassicCall::flag(password) + format(",%d,\"", s.getHashWith() < 0 ? 0 : s.getHashWith()) +
               escapeJsString(text != nullptr ? text : "", kLongText) + format("\",%d);\n", s.maxLength);
    }
    case TYPE_DISPLAYTEXT: {
        auto& s = dynamic_cast<PDisplayText&>(p);
        const char* text = s.getText(v);
        // The extra lines below set fields on WIDGET[id], so they must follow the call that
        // creates that entry.
        std::string call = "AddDisplayText(" + al + "," + c.editable() + ",F,\"" +
                           escapeJsString(text != nullptr ? text : "", kLongText) + format("\",%d);\n", s.maxLength);
        // A text that only names what follows it is drawn as a caption.
        if (s.isLabelOnly())
            call += "WIDGET[" + std::to_string(p.id) + "].label_only = true;\n";
        return call;
    }
    case TYPE_PEQ:
        return "AddPEQ(" + al + format(",2048,%d);\n", dynamic_cast<PPeq&>(p).oneSided ? 1 : 0);
    case TYPE_DISPLAYONE: {
        auto& m = dynamic_cast<PDisplayOne&>(p);
        std::string call = "AddDisplayOne(" + al + format(",%d,%d,%d,%d,%d,%d);\n", m.getColourScheme(), m.scaleType,
                                                          m.range, m.start, m.primaryStep, m.secondaryStep);
        // A meter without a label of its own: the name the window gives it
        // (its reading is read by value, as the window shows it).
        if (const char* caption = meterCaption(p.id))
            call += "WIDGET[" + std::to_string(p.id) + "].caption = \"" + escapeJsString(caption, kLongText) + "\";\n";
        return call;
    }
    case TYPE_DISPLAYTWO: {
        auto& m = dynamic_cast<PDisplayTwo&>(p);
        return "AddDisplayTwo(" + al + format(",%d,%d,%d,%d,%d,%d);\n", m.colourScheme, m.scaleType, m.range,
                                              m.start, m.primaryStep, m.secondaryStep);
    }
    case TYPE_DISPLAYDBS: {
        auto& m = dynamic_cast<PDisplayDbs&>(p);
        // AddDisplayDbs takes no labels, so the numbers follow the three state arguments directly.
        return "AddDisplayDbs(" + c.a() + format(",%d,%d,%d,%d);\n", m.range, m.start, m.primaryStep, m.secondaryStep);
    }
    case TYPE_BUTTON:
        return "AddButton(" + al + ");\n";
    case TYPE_LINK: {
        auto& l = dynamic_cast<PLink&>(p);
        // A link is written as enabled and active even when its parameter is unavailable or hidden
        // in this view.
        return "AddLink(" + c.a(true) + "," + c.labels() + ",\"" + escapeJsString(l.targetPath, kLongText) + "\"," +
               (l.upload ? "true" : "false") + ");\n";
    }
    case TYPE_LISTMANAGER: {
        auto& l = dynamic_cast<PListManager&>(p);
        return "AddListManager(" + al + format(",%lld,%lld,%lld);\n", l.getValue(5), l.minimum, l.maximum);
    }
    default:
        // Types without a constructor are kept as OMITTED. The line break has to stay: it ends the
        // JavaScript comment, which would otherwise swallow the next parameter's call.
        return "AddWidget(" + al + ",false,false); // No info available\n";
    }
}

} // namespace

// The limit counts escaped characters, not those of the input. Angle brackets and "&" become
// hexadecimal escapes, so a text holding "</script>" can't end the script element around it. Bytes
// above 127 pass unchanged.
std::string escapeJsString(std::string_view text, std::size_t limit) {
    std::string out;
    for (const char ch : text) {
        // As a signed char, a byte such as 0xE9 would be negative and fall under the control
        // character test below.
        const auto c = static_cast<unsigned char>(ch);
        std::string piece;
        switch (c) {
        case '"': piece = "\\\""; break;
        case '\'': piece = "\\'"; break;
        case '\\': piece = "\\\\"; break;
        case '\n': piece = "\\n"; break;
        case '\r': piece = "\\r"; break;
        case '\t': piece = "\\t"; break;
        case '<': piece = "\\x3c"; break;
        case '>': piece = "\\x3e"; break;
        case '&': piece = "\\x26"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                piece = hex;
            } else {
                piece.assign(1, ch);
            }
        }
        // Stops before a piece that doesn't fit whole, because half an escape would break the
        // string. With a limit of 200 and 198 characters written, a "<" ends the text at 198, even
        // if a shorter character follows.
        if (out.size() + piece.size() > limit)
            break;
        out += piece;
    }
    return out;
}

// Writes the constants first and then one short entry per parameter, such as T[829]=7; for a
// slider. Labels and values are not part of this script.
void writeModernWidgetScript(const std::vector<Param*>& params, int session, const ServerState& server,
                             const std::function<void(std::string_view)>& send) {
    std::string s;
    s.reserve(kSendAbove + 256);
    s += std::string("let WEBSOCKETS_SUPPORTED = ") + (server.webSocketFree ? "true" : "false") + " ;\n\n";
    s += "let GUI_INDEX = \"" + std::to_string(session) + "\";\n";
    s += "const SERVER_ORIGIN = {commandLinePort: " + std::to_string(server.commandLinePort) +
         ", commandLineWhitelist: " + (server.commandLineWhitelist ? "true" : "false") + "};\n";
    s += "const WIDGETTYPE = {OMITTED: 0, WAVE: 1, MPX: 2, RF: 3, PEQ: 4, DISPLAYONE: 5, DISPLAYTWO: 6, "
         "SLIDER: 7, BOOL_CHECK: 8, HEX: 9, DEC: 10, STRING: 11, ENUM: 12, BOOL_SWITCH: 13, "
         "ENUMACTION2: 14, MBBANDS: 15, BUTTON: 16, SPECTRUM: 17, ENUMACTION2A: 18, KORVANKOEKERROR: 19, "
         "QUADRELRECEIVER: 20, HEADER: 21, DISPLAYDBS: 22, LINK: 23, BOOL_STATUS: 24, LISTMANAGER: 25, "
         "DCWAVE: 26};\n";
    s += "const SCALETYPE = {None: 0,   Decibel: 1,   Percent: 2,   Hertz: 3,   Integer: 4};\n";
    s += "let WIDGETS = {};\n";
    // T is the table of widget kinds here, but means true in the classic script, so lines made for
    // one script can't be used in the other.
    s += "let T = {};\n";
    s += "const MAX_SIZE_X_WAVE =         2048;\n"
         "const MAX_SIZE_X_QDRLRECEIVER = 1024;\n"
         "const MAX_SIZE_X_MBBANDS =      1024;\n"
         "const MAX_SIZE_X_PEQ =          2048;\n"
         "const MAX_SIZE_X_RF =           1024;\n"
         "const MAX_SIZE_X_SPECTRUM =     1024;\n"
         "const MAX_SIZE_X_MPX =          1024;\n"
         "const MAX_KOEK_ERRORS =         64;\n";
    for (Param* p : params) {
        // Null entries, negative ids and TYPE_COPY parameters get no widget; the classic writer
        // skips the same ones.
        if (p == nullptr || p->id < 0 || p->type == TYPE_COPY) {
            continue;
        }
        s += "T[" + std::to_string(p->id) + "]=" + std::to_string(p->getWidgetKind()) + ";";
        if (s.size() > kSendAbove) {
            // The callback gets a view of this buffer, which is cleared right after, so it must
            // use or copy the text before it returns.
            send(s);
            s.clear();
        }
    }
    // Also makes sure that the last part is never empty, even when the loop has just sent
    // everything.
    s += "\n";
    send(s);
}

// The parts form one script only when joined in order: the functions open a block that is closed
// after the last parameter. Calls come first, then the links between widgets that need both the
// entries and the final list of what was written.
void writeClassicWidgetScript(const std::vector<Param*>& params, const ClassicScriptContext& context,
                              const std::function<void(std::string_view)>& send) {
    std::string s;
    s.reserve(kSendAbove + 4096);
    s += "var WEBSOCKETS_SUPPORTED = true ;\n\n";
    s += "var GUI_INDEX = \"" + std::to_string(context.session) + "\";\n\n";
    s += std::string("var ") + kWidgetTypeLine;
    s += std::string("var ") + kScaleTypeLine;
    // Has to follow the WIDGETTYPE line, because statements such as var AddWave =
    // display(WIDGETTYPE.WAVE) read it as soon as the script runs.
    s += kClassicFunctions;
    // Records which ids got a call, so that later lines don't touch a WIDGET entry that doesn't
    // exist, which would stop the script.
    std::vector<bool> written(kParamIdCount, false);
    for (Param* p : params) {
        if (p == nullptr || p->id < 0 || p->type == TYPE_COPY)
            continue;
        // Must come before the help line: keep() stores a new object in WIDGET[id], and a help
        // text can only be set on that object.
        s += classicCall(*p, context);
        // An id at or above kParamIdCount still gets its widget, but is not recorded here and gets
        // no help text.
        if (p->id < kParamIdCount)
            written[static_cast<std::size_t>(p->id)] = true;
        if (context.help != nullptr && p->id < kParamIdCount && context.help->hasText(p->id))
            s += "WIDGET[" + std::to_string(p->id) + "].help = \"" + escapeJsString(context.help->text(p->id), kHelpCharacters) + "\";\n";
        if (s.size() > kSendAbove) {
            send(s);
            s.clear();
        }
    }
    s += "}\n\n";
    // Each row holds a bar's id, the id its band count is linked to and a number of bands. The row
    // {829, 10464, 9} writes link_nof_bands_to = 10464 and nof_bands = 9 on WIDGET[829]. The first
    // id indexes the written list without a check, so it must be below kParamIdCount.
    static constexpr int kBandLinks[][3] = {{2178, 10865, 9}, {829, 10464, 9}, {3193, 10806, 9},
                                            {254, 10035, 3},  {4757, 11115, 9}, {5089, 11219, 9}};
    // A band count tied to a bar the tree does not hold (yet) would stop
    // the script: its lines wait for the bar.
    for (const auto& link : kBandLinks)
        if (written[static_cast<std::size_t>(link[0])])
            s += format("WIDGET[%d].link_nof_bands_to = %d;\nWIDGET[%d].nof_bands = %d;\n", link[0], link[1], link[0],
                    link[2]);
    // This link is written only while the low-latency chain runs; otherwise the widget keeps no
    // band link at all.
    if (context.lowLatencyChain && written[5425])
        s += "WIDGET[5425].link_nof_bands_to = 11333;\nWIDGET[5425].nof_bands = 9;\n";
    // The closing brace is still in the buffer at this point, so this part is never empty and must
    // not be skipped.
    send(s);
}

} // namespace web

