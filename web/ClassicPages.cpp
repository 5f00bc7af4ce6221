/*
 * Writes the classic HTML interface: a settings page whose widgets are built in the browser by
 * generated script calls, and the left menu that navigates between pages. A settings page is made
 * in two passes, because the style sheet and script need the column width before the first widget
 * is written: the visible items are collected and measured, then written in order. Both writers
 * walk the host's parameter list, in which a page is followed by its contents and deeper pages,
 * and hand their text to the send callback piece by piece. They share the current page id, which
 * picks the default page and the highlighted, opened part of the menu. Text from parameters passes
 * through the escaping function before it enters markup or a script string.
 */
#include "web/ClassicPages.h"

#include "params/GroupLayout.h"
#include "params/ListParams.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParamSlider.h"
#include "params/ParamTypes.h"
#include "params/StructureParams.h"
#include "web/WebHost.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace web {

namespace {

// The actions that the menus and dialogues offer and no page shows.
constexpr int kHiddenActions[] = {10371, 10372, 10373, 10375, 10376};
// The order here is the order in the left menu. The menu's spacing also depends on it: nothing
// follows the last entry, 10707.
constexpr int kTopPages[] = {10178, 11294, 11295, 10177, 10707};
// Left out of the menu unless the caller reports a low-latency chain.
constexpr int kRivuPage = 11295;
// Limits how many entries the opened part of the left menu may list before higher levels stay
// closed.
constexpr int kMaxOpenEntries = 32;
// Limits the length of one enum's generated call, including the two characters that close it.
constexpr std::size_t kOptionCallLimit = 32767;

// The result is cut at 1023 characters, so longer texts, such as option lists and string values,
// are joined on outside it. Arguments go straight to snprintf: pass c_str(), not a std::string.
template <typename... Args>
std::string format(const char* f, Args... args) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, f, args...);
    return buffer;
}

// Gives null for a null pointer as well as for a parameter that is no page, so callers can test
// the result alone. The cast relies on the type tag matching the class.
const PSubLevel* pageOf(const Param* p) {
    return p != nullptr && p->type == TYPE_SUBLEVEL ? static_cast<const PSubLevel*>(p) : nullptr;
}

