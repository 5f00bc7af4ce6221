/*
 * Answers the two forms in which a web client reads and sets parameters: a JSON text that maps ids
 * to optional new values, and a stream of number messages that is answered with 16-bit word
 * records. Both look the parameter up through WebHost, apply what the client's view number allows,
 * and then write the parameter's state as it stands after the change. Replies leave in parts
 * through the caller's callback, cut only between entries or records, and the last part carries
 * the final flag. The returned outcome tells the caller whether the request counts as a web
 * change. The check for refused file names serves both forms.
 */
#include "web/ValueProtocol.h"

#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/GroupLayout.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/ParamTypes.h"
#include "params/ReadoutTexts.h"
#include "params/StructureParams.h"
#include "params/ViewStream.h"
#include "params/WaveParams.h"
#include "params/definitions/DefinitionIds.h"
#include "platform/LastActivity.h"
#include "web/HttpRequest.h"
#include "web/WebHost.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace web {

namespace {

// Both request forms test an id against this bound before they ask the host for the parameter; a
// higher id is answered or logged as unknown.
constexpr int kHighestId = 14502;
/// Views from this one on belong to web clients.
constexpr int kFirstWebView = 3;
// Follows each record that wrote at least one word, so the reader can tell where the next one
// starts.
constexpr std::uint16_t kRecordEnd = 9999;
// These words at the front of the output buffer are never sent by this code. Counting starts
// behind them, so an empty buffer has a count of 18, not 0.
constexpr int kHeadroomWords = 18;
/// Room kept free in front of every record: the largest record a view
/// parameter writes (a full spectrum) is about 132,100 words.
constexpr int kLargestRecordWords = 140000;

/// printf's "%f" without the process locale: six decimals.
/// A point of a curve: three decimals are finer than any screen draws it.
void appendPoint(std::string& out, double v) {
    // to_chars writes a dot in every locale, where a decimal comma would break the JSON list. JSON
    // has no NaN or infinity, so these go out as 0.000.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(v) ? v : 0.0, std::chars_format::fixed, 3);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// NaN and infinity become 0.000000 because JSON cannot express them. The buffer holds the widest
// float in this form: sign, 39 digits, dot and 6 decimals make 47 characters.
void appendFixed(std::string& out, double v) {
    char buf[64];
    if (!std::isfinite(v)) {
        v = 0.0;
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

void appendInt(std::string& out, long long v) { out += std::to_string(v); }

/// `"name": "` + number + `"`
void appendField(std::string& out, const char* name, long long v) {
    // The leading comma means that another member must already stand in the object; head()
    // supplies that first one. Numbers are quoted like texts.
    out.append(", \"").append(name).append("\": \"");
    appendInt(out, v);
    out += '"';
}
void appendFieldFixed(std::string& out, const char* name, double v) {
    out.append(", \"").append(name).append("\": \"");
    appendFixed(out, v);
    out += '"';
}
// Only the text is escaped. The name is copied as it is, so it must be a plain literal without
// quotes or backslashes.
void appendFieldText(std::string& out, const char* name, std::string_view text) {
    out.append(", \"").append(name).append("\": \"");
    appendJsonEscaped(out, text);
    out += '"';
}

// Skips leading spaces and plus signs, which from_chars does not accept. Text behind the digits is
// ignored, so "12abc" gives 12. No digits at all, or a number too large for long long, returns
// false and leaves v as it was.
bool parseDecimal(std::string_view text, long long& v) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr != text.data();
}

// Follows the rules of parseDecimal. The extra test for a finite result is needed because
// from_chars also reads "inf" and "nan" as numbers.
bool parseNumber(std::string_view text, double& v) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr != text.data() && std::isfinite(v);
}

/// The JSON reader's state: nesting, the pairs of the object being read.
class JsonAnswer {
public:
    // Host and callback are held by reference and must outlive this object. The parser state is
    // never reset as a whole, so one object serves one request.
    JsonAnswer(WebHost& host, int view, const ReplyPart& send) : host_(host), view_(view), send_(send) {}

    ValueOutcome run(std::string text) {
        reply_.reserve(4096);
        reply_ = "{ ";
        parse(text);
        // The depth is 0 only when every opened brace was closed. A parse that an error stopped
        // inside an object therefore adds this entry after its own error.
        if (depth_ != 0) {
            entry("\"ERROR_NOT_ALL_BRACKETS_MATCHED\"");
        }
        reply_ += " }\n";
        // The final part goes out for every request; an empty text is answered with an empty
        // object.
        send_(reply_.data(), reply_.size(), true);
        return outcome_;
    }

private:
    // hasKey tells an unused slot from a key that was sent as an empty string.
    struct Pair {
        std::string key;
        std::string value;
        bool hasKey = false;
    };

    // first_ covers the whole reply, not the current part, so an entry that opens a new part still
    // gets its comma. The size is tested only after a complete entry, so a part can exceed
    // kJsonPartBytes by most of an entry.
    void entry(std::string_view body) {
        if (!first_) {
            reply_ += ", ";
        }
        first_ = false;
        reply_ += body;
        if (reply_.size() >= kJsonPartBytes) {
            send_(reply_.data(), reply_.size(), false);
            reply_.clear();
        }
    }
    // Ends the parse loop after this error; the rest of the request is not read. Entries answered
    // before it stay in the reply, and values already set stay set.
    void fail(std::string_view body) {
        entry(body);
        stopped_ = true;
    }

    // Takes {"5": {"new_value": "1"}} as follows: the first brace gives depth 1, where "5" becomes
    // the id; the second gives depth 2, where the string before the colon is the key and the one
    // after it the value. The brace back to depth 1 answers parameter 5, the last one returns to
    // 0. Characters outside strings that are not structure are skipped, so an unquoted value stays
    // empty.
    void parse(std::string& text) {
        std::size_t i = 0;
        while (i < text.size() && !stopped_) {
            const char c = text[i];
            if (c == '{') {
                // Depth 7 is the last index of colon_ and pairIndex_, which have 8 elements each.
                if (depth_ >= 7) {
                    fail("\"ERROR_TOO_MANY_OPENING_BRACKETS\"");
                    break;
                }
                ++depth_;
                if (depth_ == 2) {
                    pairs_ = {};
                }
                colon_[depth_] = false;
                pairIndex_[depth_] = 0;
            } else if (c == '}') {
                // Tested before the decrement, since a depth of -1 would index in front of colon_
                // at the next colon or comma.
                if (depth_ == 0) {
                    fail("\"ERROR_TOO_MANY_CLOSING_BRACKETS\"");
                    break;
                }
                --depth_;
                // Only the step from depth 2 to 1 ends a parameter's object. Deeper objects count
                // for the brackets alone; their strings are dropped.
                if (depth_ == 1) {
                    completeObject();
                }
            } else if (c == '"') {
                // The next quote ends the string; a backslash has no special meaning here.
                const std::size_t close = text.find('"', i + 1);
                if (close == std::string::npos) {
                    fail("\"ERROR_REACHED_END_WITHOUT_CLOSING_QUITE\"");
                    break;
                }
                const std::string s = text.substr(i + 1, close - i - 1);
                if (depth_ == 1) {
                    idText_ = s;
                    hasId_ = true;
                } else if (depth_ == 2) {
                    Pair& p = pairs_[static_cast<std::size_t>(pairIndex_[2])];
                    if (!colon_[2]) {
                        p.key = s;
                        p.hasKey = true;
                    } else {
                        p.value = s;
                    }
                }
                // Continues behind the closing quote, so braces, colons and commas inside a string
                // are not taken for structure.
                i = close;
            } else if (c == ':') {
                if (colon_[depth_]) {
                    fail("\"ERROR_SEMICOLON_FOUND_WITHOUT_KEY\"");
                    break;
                }
                colon_[depth_] = true;
            } else if (c == ',') {
                if (!colon_[depth_]) {
                    fail("\"ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY\"");
                    break;
                }
                colon_[depth_] = false;
                // The index stays at 7 so that it never leaves pairs_; a ninth or later pair
                // overwrites the eighth.
                if (pairIndex_[depth_] < 7) {
                    ++pairIndex_[depth_];
                }
            }
            ++i;
        }
    }

    // Answers the parameter whose object has just closed. An unknown key ends the search for keys
    // but not the answer: with "new_value" in front of it the value is still applied, with
    // "new_value" behind it the parameter is only read. Either way the parse stops afterwards.
    void completeObject() {
        if (!hasId_ || idText_.empty()) {
            fail("\"ERROR_NO_ID_SENT\"");
            return;
        }
        // Points into pairs_, so pairs_ may be cleared only after answer() has returned. Null
        // means that the object only asks; an empty "new_value" is not null and counts as a given
        // value.
        const std::string* newValue = nullptr;
        bool unknownKey = false;
        for (const Pair& p : pairs_) {
            if (!p.hasKey) {
                break;
            }
            // Accepted without effect, so that it is not reported as an unknown key.
            if (p.key == "forced") {
                continue;
            }
            if (p.key == "new_value") {
                newValue = &p.value;
                continue;
            }
            std::string body = "\"UNKNOWN_KEY_RECEIVED\": \"";
            appendJsonEscaped(body, p.key);
            body += '"';
            entry(body);
            unknownKey = true;
            break;
        }
        long long id = -1;
        // An id that is no number is looked up as 0.
        if (!parseDecimal(idText_, id)) {
            id = 0;
        }
        // The range is tested on the long long, before the cast to int could change the number.
        Param* param = id >= 0 && id <= kHighestId ? host_.param(static_cast<int>(id)) : nullptr;
        if (param == nullptr) {
            entry('"' + std::to_string(id) + "\": \"ERROR_UNKNOWN_ID\"");
        } else {
            answer(*param, newValue);
        }
        // Without this, a following object that has no id of its own would be answered for this
        // parameter again.
        idText_.clear();
        hasId_ = false;
        pairs_ = {};
        depth_ = 1;
        if (unknownKey) {
            stopped_ = true;
        }
    }

    bool activeIn(Param& p) {
        if (!p.isVisibleInView(view_)) {
            return false;
        }
        // A parameter marked showOnlyIfChanged, and not showAlways, is active only while it is
        // available and differs from its factory default. The others need only be visible in the
        // view.
        return !(p.showOnlyIfChanged && !p.showAlways) || (p.available && !p.isFactoryDefault());
    }

    /// Sets the value when the view may edit it; every given value counts
    /// as a web change, so the autosave runs after it.
    void applyValue(Param& p, const std::string& text) {
        outcome_.webChange = true;
        if (!p.isEditableInView(view_)) {
            return;
        }
        bool changed = false;
        // Each case leaves `changed` false when the text is unreadable or refused, or when the
        // parameter's class does not fit its type. Nothing is notified then, and the reply shows
        // the old value.
        switch (p.type) {
        case TYPE_BOOL: {
            long long v = 0;
            if (auto* b = dynamic_cast<PBool*>(&p); b != nullptr && parseDecimal(text, v)) {
                changed = b->setValue(v != 0);
            }
            break;
        }
        case TYPE_FLOAT:
        case TYPE_FLOATDB:
        case TYPE_FLOATINVDISP:
        case TYPE_FLOATREV:
        case TYPE_TILT: {
            double v = 0;
            auto* f = dynamic_cast<PFloat*>(&p);
            // A number outside the values a settings file may give the
            // setting is refused; the value stays.
            if (f != nullptr && parseNumber(text, v) && f->takesValue(static_cast<float>(v))) {
                // takesValue() has judged the same narrowed float that is stored here, so rounding
                // from double cannot carry a value past the check.
                changed = f->setValue(static_cast<float>(v));
            }
            break;
        }
        case TYPE_INT:
        case TYPE_HEX:
        case TYPE_DEC:
        case TYPE_LISTMANAGER: {
            long long v = 0;
            auto* n = dynamic_cast<PInt*>(&p);
            // A number outside the limits is refused, not clamped: with limits 0 and 10, "11"
            // leaves the value as it is.
            if (n != nullptr && parseDecimal(text, v) && v >= n->minimum && v <= n->maximum) {
                changed = n->setValue(v);
            }
            break;
        }
        case TYPE_ENUM:
        case TYPE_ENUMACTION:
        case TYPE_ENUMACTION2:
            // A list that keeps an unlisted choice from a file takes only listed ones from a view.
            if (auto* e = dynamic_cast<PEnum*>(&p); e != nullptr && e->allowUnknown && !e->offersKey(text.c_str())) {
                break;
            }
            changed = p.setFromSaveText(0, text.c_str());
            if (p.type == TYPE_ENUMACTION) {
                // Runs whether or not the choice changed, so sending the current choice again
                // repeats its action. Only the refusal of an unlisted key above skips it.
                if (auto* e = dynamic_cast<PEnum*>(&p)) {
                    e->execute();
                }
            }
            break;
        case TYPE_STRING:
            if (auto* s = dynamic_cast<PString*>(&p); s != nullptr && !refusedFileNameInView(p, view_, text)) {
                changed = s->setFromText(text.c_str());
            }
            break;
        default:
            break;
        }
        if (changed) {
            // popupId belongs to the value template, and each value type is a class of its own, so
            // the casts try them in turn. -1 stays when none fits.
            int popup = -1;
            if (auto* v = dynamic_cast<ValueParam<bool>*>(&p)) {
                popup = v->popupId;
            } else if (auto* f = dynamic_cast<ValueParam<float>*>(&p)) {
                popup = f->popupId;
            } else if (auto* n = dynamic_cast<ValueParam<long long>*>(&p)) {
                popup = n->popupId;
            } else if (auto* e = dynamic_cast<ValueParam<int>*>(&p)) {
                popup = e->popupId;
            } else if (auto* s = dynamic_cast<ValueParam<char*>*>(&p)) {
                popup = s->popupId;
            }
            // Comes after the value is stored and only for a real change, so sending the current
            // value again notifies nobody.
            p.notifyUserChange(popup);
        }
    }

    // Opens the parameter's object and leaves it open; the caller must add the closing brace. Call
    // it after a new value was applied, because "active" depends on whether the value is the
    // factory default.
    std::string head(Param& p) {
        std::string body = '"' + std::to_string(p.id) + "\": { \"enabled\": \"";
        appendInt(body, p.available ? 1 : 0);
        body += '"';
        appendField(body, "active", activeIn(p) ? 1 : 0);
        return body;
    }

    std::string viewText(Param& p) {
        // Building a std::string from a null pointer is undefined, so null becomes an empty text.
        const char* t = p.getViewText(view_, 0);
        return t != nullptr ? std::string(t) : std::string();
    }

    // The order matters: the live display is refreshed first, then a new value is applied, and
    // only then is the state read, so the reply shows what the parameter really holds after the
    // request.
    void answer(Param& p, const std::string* newValue) {
        if (p.isLiveDisplay()) {
            p.updateDisplay(view_, host_.displayValue(view_));
        }
        // The range test relies on the order of the type constants: every type from TYPE_FLOAT to
        // TYPE_ENUMACTION2 counts as a value. Adding or moving a constant there changes which
        // parameters accept "new_value".
        const bool valueKind = p.type == TYPE_BOOL || (p.type >= TYPE_FLOAT && p.type <= TYPE_ENUMACTION2) ||
                               p.type == TYPE_STRING || p.type == TYPE_LISTMANAGER;
        if (newValue != nullptr && valueKind) {
            applyValue(p, *newValue);
        }
        std::string body;
        switch (p.type) {
        case TYPE_BOOL:
            body = head(p);
            // The reference casts in this switch throw std::bad_cast when a parameter's type and
            // class disagree, unlike the pointer casts in applyValue(), which just skip it.
            appendField(body, "value", dynamic_cast<PBool&>(p).getValue(5) ? 1 : 0);
            break;
        case TYPE_FLOAT:
        case TYPE_FLOATDB:
        case TYPE_FLOATINVDISP:
        case TYPE_FLOATREV:
        case TYPE_TILT:
            body = head(p);
            appendFieldFixed(body, "value", dynamic_cast<PFloat&>(p).getValue(5));
            break;
        case TYPE_INT:
        case TYPE_HEX:
        case TYPE_DEC:
        case TYPE_LISTMANAGER:
            body = head(p);
            appendField(body, "value", dynamic_cast<PInt&>(p).getValue(5));
            break;
        case TYPE_ENUM:
        case TYPE_ENUMACTION:
        case TYPE_ENUMACTION2: {
            body = head(p);
            // The choice goes out as its save text, the form applyValue() takes back through
            // setFromSaveText(); the readable wording follows in "text".
            const char* save = p.getSaveText(0);
            appendFieldText(body, "value", save != nullptr ? save : "");
            break;
        }
        case TYPE_STRING: {
            body = head(p);
            auto& s = dynamic_cast<PString&>(p);
            // The same masked text the view sees: never the raw value.
            const char* shown = s.isPassword() ? "" : s.getText(view_);
            appendFieldText(body, "value", shown != nullptr ? shown : "");
            break;
        }
        case TYPE_DISPLAYTEXT: {
            // A text the processor writes: answered as a text field, never set.
            body = head(p);
            const char* shown = dynamic_cast<PString&>(p).getText(view_);
            appendFieldText(body, "value", shown != nullptr ? shown : "");
            break;
        }
        case TYPE_DISPLAYONE: {
            auto& m = dynamic_cast<PDisplayOne&>(p);
            body = head(p);
            float v[5] = {};
            m.getMeterLevels(view_, &v[0], &v[1], &v[2], &v[3], &v[4]);
            const char* names[5] = {"main", "2nd", "limit", "gate", "median"};
            for (int k = 0; k < 5; ++k) {
                appendFieldFixed(body, names[k], v[k]);
            }
            appendField(body, "color", m.getColourScheme());
            appendFieldFixed(body, "db_range", std::abs(static_cast<double>(m.range)));
            char extra[128] = {};
            if (!m.copyExtraText(extra)) {
                extra[0] = '\0';
            }
            appendFieldText(body, "error", extra);
            // A loudness meter's reading, as the window writes it beside the bar.
            if (meterCaption(p.id) != nullptr) {
                // A view number that isViewSlot() turns down reads slot 0, which keeps the index
                // inside the array.
                appendFieldText(body, "reading", loudnessText(m.values[isViewSlot(view_) ? view_ : 0][1]));
            }
            break;
        }
        case TYPE_HR: {
            // A group header: the columns its group takes and the width it
            // reserves beside them, as the pages lay the groups out.
            body = head(p);
            const GroupLayout layout = groupLayoutOf(&p);
            appendField(body, "columns", layout.columns);
            appendField(body, "layoutWidth", layout.reserved);
            break;
        }
        case TYPE_BUTTON: {
            auto& b = dynamic_cast<PButton&>(p);
            // "new_value" is not looked at here: naming an enabled button's id in the request is
            // the press. "enabled" also depends on the view's right to edit, which is why this
            // case does not use head().
            const bool enabled = p.available && b.isEditableInView(view_);
            const bool pressed = enabled && host_.ready() && b.target != nullptr;
            if (pressed) {
                b.press(view_);
            }
            body = "\"" + std::to_string(p.id) + "\": { \"enabled\": \"";
            appendInt(body, enabled ? 1 : 0);
            body += '"';
            appendField(body, "active", activeIn(p) ? 1 : 0);
            appendFieldText(body, "text", viewText(p));
            // A press says why its action refused (empty: it did its work);
            // the request holds the settings lock the action ran under.
            if (pressed) {
                appendFieldText(body, "refusal", b.target->actionRefusal);
            }
            body += " }";
            entry(body);
            return;
        }
        case TYPE_KORVANKOEKERROR: {
            auto& list = dynamic_cast<PKorvanKoekError&>(p);
            long long index = 0;
            // The clearing comes before the listing, so the reply already shows the list without
            // the cleared entries.
            if (newValue != nullptr && p.isEditableInView(view_) && parseDecimal(*newValue, index)) {
                list.clearEntries(static_cast<int>(index));
            }
            body = "\"" + std::to_string(p.id) + "\": { ";
            bool firstEntry = true;
            for (int k = 0; k < PKorvanKoekError::kEntries; ++k) {
                const PKorvanKoekError::Entry& e = list.entries[static_cast<std::size_t>(k)];
                // Unused slots are left out while the others keep their slot number as key: with
                // slots 0 and 3 in use, the keys are "0" and "3".
                if (e.count == 0) {
                    continue;
                }
                body += firstEntry ? "" : ", ";
                firstEntry = false;
                body += '"' + std::to_string(k) + "\": { \"count\": " + std::to_string(e.count) + ", \"text\": \"";
                // strnlen stops at the array's end in case a text fills it without a terminating
                // zero.
                appendJsonEscaped(body, std::string_view(e.text, strnlen(e.text, sizeof e.text)));
                body += "\" }";
            }
            // After the entries, the list as the window's readout words it.
            body += firstEntry ? "\"text\": \"" : ", \"text\": \"";
            appendJsonEscaped(body, readoutText(p));
            body += "\" }";
            entry(body);
            return;
        }
        case TYPE_WAVE: {
            // The level of the wave's latest samples, of full scale and in dB.
            body = head(p);
            // Scales by the full range of 16-bit samples: a peak of 16384 gives 0.500000 and about
            // -6.02 dB.
            const double value = dynamic_cast<PWave&>(p).recentPeak(view_) / 32768.0;
            appendFieldFixed(body, "value", value);
            // The lower bound keeps log10 away from 0, where it is minus infinity; silence reads
            // as -120 dB.
            appendFieldFixed(body, "value_db", 20.0 * std::log10(std::max(value, 0.000001)));
            break;
        }
        case TYPE_AZIMUTH: {
            // The stereo azimuth's trace as the window draws it: per row the
            // point's place on the range (-1 .. 1; none: empty) and its marker.
            auto& a = dynamic_cast<PAzimuth&>(p);
            body = head(p);
            appendFieldFixed(body, "range", a.getRange());
            body += ", \"points\": [";
            for (int i = 0; i < AzimuthSource::kPoints; ++i) {
                std::uint8_t flag = 0;
                // The start value of y lies below the limit tested further down, so a row that
                // getPoint() leaves untouched is written as null.
                float x = 0.0f, y = -11000.0f;
                a.getPoint(i, &flag, &x, &y);
                body += i > 0 ? "," : "";
                if (y > -10000.0f && std::isfinite(y)) {
                    body += '[';
                    appendPoint(body, y);
                    body += ',';
                    // A point without a marker sends -11000.000 in its place, so each point
                    // remains a pair.
                    appendPoint(body, flag != 0 ? x : -11000.0f);
                    body += ']';
                } else {
                    body += "null";
                }
            }
            body += "] }";
            entry(body);
            return;
        }
        case TYPE_BS412: {
            // The limiter's history (or its level) at 200 places from the
            // oldest to the newest entry the window's graph draws.
            auto& b = dynamic_cast<PBs412&>(p);
            constexpr int kColumns = 200;
            body = head(p);
            appendFieldText(body, "graph", b.isHistoryGraph() ? "history" : (b.isLevelGraph() ? "level" : ""));
            appendFieldFixed(body, "range", b.getDbRange());
            body += ", \"columns\": [";
            const std::int64_t entries = b.historyEntries();
            // When this is false, the reply still holds 200 columns, all of them null, and no ring
            // is read.
            const bool any = b.hasHistory() && entries >= 1 && (b.isHistoryGraph() || b.isLevelGraph());
            // The history graph draws rings 0 to 8, the level graph ring 9.
            const int first = b.isHistoryGraph() ? 0 : 9;
            const int last = b.isHistoryGraph() ? 8 : 9;
            std::array<const float*, Bs412Source::kRings> rings{};
            for (int r = first; any && r <= last; ++r) {
                rings[static_cast<std::size_t>(r)] = b.getHistoryRing(r);
            }
            // Read once before the loop, so that all columns count back from the same position.
            const std::int32_t write = b.getWritePosition();
            // Column c looks back (1 - c / 199) * (entries - 1) entries, rounded. With 1000
            // entries, column 0 is 999 back, column 100 is 497 back and column 199 is the newest.
            // With fewer than 200 entries, neighbouring columns repeat an entry.
            for (int c = 0; c < kColumns; ++c) {
                body += c > 0 ? "," : "";
                if (!any) {
                    body += "null";
                    continue;
                }
                // Column 0 the oldest entry the window draws (entries - 1 back), the last the newest.
                const std::int32_t at = PBs412::ringIndex(
                    write, std::lround((1.0 - static_cast<double>(c) / (kColumns - 1)) * static_cast<double>(entries - 1)));
                body += '[';
                for (int r = first; r <= last; ++r) {
                    const float* ring = rings[static_cast<std::size_t>(r)];
                    body += r > first ? "," : "";
                    // A ring that is not there gives -1.000, so each column keeps its length: nine
                    // numbers for the history, one for the level.
                    appendPoint(body, ring != nullptr ? ring[at] : -1.0f);
                }
                body += ']';
            }
            body += "] }";
            entry(body);
            return;
        }
        case TYPE_PHASEROTATOR: {
            // The phase rotator's phase per bin (in half turns), lowest bin first.
            std::int32_t n = 0;
            const float* phases = dynamic_cast<PPhaseRotator&>(p).computeResponse(n);
            body = head(p);
            body += ", \"phases\": [";
            // Without a response, the pointer is null and the list stays empty.
            for (std::int32_t i = 0; phases != nullptr && i < n; ++i) {
                body += i > 0 ? "," : "";
                appendPoint(body, phases[i]);
            }
            body += "] }";
            entry(body);
            return;
        }
        default:
            // Uses entry() and not fail(), so the parameters that follow in the request are still
            // answered.
            if (!hasReadoutText(p.type)) {
                entry("\"" + std::to_string(p.id) + "\": \"ERROR_UNSUPPORTED_PARAMETER_TYPE\"");
                return;
            }
            // A status or summary display: the text the window's readout shows.
            body = head(p);
            {
                const auto* block = dynamic_cast<const PBlockDisplay*>(&p);
                appendFieldText(body, "text", readoutText(p, block != nullptr ? block->deliveries() : 0));
            }
            body += " }";
            entry(body);
            return;
        }
        // The shared end of the cases that leave the switch with break. Those that return have
        // closed their object and sent their entry themselves; a new case must do one or the
        // other.
        appendFieldText(body, "text", viewText(p));
        body += " }";
        entry(body);
    }

    WebHost& host_;
    const int view_;
    const ReplyPart& send_;
    std::string reply_;
    ValueOutcome outcome_;
    bool first_ = true;
    bool stopped_ = false;
    int depth_ = 0;
    // Indexed by depth, and sized for the limit of 7 in parse(): true once a colon was read since
    // the last comma or opening brace at that depth.
    std::array<bool, 8> colon_{};
    std::array<int, 8> pairIndex_{};
    // The pairs of the object at depth 2; the strings of other depths are never stored here.
    std::array<Pair, 8> pairs_{};
    std::string idText_;
    bool hasId_ = false;
};

/// The typed text of a text parameter's view message (its length in word 1).
std::string typedText(const std::int32_t* words, int count) {
    // `count` is the number of words after the id, so count - 1 characters really arrived,
    // whatever length word 1 claims. For the message id,3,65,66 the count is 3, and the text is
    // the two characters "AB". A negative length gives an empty text.
    std::string text;
    const int n = count >= 1 ? std::min(words[1], count - 1) : 0;
    for (int k = 0; k < n; ++k) {
        text += static_cast<char>(words[2 + k] & 0xFF);
    }
    return text;
}

} // namespace

bool refusedFileNameInView(const Param& param, int view, std::string_view text) {
    // The range test below relies on the ids from _0 to _11 being consecutive.
    const int first = defid::NOSAVEPARAM_PollQksTimeScheduleFile_0;
    const bool fileName = param.id == defid::NOSAVEPARAM_PollQksFileName ||
                          (param.id >= first && param.id <= defid::NOSAVEPARAM_PollQksTimeScheduleFile_11);
    // Other parameters pass, and so do views outside the range from kFirstWebView to
    // kChangeMarkView.
    if (!fileName || view < kFirstWebView || view > kChangeMarkView) {
        return false;
    }
    // Both kinds of slash count on every platform. The rest is judged part by part: "a/../b" is
    // refused, while "a..b" passes because no part is exactly "..".
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) {
        return true;
    }
    return anyPathPart(text, "/\\", [](std::string_view part) { return part == ".."; });
}