/// Position of `p` in the tree order, -1 when it is not there.
int positionOf(const std::vector<Param*>& list, const Param* p) {
    // Compares pointers, not ids, so a copy entry elsewhere in the tree is not mistaken for the
    // parameter itself.
    const auto it = std::find(list.begin(), list.end(), p);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

/// The pages one level below the page at `position`, in tree order.
std::vector<Param*> childPages(const std::vector<Param*>& list, int position) {
    std::vector<Param*> out;
    // The position must lie inside the list; it is used as an index before any check. If the entry
    // there is no page, the loop does not run and the result is empty.
    const PSubLevel* page = pageOf(list[static_cast<std::size_t>(position)]);
    for (std::size_t i = static_cast<std::size_t>(position) + 1; page != nullptr && i < list.size(); ++i) {
        const PSubLevel* other = pageOf(list[i]);
        if (other == nullptr)
            continue;
        // A page of the same or a lower depth ends the subtree. With depths 1, 2, 3, 2, 1 and a
        // start at the first, the second and fourth are returned: the third is too deep and the
        // fifth stops the walk.
        if (other->depth <= page->depth)
            break;
        if (other->depth == page->depth + 1)
            out.push_back(list[i]);
    }
    return out;
}

/// The view text before its first bar, and the format after it; a text
/// without a bar is reported and gives two empty parts.
void splitLabel(const char* text, std::string& title, std::string& format, std::size_t titleMax,
                std::size_t formatMax) {
    // A null text becomes an empty one and so takes the path for a missing bar. Within this
    // function the name format means the output parameter, not the helper above.
    const std::string whole = text != nullptr ? text : "";
    const std::size_t bar = whole.find('|');
    if (bar == std::string::npos) {
        std::fprintf(stderr, "Missing split in entry \"%s\"\n", whole.c_str());
        title.clear();
        format.clear();
        return;
    }
    title = whole.substr(0, std::min(bar, titleMax));
    // Only the first bar splits, so a later one stays in the format: "Gain|%d|x" gives "Gain" and
    // "%d|x".
    format = whole.substr(bar + 1, formatMax);
}

// Types whose view text has the form title, bar, format. For the others widgetHtml uses " | "
// instead, which gives one blank for each part and avoids the report about a missing bar.
bool labelledType(int type) {
    return (type >= 2 && type <= 13) || type == 15 || type == 29 || type == 39 || type == 51 || type == 52;
}

// Decides which items writeSettingsPage hands to widgetHtml. Headers and breaks are caught before
// this test, and a type that fails it leaves nothing on the page.
bool widgetType(int type) {
    return (type >= 1 && type <= 13) || (type >= 15 && type <= 18) || (type >= 20 && type <= 27) ||
           (type >= 29 && type <= 31) || type == 44 || type == 47 || type == 49 || type == 51 || type == 52;
}

// Returns the style element without its closing tag, which the caller appends. Pieces with a
// literal percent sign are added as plain text; in those that go through format it would be read
// as a conversion.
std::string styleSheet(int w) {
    const std::string base = "/image/";
    std::string s = "<style type=\"text/css\">\n";
    s += "body, table, td, th, tr { font-family: Arial, Helvetica, sans-serif; }\n"
         "table { table-layout: fixed; border: 0; } td, th { padding: 0; text-align: left; } th { font-size: 15px; }\n"
         "tr { vertical-align: top; } td.test { background-color: #E0E0E0; }\n"
         "div.enabled, div.disabled { position: relative; width: 100%; height: 100%; overflow: hidden;"
         " text-overflow: ellipsis; white-space: nowrap; font-size: 11px; }\n"
         "div.enabled { color: #FFFFFF; } div.disabled { color: #808080; }\n"
         "select.enabled, input.enabled { background-color: #FFFFFF; }\n"
         "select.disabled, input.disabled { background-color: #8090A0; }\n"
         "div.newline, div.br-jumptonewline-emptyspace, div.br-jumptonewline { clear: left; }\n"
         "div.br-jumptonewline-emptyspace { height: 8px; }\n";
    s += format("div.column-0-cols { float: left; width: %dpx; }\n", w + 4);
    // A class for n columns is n * w + 4 pixels wide: with w = 224, three columns take 676.
    for (int n = 1; n <= 8; ++n)
        s += format("div.column-%d-cols { float: left; width: %dpx; }\n"
                    "div.hr-container-open-%d-cols { position: relative; float: left; width: %dpx;"
                    " background-image: url(%sweb__bg_container.png); }\n",
                    n, n * w + 4, n, n * w + 4, base.c_str());
    s += "div.column-horizontal-separator { float: left; width: 5px; }\n"
         "div.hr-container-closed, div.hr-top { visibility: hidden; position: absolute; }\n"
         "div.hr-top { height: 20px; z-index: 1; }\n"
         "div.hr-heading { position: absolute; width: 100%; height: 19px; top: 2px; text-align: center;"
         " font-size: 11px; font-weight: bold; color: #000000; background-image: url(" + base +
         "web__bg_containerHeader.png); }\n";
    // A group's heading starts below the boxes of the group before it: the
    // boxes float, and a heading beside them would have its text pushed
    // under them, onto the next heading's.
    s += format("div.hr-separatorcontainer { clear: left; background-image: url(%sweb__bg_container.png); }\n"
                "div.hr-separatortop { height: 0px; }\n"
                "div.hr-separatorheading { width: %dpx; height: 13px; font-size: 11px; color: #FFFFFF; }\n"
                "div.hr-empty-space-below { height: 10px; }\n",
                base.c_str(), w);
    s += "div.filter-subcontainer { position: absolute; width: 100%; height: 100%; left: -2px; top: 5px; }\n"
         "div.filter-container { position: relative; float: left; background-image: url(" + base +
         "web__bg_small.png); padding-left: 3px; width: 100%; }\n"
         "div.filter-content { position: relative; float: left; top: 3px; }\n";
    // The width of w - 2 is the same figure that widgetScript puts into BoxIn, which overrides it
    // inline with the widget's own percentage. Change both together.
    s += format("div.box { position: relative; left: 5px; width: %dpx; height: 80px; float: left;"
                " background-color: #203040; border: 1px solid #304050; box-sizing: border-box; }\n",
                w - 2);
    s += "div.box-background, img.box-background-image { position: absolute; width: 100%; height: 100%; z-index: -10; }\n"
         "div.box-text, div.box-text-left, div.box-text-checkbox, div.box-text-button { position: absolute; left: 5%; }\n"
         "div.box-text { top: 3px; width: 90%; text-align: center; }\n"
         "div.box-text-left { top: 0px; width: 90%; text-align: left; }\n"
         "div.box-text-checkbox { top: 11px; width: 78%; text-align: center; z-index: 30; }\n"
         "div.box-text-button { top: 11px; width: 90%; text-align: center; z-index: 30; }\n"
         "div.content, div.content-checkbox, img.content-checkbox-gui, img.content-button-gui"
         " { position: absolute; width: 100%; height: 100%; }\n"
         "img.content-checkbox-gui, img.content-button-gui { z-index: -20; }\n"
         "div.content-slider { position: absolute; top: 3px; left: 5%; width: 90%; }\n"
         // The bar lies over the back, from the left edge to the value, and
         // the capture over both: each is placed, not in the text flow.
         "div.content-slider-gui { position: absolute; top: 3px; left: 5%; width: 90%; }\n"
         "img.content-slider-gui-back, img.content-slider-gui-bar { position: absolute; left: 0px;"
         " top: 2px; height: 28px; }\n"
         "img.content-slider-gui-back { z-index: 2; } img.content-slider-gui-bar { z-index: 3; }\n"
         "img.content-slider-capture { position: absolute; left: 0px; top: 4px; height: 30px;"
         " z-index: 5; }\n"
         // The texts over the bar, under the capture that takes the presses.
         "div.content-slider-value-text { position: absolute; left: 3px; top: 18px; text-align: right;"
         " z-index: 4; }\n"
         "div.content-slider-title-text { position: absolute; right: 2px; top: 6px; z-index: 4; }\n"
         "div.content-enum, div.content-string, div.content-hex, div.content-dec"
         " { position: absolute; width: 100%; text-align: center; top: 12px; }\n"
         "div.content-enum { top: 13px; }\n"
         "select.content-enum-gui, input.content-string-gui, input.content-hex-gui, input.content-dec-gui"
         " { width: 90%; }\n";
    return s;
}

/// The page's own script: the box and widget writers the generated calls use.
std::string widgetScript(int columnTotal, int pixelTotal, int columnWidth, int session) {
    // Two script blocks result: the first defines the writers, the second the variables they store
    // values in. The writers touch those variables only when called, so the second block just has
    // to come before the body.
    std::string s = "<!--    Widget generation code - override to make new skin    -->\n";
    s += "<script type=\"text/javascript\">\n";
    s += format("    var width_procent = %d;\n    var width_pixels = %d;\n", columnTotal, pixelTotal);
    s += "    var img_empty = \"/image/web__s.gif\";\n    var img_base_url = \"/image/\";\n"
         "    var img_sliderbar = img_base_url + \"web__sliderbar.png\";\n"
         "    var img_sliderback = img_base_url + \"web__sliderback.png\";\n"
         "    var img_sliderbar_disabled = img_base_url + \"web__sliderbar-disabled.png\";\n"
         "    var img_sliderback_disabled = img_base_url + \"web__sliderback-disabled.png\";\n"
         "    var img_closed = img_base_url + \"web__widget_closed.png\";\n"
         "    var img_opened = img_base_url + \"web__widget_opened.png\";\n";
    s += format("    var gui_index = %d;\n", session);
    // BoxIn scales percentages to pixels: with a column width of 224, a box of 50 percent is
    // floor(222 * 50 / 100) = 111 wide. Only this head of the function needs numbers filled in.
    s += format("function BoxIn(id, style, text, textalign, enabled, half_height, width_prc, height_prc) {\n"
                "    var w = Math.floor(%d * width_prc / 100), h = Math.floor(80 * height_prc / 100);\n",
                columnWidth - 2);
    // Added without format, since the text is full of percent signs and longer than its buffer.
    // The textalign codes must agree with the align values set in widgetHtml: -1 is left, 2 a
    // checkbox, 3 a button, and -2 hides the text.
    s += R"JS(    var cls = textalign == -1 ? 'box-text-left' : textalign == 2 ? 'box-text-checkbox'
            : textalign == 3 ? 'box-text-button' : 'box-text';
    var click = textalign == 2 ? ' onclick="checkbox_click(' + id + ')"' : textalign == 3 ? ' onclick="button_click(' + id + ')"' : '';
    var hidden = half_height || textalign == -2 ? ' style="visibility: hidden;"' : '';
    return '<div class="' + (half_height ? 'box-half' : 'box') + '" style="width:' + w + 'px; height:' + h + 'px;">' +
        '<div id="external_' + id + '" class="' + enabled + '">' +
        '<img class="box-background-image" src="' + img_base_url + 'web__widget_' + style + '.png" alt="">' +
        '<div class="' + cls + '"' + click + hidden + '>' + text + '</div>' +
        '<div id="content_' + id + '" class="content">';
}
function BoxOut() { return '</div></div></div>'; }
function Html5(id) {
    return '<canvas id="' + id + '" style="position:absolute; left:10%; top:5%; width:90%; height:90%;"></canvas>';
}
function imageRow(id, left, middle, right, click) {
    return '<table style="position:absolute; top:30px; width:100%;" cellpadding=0 cellspacing=0><tr>' +
        '<td width=8><img alt="" src="' + img_empty + '" width=8 height=40></td>' +
        '<td width=4><img alt="" id="button_' + id + '_L" src="' + left + '" width=4 height=40 onclick="' + click + '(' + id + ')"></td>' +
        '<td><img alt="" id="button_' + id + '_M" src="' + middle + '" width="100%" height=40 onclick="' + click + '(' + id + ')"></td>' +
        '<td width=31><img alt="" id="button_' + id + '_R" src="' + right + '" width=31 height=40 onclick="' + click + '(' + id + ')"></td>' +
        '<td width=8><img alt="" src="' + img_empty + '" width=8 height=40></td></tr></table>';
}
function WidgetBool(id, value, style, text, show_inverted) {
    v[id] = value; v_invert[id] = show_inverted;
    var b = '/image/web__widget_' + style;
    return imageRow(id, b + '_L.png', b + '_M.png', b + '_R.png', 'checkbox_click');
}
function WidgetClickableButton(id) {
    v[id] = 0;
    return imageRow(id, '/image/web__button_L.png', '/image/web__button_M.png', '/image/web__button_R.png', 'button_click');
}
function WidgetOpenButton(id) {
    return '<img alt="" id="img_hropen_' + id + '" src="' + img_closed + '" onclick="clck_openclose(' + id + ')">';
}
function WidgetSlider(id, value, stepsize, txt, title, enabled) {
    v[id] = value; v_step[id] = stepsize;
    var bar = enabled ? img_sliderbar : img_sliderbar_disabled, back = enabled ? img_sliderback : img_sliderback_disabled;
    return '<div class="content-slider">' +
        '<img alt="" id="sliderback_' + id + '" class="content-slider-gui-back" src="' + back + '" style="width:100%; height:28px;">' +
        '<img alt="" id="sliderbar_' + id + '" class="content-slider-gui-bar" src="' + bar + '" style="width:' + (value * 100) + '%; height:28px;">' +
        '<img alt="" id="slider_' + id + '" class="content-slider-capture" src="' + img_empty + '" style="width:100%; height:30px;"' +
        ' onmousedown="mouse_down_old(event,' + id + ')" ontouchstart="mouse_down_old(event,' + id + ')"' +
        ' ontouchmove="touch_move_old(event,' + id + ')">' +
        '<div id="text_value_' + id + '" class="content-slider-value-text">' + txt + '</div>' +
        '<div id="text_title_' + id + '" class="content-slider-title-text">' + title + '</div></div>';
}
function WidgetString(id, value) {
    return '<div class="content-string"><input id="string_' + id + '" class="content-string-gui" value="' + value +
        '" onchange="clck_string(' + id + ')"></div>';
}
function WidgetHex(id, value, digits) {
    return '<div class="content-hex"><input id="slider_' + id + '" class="content-hex-gui" maxlength=' + digits +
        ' value="' + value + '" onchange="clck_slider(' + id + ')"></div>';
}
function WidgetDec(id, value, digits) {
    return '<div class="content-dec"><input id="slider_' + id + '" class="content-dec-gui" maxlength=' + digits +
        ' value="' + value + '" onchange="clck_slider(' + id + ')"></div>';
}
function WidgetEnum(id, options) {
    return '<div class="content-enum"><select id="slider_' + id + '" class="content-enum-gui" onchange="clck_slider(' + id + ')">' +
        options + '</select></div>';
}
</script>
)JS";
    s += "\n\n\n\n<!--      Remaining JavaScript code. Controls behavior.       -->\n";
    s += "<script type=\"text/javascript\">\n"
         "var down_left = false, down_right = false, down_left_id = -1, down_right_id = -1;\n"
         "var down_right_motion = 0, down_right_tickdelay = 0, down_right_tickcount = 0, block_slide = false;\n"
         "var v = [], v_invert = [], v_step = [];\n"
         "var url_cat = '', url_request_waiting = false;\n"
         "</script>\n";
    // No library script is built in: the classic scripts use none.
    s += "<script src=\"/image/main.js\"></script>\n";
    s += "<script src=\"/image/korvan.js\"></script>\n";
    // The session number is passed as the query of the script's address, the same number that the
    // page holds in gui_index.
    s += format("<script src=\"../old_objects.js?%d\"></script>\n", session);
    return s;
}

// Does nothing when no group is open, so it can be called before each header and once more at the
// end of the page. It resets the caller's flag, which prevents a second closing tag.
void closeHeader(std::string& out, bool& open) {
    if (open) {
        out += "</div>\n<div class=\"hr-empty-space-below\"></div>\n";
        open = false;
    }
}

// Works like closeHeader, for the column that the groups stand in.
void closeColumn(std::string& out, bool& open) {
    if (open) {
        out += "</div>\n<div class=\"column-horizontal-separator\">&nbsp;</div>\n";
        open = false;
    }
}

} // namespace

// Makes text fit for HTML that itself stands inside a quoted script string. The capacity counts a
// terminator, as for a C buffer, so at most capacity - 1 bytes come back. With capacity 6, "a<b"
// gives "a&lt;": those are five bytes, and the b no longer fits.
std::string escapeHtmlText(std::string_view text, std::size_t capacity) {
    std::string out;
    // Without this check, capacity - 1 would wrap to a huge number for 0 and lift the limit.
    if (capacity < 1)
        return out;
    for (const char c : text) {
        const char* piece = nullptr;
        char one[2] = {c, '\0'};
        switch (c) {
        // Becomes a backslash and an n, which the script reads as a line feed. A real line break
        // would end the string literal and break the whole call.
        case '\n': piece = "\\n"; break;
        case '\r': piece = "\\r"; break;
        case '"': piece = "&#34;"; break;
        case '\'': piece = "&#39;"; break;
        case '&': piece = "&amp;"; break;
        case '<': piece = "&lt;"; break;
        case '>': piece = "&gt;"; break;
        // Written as an entity, so that a backslash in the text cannot begin a script escape or
        // cancel the closing quote.
        case '\\': piece = "&#92;"; break;
        // A zero byte gives a piece of length 0 and so disappears from the output.
        default: piece = one;
        }
        const std::size_t n = std::char_traits<char>::length(piece);
        // Pieces go in whole or not at all, so an entity is never cut in half. The first one that
        // does not fit ends the text, even if a shorter one follows.
        if (out.size() + n > capacity - 1)
            break;
        out += piece;
    }
    return out;
}