// Expects one byte per character. Text that is already UTF-8 would be encoded a second time, byte
// by byte.
void appendJsonEscaped(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Keeps a text from forming an HTML tag where the JSON is placed inside a page; a JSON
        // reader gets the same character back.
        case '<': out += "\\u003c"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else if (c >= 0x80) {
                // ISO 8859-1 to UTF-8.
                out += static_cast<char>(0xC0 | (c >> 6));
                // For example, 0xE9 becomes the two bytes 0xC3 0xA9.
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

// The text is decoded before it is parsed, so percent-encoded quotes and braces count as
// structure.
ValueOutcome answerJson(WebHost& host, int view, std::string_view text, const ReplyPart& send) {
    JsonAnswer answer(host, view, send);
    return answer.run(urlDecode(text));
}

// Each message is an id in hexadecimal, then decimal values behind commas, then a slash.
// "65,3,41/" looks up parameter 101 and hands it the two values 3 and 41. Unlike the JSON form,
// webChange is set only when the parameter's processViewMessage() returns true.
ValueOutcome answerUpdate(WebHost& host, int view, std::string_view messages, const ReplyPart& send,
                          WebDisplayEncoder* encoder) {
    ValueOutcome outcome;
    std::vector<std::int32_t> words(kUpdateInputWords, 0);
    // Holds the headroom, a part just short of its limit, one largest record and its end word, so
    // a record can be written without a bounds check on each word.
    std::vector<std::uint16_t> out(static_cast<std::size_t>(kHeadroomWords + kUpdatePartWords + kLargestRecordWords + 2), 0);
    int count = kHeadroomWords;
    const ViewContext context{view, encoder};
    const auto flush = [&](bool final) {
        // The length is in bytes, two for each word; the headroom is left out.
        send(out.data() + kHeadroomWords, static_cast<std::size_t>(count - kHeadroomWords) * 2, final);
        count = kHeadroomWords;
    };
    bool negative = false;
    bool hex = true;
    int i = 0;
    bool reportedBadCharacter = false;
    for (std::size_t at = 0; at < messages.size(); ++at) {
        const char c = messages[at];
        const bool digit = c >= '0' && c <= '9';
        // Letters count only in the id and only in upper case; in the values they are bad
        // characters.
        const bool hexLetter = hex && c >= 'A' && c <= 'F';
        if (c == '-') {
            negative = true;
        } else if (digit || hexLetter) {
            const std::uint32_t base = hex ? 16u : 10u;
            const auto value = static_cast<std::uint32_t>(digit ? c - '0' : c - 'A' + 10);
            // Wrapping arithmetic: an over-long number must not overflow.
            const std::uint32_t w = static_cast<std::uint32_t>(words[static_cast<std::size_t>(i)]) * base;
            // After a minus sign each digit is subtracted instead of negating at the end: "-12"
            // runs through -1 to -1 * 10 - 2 = -12.
            words[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(negative ? w - value : w + value);
        } else if (c == ',' && i < kUpdateInputWords - 1) {
            ++i;
            words[static_cast<std::size_t>(i)] = 0;
            hex = false;
            negative = false;
        } else if (c == '/') {
            // Only the slash hands a message over; an unfinished one at the end of the request is
            // dropped. The id is cut to its low 16 bits.
            const int id = words[0] & 0xFFFF;
            Param* p = id <= kHighestId ? host.param(id) : nullptr;
            if (p != nullptr) {
                // A record never runs past the buffer: send what is gathered first.
                if (count + kLargestRecordWords > static_cast<int>(out.size())) {
                    flush(false);
                }
                // Must be taken after the flush, which resets the count; otherwise a parameter
                // that writes nothing would seem to have written a record.
                const int before = count;
                // A refused name is not applied; the view still gets the record.
                const bool refused = p->type == TYPE_STRING && refusedFileNameInView(*p, view, typedText(words.data(), i));
                if (p->processViewMessage(context, words.data(), refused ? 0 : i, out.data(), &count)) {
                    outcome.webChange = true;
                }
                if (count != before) {
                    out[static_cast<std::size_t>(count++)] = kRecordEnd;
                    // Tested only after a whole record with its end word, so no record is split
                    // between two parts.
                    if (count >= kUpdatePartWords) {
                        flush(false);
                    }
                }
            } else {
                // An unknown id gets no record in the reply, only this log entry, and the messages
                // behind it are still processed.
                char text[64];
                std::snprintf(text, sizeof text, "HttpServer: Got unknown widget ID: %d", id);
                recordFailure(text);
            }
            // Clears the values of this message, so that a shorter one that follows does not carry
            // them along.
            std::fill(words.begin(), words.end(), 0);
            i = 0;
            hex = true;
            negative = false;
        } else if (!reportedBadCharacter) {
            // Once per request: a client sending junk must not flood the log.
            reportedBadCharacter = true;
            // The length is passed along because a string_view need not end in a zero.
            std::fprintf(stderr, "Bad character in string - %.*s\n", static_cast<int>(messages.size() - at),
                         messages.data() + at);
            std::fflush(stderr);
        }
    }
    // Sent even when no words are left, because the caller learns only from the final flag that
    // the reply is complete.
    flush(true);
    return outcome;
}

} // namespace web