// Builds a script element that writes BoxIn, the widget call and BoxOut into the page; links
// return plain markup instead. The value, text and state come from p, while ref is the entry
// placed on the page and can override the box size. For an ordinary item both are the same object;
// for a copy they differ.
std::string ClassicPages::widgetHtml(Param& p, Param& ref, int view) const {
    for (const int hidden : kHiddenActions)
        if (p.id == hidden && p.type >= TYPE_ENUM && p.type <= TYPE_ENUMACTION2)
            return {};
    std::string title, valueFormat;
    const char* text = labelledType(p.type) ? p.getViewText(view, 0) : " | ";
    splitLabel(text, title, valueFormat, 31, 32);
    if (p.type == TYPE_HR && !title.empty() && title.back() == '|')
        title.pop_back();
    const std::string safeTitle = escapeHtmlText(title, 128);
    const std::string safeFormat = escapeHtmlText(valueFormat, 128);
    std::string call;
    std::string style = "panel2";
    // The code that BoxIn receives as textalign; 0 gives centred text without a click handler.
    int align = 0;
    switch (p.type) {
    case TYPE_EMPTY:
        call = "''";
        break;
    case TYPE_BOOL: {
        // A cast to a reference throws std::bad_cast when the type tag and the class disagree, so
        // a new type number has to come with the matching class.
        auto& b = dynamic_cast<PBool&>(p);
        const bool value = b.getValue(5);
        // The look follows the displayed state: an inverted switch with value true shows "off",
        // and with value false "on". The raw value is still what goes to the script, together with
        // the inversion flag.
        std::string look = value == b.showInverted ? "off" : "on";
        if (!p.available)
            look += "-disabled";
        call = format("WidgetBool(%d, %d, '%s', \"%s\", %d)", p.id, value ? 1 : 0, look.c_str(), safeTitle.c_str(),
                      b.showInverted ? 1 : 0);
        // Makes the box's text clickable too, through checkbox_click.
        align = 2;
        break;
    }
    case TYPE_FLOAT:
    case TYPE_FLOATDB:
    case TYPE_FLOATINVDISP:
    case TYPE_FLOATREV:
    case TYPE_TILT:
    case TYPE_INT: {
        auto* slider = dynamic_cast<ParamSlider*>(&p);
        // At least one step is assumed, so the step size below never divides by zero: 100 steps
        // give 0.01, none gives 1. A parameter that is no slider gets one step and position 0.
        const double steps = slider != nullptr ? std::max(static_cast<double>(slider->getStepCount()), 1.0) : 1.0;
        // The script multiplies the position by 100 for the bar's width in percent, so it must
        // stay between 0 and 1: 0.25 draws a quarter of the width.
        const double position = slider != nullptr ? std::clamp(static_cast<double>(slider->getPosition(5)), 0.0, 1.0) : 0.0;
        call = format("WidgetSlider(%d, %f, %f, '%s', '%s', %d)", p.id, position, 1.0 / steps, safeFormat.c_str(),
                      safeTitle.c_str(), p.available ? 1 : 0);
        // Hides the box's own text, because the slider draws the title itself.
        align = -2;
        break;
    }
    case TYPE_HEX:
    case TYPE_DEC: {
        auto& n = dynamic_cast<PInt&>(p);
        // Hexadecimal values are padded to four digits, so 255 is shown as 00FF; longer ones are
        // not cut. The last argument becomes the input's maximum length.
        call = p.type == TYPE_HEX
                   ? format("WidgetHex(%d, '%04llX', %d)", p.id, static_cast<unsigned long long>(n.getValue(5)),
                            n.extraDigits)
                   : format("WidgetDec(%d, '%lld', %d)", p.id, n.getValue(5), n.extraDigits);
        break;
    }
    case TYPE_ENUM:
    case TYPE_ENUMACTION:
    case TYPE_ENUMACTION2: {
        auto& e = dynamic_cast<PEnum&>(p);
        const int count = std::max(e.optionCount, 0);
        // When the value matches no option, one extra entry is added behind the regular ones, at
        // index count, and that entry is the selected one.
        const int selected = e.unknownActive ? count : e.indexOfValue(e.getValue(5));
        call = "WidgetEnum(" + std::to_string(p.id) + ", '";
        for (int i = 0; i < count + (e.unknownActive ? 1 : 0); ++i) {
            const bool extra = i == count;
            const char* label = extra ? e.unknownLabel : (e.options != nullptr ? e.options[i].label : "");
            const int value = extra ? -9999 : (e.options != nullptr ? e.options[i].value : 0);
            // An option of this action type with an empty label gets neither a value nor a
            // selected mark.
            std::string option = p.type == TYPE_ENUMACTION2 && (label == nullptr || *label == '\0')
                                     ? std::string("<option>")
                                     : format("<option value=\"%d\"%s>", value, i == selected ? " selected" : "");
            option += escapeHtmlText(label != nullptr ? label : "", 256) + "</option>";
            // Keeps two characters for the closing quote and bracket. Options are dropped whole
            // from the first that does not fit, so the call remains valid script.
            if (call.size() + option.size() + 2 > kOptionCallLimit)
                break;
            call += option;
        }
        call += "')";
        align = -1;
        break;
    }
    case TYPE_STRING: {
        auto& s = dynamic_cast<PString&>(p);
        // A password is replaced by an empty text, so its field starts blank and the value does
        // not appear in the page source.
        const char* value = s.isPassword() ? "" : s.getText(view);
        // The value can reach 8191 characters, so it is joined on here rather than passed through
        // format, which would cut off the closing quote.
        call = format("WidgetString(%d, '", p.id) + escapeHtmlText(value != nullptr ? value : "", 8192) + "')";
        align = -1;
        break;
    }
    case TYPE_BUTTON:
        call = format("WidgetClickableButton(%d)", p.id);
        align = 3;
        break;
    case TYPE_HR:
        call = format("WidgetOpenButton(%d, 0)", p.id);
        style = "closed";
        break;
    case TYPE_LINK: {
        auto& l = dynamic_cast<PLink&>(p);
        const std::string target = escapeHtmlText(l.targetPath, 1024);
        // The file input is hidden. The visible button suppresses its own submit and opens the
        // file dialogue instead; choosing a file then submits the form. The parameter id in the
        // element name ties the button to its input.
        if (l.upload)
            return format("<div style=\"float: left;\" ><form name=\"%d\" action=\"%s\" enctype=\"multipart/form-data\" "
                          "method=\"post\"><input type=\"file\" name=\"selectedFile%d\" id=\"selectedFile%d\" "
                          "style=\"display: none;\" onchange=\"form.submit()\"/><input type=\"submit\" value=\"%s\" "
                          "onclick=\"event.preventDefault(); document.getElementById('selectedFile%d').click();\" "
                          "/></form></div>",
                          p.id, target.c_str(), p.id, p.id, safeTitle.c_str(), p.id);
        return format("<div style=\"float: left;\" >\"&nbsp;<a href=%s><font size=2 color=#FFFFFF>%s</font></a></div>\"",
                      target.c_str(), safeTitle.c_str());
    }
    default:
        // These types get a bare canvas that carries the parameter id. The range tests depend on
        // the numeric order of the type constants.
        if (p.type == TYPE_PEQ || (p.type >= TYPE_DISPLAYONE && p.type <= TYPE_DISPLAYTWO) ||
            (p.type >= TYPE_WAVE && p.type <= TYPE_RDS) || p.type == TYPE_FMHISS || p.type == TYPE_RESAMPLE ||
            p.type == TYPE_RF || p.type == TYPE_SPECTRUM || p.type == TYPE_QDRLRECEIVER) {
            call = format("Html5(%d)", p.id);
        } else {
            call = format("'%s Unknown type %d'", safeFormat.c_str(), p.type);
            style = "empty";
        }
        break;
    }
    // A negative size on the placed entry means that it sets none, and the parameter's own size
    // applies. A copy with width -1 of a parameter with width 100 is drawn at 100, one with width
    // 50 at 50.
    const int width = ref.webBoxWidth >= 0 ? ref.webBoxWidth : p.webBoxWidth;
    const int height = ref.webBoxHeight >= 0 ? ref.webBoxHeight : p.webBoxHeight;
    const std::string box = format("BoxIn(%d, '%s', \"%s\", %d, '%s', false, %d, %d)", p.id, style.c_str(),
                                   safeTitle.c_str(), align, p.available ? "enabled" : "disabled", width, height);
    // The calls run while the browser reads the body, so the writers must already be defined in
    // the head. As '<' is escaped in the title, a tag in it cannot end the script element early.
    return "<script type=\"text/javascript\">document.write(" + box + " + " + call + " + BoxOut());</script>";
}

// Sends the page in the order head, widgets, closing tags. A pageId of 0 stands for the current
// page, and an id that belongs to no page gives a page without items.
void ClassicPages::writeSettingsPage(const Send& send, int width, bool rightFrame, int pageId, int view,
                                     int session) {
    if (stopping_)
        return;
    host_.prepareView(view); // current values and availability
    // Asked again, so that a stop arriving during prepareView ends the work before the list is
    // read.
    if (stopping_)
        return;
    const std::vector<Param*>& list = host_.orderedParams();
    const int id = pageId == 0 ? currentPage : pageId;
    Param* page = host_.param(id);
    const PSubLevel* sub = pageOf(page);
    // Starts just behind the page's own entry. For an id that is no page the start is the end of
    // the list, so the loop below finds nothing.
    const int start = sub != nullptr ? positionOf(list, page) + 1 : static_cast<int>(list.size());

    // The items the page shows: up to its first sub-page (or the next page
    // of its level or above), each with the parameter it stands for.
    struct Item {
        Param* shown;
        Param* placed;
    };
    std::vector<Item> items;
    for (int i = std::max(start, 0); i < static_cast<int>(list.size()) && !stopping_; ++i) {
        Param* p = list[static_cast<std::size_t>(i)];
        if (const PSubLevel* other = pageOf(p)) {
            (void)other;
            break; // a deeper page starts the skipped part; one at this level or above ends the page
        }
        // A copy entry carries the id of the parameter it repeats. Both must be visible in this
        // view: the copy decides about this place, the target about the parameter as a whole.
        Param* target = p->type == TYPE_COPY ? host_.param(p->id) : p;
        if (target == nullptr || !p->isVisibleInView(view) || !target->isVisibleInView(view))
            continue;
        items.push_back({target, p});
    }

    std::string out = "<div class=\"filter-container\"><div class=\"filter-content\">";
    // Columns: a header widens the current column to its own column count
    // and reserves its width; a break marker closes the column.
    int cols = 0, wcols = 0, columnTotal = 0, pixelTotal = 0;
    // Example: a header with 2 columns and 10 reserved, a break, then a header with 3 columns and
    // 0 reserved. The break adds 2 and 10 to the totals, the end of the list 3 and 3, which makes
    // 5 and 13.
    for (const Item& item : items) {
        if (dynamic_cast<const PHr*>(item.shown) != nullptr) {
            const GroupLayout layout = groupLayoutOf(item.shown);
            cols = std::max(cols, layout.columns);
            wcols = std::max(cols, layout.reserved);
        } else if (item.shown->type == TYPE_BR) {
            columnTotal += cols;
            pixelTotal += wcols;
            cols = wcols = 0;
        }
    }
    // The last column has no break marker behind it, so it is added here. After a trailing break
    // both counts are 0 and nothing changes.
    columnTotal += cols;
    pixelTotal += wcols;
    // With the totals 5 and 13 and a width of 800, this gives (800 - 13 - 45) / 5 = 148. The
    // result is capped at 400, and without any header the divisor is 1. A width of 0 or less means
    // unknown and gives 224.
    int w = width > 0 ? std::min((width - pixelTotal - 9 * columnTotal) / std::max(columnTotal, 1), 400) : 224;
    // A frame too narrow for its columns gives zero or a negative width: 40 pixels with the same
    // totals come to -3. The default is used then.
    if (w < 1)
        w = 224;
    columnWidth_ = w;
    out += "<HTML>\n<HEAD>\n<TITLE>Korvan Lumivox settings overview</TITLE>\n"
           "<!--************************************************************-->\n"
           "<!--                                                            -->\n"
           "<!--        CSS definitions - override to make new skin       -->\n"
           "<!--                                                            -->\n"
           "<!--************************************************************-->\n";
    // Must use the same w as widgetScript below, or the boxes would no longer fit their columns.
    out += styleSheet(w);
    out += "</style>\n\n\n\n\n";
    send(out);
    send(widgetScript(columnTotal, pixelTotal, w, session));
    out = "</HEAD>\n<BODY bgcolor=#102030 ontouchmove=\"if (block_slide) {event.preventDefault(); return false;}\" "
          "onmouseup=\"mouse_up_old();\" onresize=\"slider_place_all();\" oncontextmenu=\"return false;\">\n"
          "<img border=1 src=\"/image/web__s.gif\" width=776 height=1><BR> <!-- demand minimum width 7x54*2 + 20 -->\n"
          "\n<!--************************************************************-->\n"
          "<!--                    Generated code                        -->\n"
          "<!--************************************************************-->\n";
    bool columnOpen = false, headerOpen = false;
    for (const Item& item : items) {
        // A stop here drops the text still in the buffer and leaves the page without its closing
        // tags.
        if (stopping_)
            return;
        Param& p = *item.shown;
        if (p.type == TYPE_HR) {
            // The first header opens the column and later ones reuse it, since a break only writes
            // a spacer. Items before the first header stand outside any column.
            if (!columnOpen) {
                out += "<div class=\"column-1-cols\">";
                columnOpen = true;
            }
            // Ends the previous group first; otherwise the new one would be nested inside it.
            closeHeader(out, headerOpen);
            headerOpen = true;
            std::string title, ignored;
            splitLabel(p.getViewText(view, 0), title, ignored, 127, 127);
            out += format("<div id=\"hr-open-%d\" class=\"hr-separatorcontainer\"><div class=\"hr-separatortop\"></div>",
                          p.id);
            // Outside the right frame the group is written without a heading.
            if (rightFrame)
                out += "<div class=\"hr-separatorheading\">&nbsp;" + escapeHtmlText(title, 128) + "</div>\n";
            out += "<div class=\"filter-subcontainer\"></div>\n";
        } else if (p.type == TYPE_BR) {
            out += "<div class=\"br-jumptonewline-emptyspace\"></div>";
        } else if (widgetType(p.type)) {
            // The placed entry goes along because its box size takes precedence.
            out += widgetHtml(p, *item.placed, view);
        }
        // Passes the text on in portions, which limits how much of a long page is held in memory.
        if (out.size() > 16384) {
            send(out);
            out.clear();
        }
    }
    // The group's element lies inside the column's, so it has to be closed first.
    closeHeader(out, headerOpen);
    closeColumn(out, columnOpen);
    // The two leading div tags close the filter elements that were opened before the HTML tag.
    out += "</div></div>\n</BODY>\n</HTML>\n";
    send(out);
}

// One click loads both frames: the link reloads the menu with this page as the chosen one, while
// the handler sends the right frame to the page and adds its inner width. Page 10177 in session 5
// leads to ../left/10177?5 and ../right/10177,<width>?5.
void ClassicPages::writeMenuEntry(const Send& send, Param& page, int view, int session) const {
    const bool selected = page.id == currentPage;
    std::string out = "<div style=\"background-image: url(/image/web__subselection_header";
    out += selected ? "selected" : "notselected";
    out += ".png); width:100%; height:21px; left:4px; top:3px;\">";
    // The last argument also carries the bracket that ends the font tag: black text for the
    // selected page, white for the others.
    out += format("<a href=\"../left/%d?%d\" onClick=\"parent.right.location='../right/%d,'+parent.right.innerWidth+"
                  "'?%d'\"><font color=#%s",
                  page.id, session, page.id, session, selected ? "000000>" : "FFFFFF>");
    const PSubLevel* sub = pageOf(&page);
    // Indents by three blanks for each level of depth; a top page has none.
    for (int i = 0; sub != nullptr && i < sub->depth; ++i)
        out += "&nbsp;&nbsp;&nbsp;";
    // A page's text is its name (a bar, when there is one, ends it).
    const std::string text = page.getViewText(view, 0) != nullptr ? page.getViewText(view, 0) : "";
    out += escapeHtmlText(text.substr(0, text.find('|')), 127);
    // These blanks lie inside the link, so the entry can also be clicked to the right of its name.
    for (int i = 0; i < 40; ++i)
        out += "&nbsp;";
    out += "</font></a></div>\n";
    send(out);
}

// Lists the top pages and opens only the one that holds the current page. The path to that page is
// found first, then how many of its levels may be open, and only then are entries written.
void ClassicPages::writeLeftMenu(const Send& send, int view, int session, bool lowLatencyChain) {
    const std::vector<Param*>& list = host_.orderedParams();
    send("<html>\n<head>\n<title>Korvan Lumivox web interface - index</title>\n<style type=\"text/css\">\n"
         "a { text-decoration:none; }\n</style>\n</head>\n"
         "<body style=\"font-size:10pt; white-space:nowrap; color:#FFFFFF; background-color:#102030; \">\n");
    // The chain from the current page up to its top page.
    std::vector<Param*> chain;
    // Index 0 is the current page and the last index its top page. When the current id is no page
    // the path stays empty and no group opens.
    if (Param* current = host_.param(currentPage); pageOf(current) != nullptr)
        chain.push_back(current);
    while (!chain.empty()) {
        const PSubLevel* p = pageOf(chain.back());
        const int at = positionOf(list, chain.back());
        if (at <= 0 || p->depth == 0)
            break;
        Param* parent = nullptr;
        // In tree order the parent is the nearest earlier page whose depth is one less. Each step
        // lowers the depth, so the loop ends at depth 0 at the latest.
        for (int i = at - 1; i >= 0 && parent == nullptr; --i)
            if (const PSubLevel* q = pageOf(list[static_cast<std::size_t>(i)]); q != nullptr && q->depth == p->depth - 1)
                parent = list[static_cast<std::size_t>(i)];
        if (parent == nullptr)
            break;
        chain.push_back(parent);
    }
    // The counting and the writing below share this filter, so the limit applies to the entries
    // that really appear.
    const auto shownChildren = [&](Param* page) {
        std::vector<Param*> out;
        const int at = positionOf(list, page);
        if (at >= 0)
            for (Param* c : childPages(list, at))
                if (c->listed && c->isVisibleInView(view))
                    out.push_back(c);
        return out;
    };
    // The lowest open level: the current page when it has sub-pages, else its parent.
    const int lowest = !chain.empty() && !shownChildren(chain[0]).empty() ? 0 : 1;
    std::vector<bool> open(chain.size(), false);
    if (lowest < static_cast<int>(chain.size())) {
        int listed = 1 + static_cast<int>(shownChildren(chain[static_cast<std::size_t>(lowest)]).size());
        open[static_cast<std::size_t>(lowest)] = true;
        // The lowest level is open whatever its size. Going up, each level adds its sub-pages
        // until the total passes 32: 1 + 10, then 12 more make 23 and stay open, while another 15
        // would make 38, so that level and those above it stay closed.
        for (std::size_t k = static_cast<std::size_t>(lowest) + 1; k < chain.size(); ++k) {
            listed += static_cast<int>(shownChildren(chain[k]).size());
            if (listed > kMaxOpenEntries)
                break;
            open[k] = true;
        }
    }
    // One level of the open group: its entry, then its sub-pages, going
    // down the chain where it leads.
    std::function<void(int)> tree = [&](int k) {
        Param* page = chain[static_cast<std::size_t>(k)];
        // An invisible page hides everything below it as well.
        if (!page->isVisibleInView(view))
            return;
        writeMenuEntry(send, *page, view, session);
        // A closed level shows only its own entry and then goes straight to the next page on the
        // path, leaving out that page's siblings.
        if (!open[static_cast<std::size_t>(k)]) {
            if (k > lowest)
                tree(k - 1);
            return;
        }
        // In an open level the siblings are single entries, and the child on the path is expanded
        // in its place. At the lowest level all children are single entries.
        for (Param* child : shownChildren(page)) {
            if (k > lowest && child == chain[static_cast<std::size_t>(k - 1)])
                tree(k - 1);
            else
                writeMenuEntry(send, *child, view, session);
        }
    };
    for (const int top : kTopPages) {
        if (top == kRivuPage && !lowLatencyChain)
            continue;
        // A top page that the host does not have is skipped together with the spacing after it.
        Param* page = host_.param(top);
        if (pageOf(page) == nullptr)
            continue;
        // Only the top page at the end of the path is expanded. If the path broke off before
        // reaching a top page, each of them is written as a single entry.
        if (currentPage != 0 && !chain.empty() && chain.back() == page && lowest < static_cast<int>(chain.size()))
            tree(static_cast<int>(chain.size()) - 1);
        else
            writeMenuEntry(send, *page, view, session);
        // The gap after 10177 uses a smaller font than the others, and the last entry has none.
        send(top == 10177 ? "<font size=0><br/></font>\n" : top == 10707 ? "" : "<font size=1><br/></font>\n");
    }
    send("</body>\n</html>\n");
}

} // namespace web
