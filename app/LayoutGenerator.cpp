#include "app/LayoutGenerator.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/StructureParams.h"

namespace {

using nlohmann::json;

constexpr int kTopId = 12112;
constexpr int kMeterPageId = 14499;
/// The tree's own top: it holds the pages and the settings no page shows.
constexpr int kTopLevelId = 12283;
constexpr int kInputWaveId = 2612;
constexpr int kProcessingPageId = 10707;
constexpr int kRepairPageId = 10177;
/// The Quick Adjust page's own stretch of the tree: its header, the two
/// overview headers and the quick settings, up to the input levels header.
constexpr int kQuickAdjustId = 13044;
constexpr int kQuickAdjustFirst = 13045;
constexpr int kQuickSetupFirst = 11083;
constexpr int kQuickSetupEnd = 10081;
/// The pages that make the window's frame rather than pages of the tree:
/// the buttons row and the status line, whose page also holds the
/// "Potential issues" messages (a page of their own).
constexpr int kButtonsPageId = 10361;
constexpr int kStatusBarId = 10408;
constexpr int kMessagesId = 13924;
/// Headers the tree holds ahead of the groups they head: the AGC page makes
/// them right after its on switch and fills their groups further down, so
/// in the tree they head nothing, and the items after them (the band count,
/// the hear switch) stay in the group the on switch opened.
constexpr int kHeadersAheadOfTheirGroups[] = {13420, 13421, 13422, 13423, 13424, 13425};

bool headsNothingHere(int id) {
    return std::find(std::begin(kHeadersAheadOfTheirGroups), std::end(kHeadersAheadOfTheirGroups), id) !=
           std::end(kHeadersAheadOfTheirGroups);
}

struct TopPage {
    int id;
    const char* url;
    const char* icon;       // "" for none
    const char* topBar;     // nullptr: absent
    bool withText;
};

// The top-level pages in navigation order.
constexpr TopPage kTopPages[] = {
    {12327, "/multiple_instance", "", nullptr, true},
    {13044, "/", "fas fa-house", "left", false},
    {13564, "/account", "fas fa-user", "right", true},
    {12217, "/sysconfig", "fas fa-gear", nullptr, false},
    {13924, "/weird", "fas fa-circle-info", nullptr, false},
    {11294, "/ioconfig", "", nullptr, true},
    {11295, "/rivu", "fas fa-microphone", nullptr, true},
    {10177, "/repair", "fas fa-bandage", nullptr, true},
    {10707, "/processing", "fas fa-music", nullptr, true},
};

/// A page with nothing to show (group headers alone, or no elements): the
/// navigation leaves it out rather than open an empty page.
bool emptyPage(const json& page) { return page["pageContents"].empty(); }

const PSubLevel* pageOf(const Param* p) {
    return p != nullptr && p->type == TYPE_SUBLEVEL ? static_cast<const PSubLevel*>(p) : nullptr;
}

/// Elements that give the tree its shape and have no widget of their own
/// (the bottom bar's dividers among them), and the warnings and questions,
/// which the window shows over its pages from the model's popup list
/// (never as page content).
bool structural(const Param* p) {
    if (isLayoutLock(p->id))
        return true; // read by the page passes, drawn nowhere
    // The stereo page's first switch has no setting: the passes show it on
    // whatever is set (the page's working switch is the one that follows).
    if (p->id == PARAM_StereoEnabled)
        return true;
    switch (p->type) {
    case TYPE_DUMMY: case TYPE_EMPTY: case TYPE_SUBLEVEL: case TYPE_HR: case TYPE_BR:
    case TYPE_BEGIN: case TYPE_COPY: case TYPE_WARNING: case TYPE_QUESTION:
    case TYPE_BOTTOMSWITCH: // the bottom bar's divider: no widget in a page
        return true;
    default:
        return false;
    }
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

/// Whether an identifier names an element of the microphone chain.
bool microphoneChain(std::string_view identifier) {
    return endsWith(identifier, "_MIC") || identifier.find("_MIC_") != std::string_view::npos;
}

/// How many leading words ("_"-separated, any case) two identifiers share,
/// after their "ID_", "PARAM_" or "OUTPUT_" beginning.
int leadingWordsShared(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view& n) {
        for (std::string_view head : {"ID_", "PARAM_", "OUTPUT_"})
            if (n.substr(0, head.size()) == head) {
                n.remove_prefix(head.size());
                return;
            }
    };
    strip(a);
    strip(b);
    int words = 0;
    while (!a.empty() && !b.empty()) {
        const std::size_t ea = std::min(a.find('_'), a.size()), eb = std::min(b.find('_'), b.size());
        if (ea != eb)
            break;
        for (std::size_t k = 0; k < ea; ++k)
            if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
                return words;
        ++words;
        a.remove_prefix(std::min(ea + 1, a.size()));
        b.remove_prefix(std::min(eb + 1, b.size()));
    }
    return words;
}

/// A page of the bottom bar: its meters make the overview.
bool isBottomBarPage(const PSubLevel* p) {
    return p->depth == 0 && std::string_view(paramIdentifier(p->id)).rfind("ID_SUBLEVEL_BOTTOM", 0) == 0;
}

/// The hear switch of a block ("..._Hear", "...Hear", "..._hear").
bool isHearSwitch(const Param* p) {
    if (p->type != TYPE_BOOL)
        return false;
    std::string name = paramIdentifier(p->id);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("hear") != std::string::npos;
}

/// A switch of display style `style` (0 check box, 1 power switch).
bool isSwitch(const Param* p, int style) {
    return p->type == TYPE_BOOL && static_cast<const PBool*>(p)->style == style && !isHearSwitch(p);
}

/// A control with a value of its own that a check box can enable.
bool isValueControl(const Param* p) {
    return (p->type >= TYPE_FLOAT && p->type <= TYPE_ENUMACTION2) || p->type == TYPE_STRING;
}

/// Whether the check box `box` switches the control `next` on: the control
/// is named after the check box, whose name is the control's (or the start
/// of it) with an "on" or "enabled" ending ("PARAM_X_on" and "PARAM_X" or
/// "PARAM_X_rc"), or the start of it ("PARAM_X" and "PARAM_X_Below").
bool enables(const Param* box, const Param* next) {
    if (!isSwitch(box, PBool::CheckBox) || !isValueControl(next))
        return false;
    std::string_view stem = paramIdentifier(box->id);
    const std::string_view control = paramIdentifier(next->id);
    bool ending = false;
    for (std::string_view tail : {"_Enabled", "_enabled", "Enabled", "_on", "_On", "_ON"}) {
        if (endsWith(stem, tail)) {
            stem.remove_suffix(tail.size());
            ending = true;
            break;
        }
    }
    if (stem.empty() || control.size() < stem.size() || control.substr(0, stem.size()) != stem)
        return false;
    return ending || (control.size() > stem.size() && control[stem.size()] == '_');
}

/// The "Difference" switch of a block (it follows the block's on switch).
bool isDifferenceSwitch(const Param* p) {
    if (p->type != TYPE_BOOL || isHearSwitch(p))
        return false;
    std::string name = paramIdentifier(p->id);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("diff") != std::string::npos;
}

/// The items of one menu in tree order, with the controls that belong
/// together joined into one line:
/// - a block's on switch, its "Difference" switch and its hear switch
///   ("simple");
/// - a check box and the control it switches on ("checkbox");
/// - a hear switch and the plain widget before it ("headphone");
/// - a two-channel meter and the dB scale whose labels sit on its ticks
///   ("scaled", see `Generator::findScales`).
class MenuItems {
public:
    /// `scales`: the scale each two-channel meter shows below it.
    explicit MenuItems(const std::unordered_map<int, int>& scales) : scales(&scales) {}
    void add(const Param* p) {
        if (last == Plain && isSwitch(previous, PBool::Switch) && isDifferenceSwitch(p)) {
            json before = std::move(items.back());
            items.back() = {{"group", "simple"}, {"widgets", {std::move(before), {{"widget", p->id}}}}};
            last = Line;
            return;
        }
        if (last == Line && isHearSwitch(p)) {
            items.back()["widgets"].push_back({{"widget", p->id}});
            last = Joined;
            return;
        }
        if (last == Plain && enables(previous, p)) {
            json before = std::move(items.back());
            items.back() = {{"group", "checkbox"}, {"widgets", {std::move(before), {{"widget", p->id}}}}};
            last = Joined;
            return;
        }
        if (isHearSwitch(p) && last == Plain) {
            json before = std::move(items.back());
            items.back() = {{"group", "headphone"}, {"widgets", {std::move(before), {{"widget", p->id}}}}};
            last = Joined;
            return;
        }
        if (auto it = scales->find(p->id); it != scales->end()) {
            items.push_back({{"group", "scaled"}, {"widgets", {{{"widget", p->id}}, {{"widget", it->second}}}}});
            last = Joined;
            return;
        }
        items.push_back({{"widget", p->id}});
        previous = p;
        last = Plain;
    }
    bool empty() const { return items.empty(); }
    json take() { return std::move(items); }

private:
    const std::unordered_map<int, int>* scales;
    /// What the last item is: nothing yet, a plain widget (`previous`), a
    /// block's switch line that its hear switch may still join, or a group.
    enum Last { None, Plain, Line, Joined };
    json items = json::array();
    const Param* previous = nullptr;
    Last last = None;
};

class Generator {
public:
    Generator(const ParSet& set, LayoutKind kind)
        : set(set), list(set.ordered()), everything(kind == LayoutKind::Window) {
        for (const TopPage& t : kTopPages)
            topPages.insert(t.id);
        findScales();
    }

    /// Whether the layout names `p` (listed now, or every element).
    bool named(const Param* p) const { return everything || p->listed; }
    /// The element of id `id` when the layout names it, else null.
    const Param* namedParam(int id) const {
        const Param* p = set.param(id);
        return p != nullptr && named(p) ? p : nullptr;
    }

    /// Leaves the elements from `from` up to (not including) `to` to a page
    /// of their own: the page walk steps over them.
    void claim(int from, int to) {
        const int a = set.orderOf(from), b = set.orderOf(to);
        for (int i = a; a >= 0 && b > a && i < b; ++i)
            claimed.insert(list[static_cast<std::size_t>(i)]->id);
    }

    /// The menu objects of the elements in [begin, end) that are not pages:
    /// one per group header, the first (before any header) titled `title`.
    json menus(int begin, int end, int title, bool stepOverClaimed = true) {
        json out = json::array();
        int menu = title;
        MenuItems items(scales);
        auto flush = [&] {
            if (!items.empty())
                out.push_back({{"menu", menu}, {"menuWidgets", items.take()}});
            items = MenuItems(scales);
        };
        for (int i = begin; i < end; ++i) {
            const Param* e = list[static_cast<std::size_t>(i)];
            if (pageOf(e) != nullptr) {
                i = endOf(i) - 1;
                continue;
            }
            if (!named(e))
                continue;
            if (stepOverClaimed && claimed.count(e->id) != 0) {
                flush();
                menu = -1;
                continue;
            }
            if (e->type == TYPE_HR && headsNothingHere(e->id))
                continue;
            if (e->type == TYPE_HR) {
                flush();
                menu = e->id;
                continue;
            }
            if (menu == -1)
                continue;
            if (e->type == TYPE_LISTMANAGER) {
                // The list's items follow it: a list group of their own
                // between the menus, and the menu goes on after them.
                flush();
                const int after = listEnd(i, end);
                out.push_back(listGroup(i, after));
                i = after - 1;
                continue;
            }
            if (e->type == TYPE_COPY) {
                // A parameter shown a second time (pages are reached once).
                if (pageOf(set.param(e->id)) == nullptr && set.param(e->id) != nullptr)
                    items.add(set.param(e->id));
                continue;
            }
            if (!structural(e))
                items.add(e);
        }
        flush();
        return out;
    }

    json page(int position, const std::string& url, json options, const std::string& parentUrl = "") {
        const auto* p = pageOf(list[static_cast<std::size_t>(position)]);
        urls[p->id] = parentUrl + url;
        json out = {{"page", p->id}, {"url", url}};
        if (!options.empty())
            out["navigationOptions"] = std::move(options);
        out["pageTitle"] = json::object();
        json contents = json::array();
        const int end = endOf(position);
        json own = menus(position + 1, end, p->id);
        if (!own.empty())
            contents.push_back({{"section", -1}, {"sectionContents", std::move(own)}});
        for (int i = position + 1; i < end; ++i) {
            const PSubLevel* sub = pageOf(list[static_cast<std::size_t>(i)]);
            if (sub == nullptr)
                continue;
            // A page the navigation lists at the top is not repeated below
            // the page that holds it in the tree.
            if (sub->depth == p->depth + 1 && named(sub) && topPages.count(sub->id) == 0) {
                json child = page(i, '/' + std::to_string(sub->id), json::array(), urls[p->id]);
                if (!emptyPage(child))
                    contents.push_back(std::move(child));
            }
            i = endOf(i) - 1;
        }
        out["pageContents"] = std::move(contents);
        return out;
    }

    /// An element at `i` (before `end`) that can be a field of a list's item.
    const Param* itemField(int i, int end) const {
        const Param* e = i < end ? list[static_cast<std::size_t>(i)] : nullptr;
        return e != nullptr && !structural(e) && e->type != TYPE_LISTMANAGER ? e : nullptr;
    }

    /// The number of fields of one item of the list whose manager is at
    /// `position`. Item k of a list is the set of elements whose ids are
    /// each field's first id plus k, one item after the other: the first
    /// item runs up to its first field's second entry.
    int listFields(int position, int end) const {
        const int first = position + 1;
        int fields = 0;
        while (itemField(first + fields, end) != nullptr &&
               !(fields > 0 && itemField(first + fields, end)->id == itemField(first, end)->id + 1))
            ++fields;
        return fields;
    }

    /// The position after the items of the list whose manager is at
    /// `position` (up to `end`): every item after the first repeats its
    /// fields one id up, up to the list's largest count.
    int listEnd(int position, int end) const {
        const auto* manager = static_cast<const PListManager*>(list[static_cast<std::size_t>(position)]);
        const int first = position + 1;
        const int fields = listFields(position, end);
        if (fields == 0)
            return first;
        // Whether item k's fields follow, each the first item's field k ids up.
        auto follows = [&](int k) {
            for (int f = 0; f < fields; ++f) {
                const Param* e = itemField(first + k * fields + f, end);
                if (e == nullptr || e->id != itemField(first + f, end)->id + k)
                    return false;
            }
            return true;
        };
        int items = 1;
        while (items < manager->maximum && follows(items))
            ++items;
        return first + items * fields;
    }

    /// The list group of the list manager at `position` with its items up
    /// to `after`: one row per item, the columns headed by the first item's
    /// fields (their labels name the columns).
    json listGroup(int position, int after) const {
        const int first = position + 1;
        const int fields = listFields(position, after);
        json headers = json::array();
        json rows = json::array();
        for (int f = 0; f < fields; ++f)
            headers.push_back({{"widget", list[static_cast<std::size_t>(first + f)]->id}});
        for (int i = first; fields > 0 && i < after; i += fields) {
            json cells = json::array();
            for (int f = 0; f < fields; ++f) {
                const Param* e = list[static_cast<std::size_t>(i + f)];
                cells.push_back({{"widget", named(e) ? e->id : -1}});
            }
            rows.push_back({{"widgets", std::move(cells)}});
        }
        return {{"listGroup", list[static_cast<std::size_t>(position)]->id},
                {"listGroupHeaders", std::move(headers)}, {"listGroupWidgets", std::move(rows)}};
    }

    /// The scale shown below each two-channel meter that has one. The tree
    /// pairs no meter with a scale, so the pairing follows from what the
    /// drawing needs and from the names: the scale's labels must sit on the
    /// meter's ticks, so it has the meter's very scale (kind, range, start
    /// and steps), and it measures the same chain (a microphone chain's
    /// meter takes a microphone chain's scale). Of those, the one whose
    /// identifier begins with the most of the meter's words (after "ID_",
    /// "PARAM_" or "OUTPUT_"), then one on the meter's own page, then the
    /// nearest in the tree.
    void findScales() {
        struct Scale {
            const PDisplayDbs* p;
            int position, page;
        };
        std::vector<Scale> candidates;
        std::vector<int> pageAt(list.size(), -1);
        int page = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (pageOf(list[i]) != nullptr)
                page = list[i]->id;
            pageAt[i] = page;
            if (list[i]->type == TYPE_DISPLAYDBS && named(list[i]))
                candidates.push_back({static_cast<const PDisplayDbs*>(list[i]), static_cast<int>(i), page});
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i]->type != TYPE_DISPLAYTWO || !named(list[i]))
                continue;
            const auto* meter = static_cast<const PDisplayTwo*>(list[i]);
            if (meter->scaleType == 0)
                continue;
            const std::string_view name = paramIdentifier(meter->id);
            const Scale* best = nullptr;
            int bestWords = -1;
            for (const Scale& c : candidates) {
                const ParamScaled& a = *meter;
                const ParamScaled& b = *c.p;
                if (a.scaleType != b.scaleType || a.range != b.range || a.start != b.start ||
                    a.primaryStep != b.primaryStep || a.secondaryStep != b.secondaryStep)
                    continue;
                const std::string_view scaleName = paramIdentifier(c.p->id);
                if (microphoneChain(name) != microphoneChain(scaleName))
                    continue;
                const int words = leadingWordsShared(name, scaleName);
                const auto distance = [&](const Scale& s) {
                    return std::abs(s.position - static_cast<int>(i));
                };
                const bool better =
                    best == nullptr || words > bestWords ||
                    (words == bestWords &&
                     ((c.page == pageAt[i]) != (best->page == pageAt[i])
                          ? c.page == pageAt[i]
                          : distance(c) < distance(*best)));
                if (better) {
                    best = &c;
                    bestWords = words;
                }
            }
            if (best != nullptr)
                scales[meter->id] = best->p->id;
        }
    }

    /// The position after the last element of the page at `position`.
    int endOf(int position) const {
        const auto* p = pageOf(list[static_cast<std::size_t>(position)]);
        for (int i = position + 1; i < static_cast<int>(list.size()); ++i) {
            const PSubLevel* other = pageOf(list[static_cast<std::size_t>(i)]);
            if (other != nullptr && other->depth <= p->depth)
                return i;
        }
        return static_cast<int>(list.size());
    }

    /// The on switch of each page one level below the top-level page `top`
    /// (its first switch that is drawn and not a hear switch).
    json onSwitchesBelow(int top) const {
        json items = json::array();
        const int at = set.orderOf(top);
        const PSubLevel* t = at >= 0 ? pageOf(list[static_cast<std::size_t>(at)]) : nullptr;
        if (t == nullptr)
            return items;
        const int end = endOf(at);
        for (int i = at + 1; i < end; ++i) {
            const PSubLevel* sub = pageOf(list[static_cast<std::size_t>(i)]);
            if (sub == nullptr || sub->depth != t->depth + 1 || !named(sub))
                continue;
            const int subEnd = endOf(i);
            for (int k = i + 1; k < subEnd; ++k) {
                const Param* e = list[static_cast<std::size_t>(k)];
                if (pageOf(e) != nullptr)
                    break;
                if (e->type == TYPE_BOOL && named(e) && !isHearSwitch(e) && !structural(e)) {
                    items.push_back({{"widget", e->id}});
                    break;
                }
            }
            i = subEnd - 1;
        }
        return items;
    }

    const ParSet& set;
    const std::vector<Param*>& list;
    const bool everything;
    /// The pages of kTopPages: each is a top-level page of the navigation.
    std::unordered_set<int> topPages;
    std::unordered_set<int> claimed;
    /// The scale element of each two-channel meter that shows one.
    std::unordered_map<int, int> scales;
    /// The full address of every page generated (for menus that link to one).
    std::unordered_map<int, std::string> urls;
};

json navigationOptions(const TopPage& t) {
    json o = json::array();
    if (*t.icon != '\0')
        o.push_back({{"renderAsIcon", t.icon}});
    if (!t.withText)
        o.push_back({{"renderAsText", false}});
    if (t.topBar != nullptr)
        o.push_back({{"standaloneTopBar", t.topBar}});
    return o;
}

void collectIds(const json& v, std::unordered_set<int>& ids) {
    if (v.is_object()) {
        for (const char* key : {"page", "menu", "widget", "section", "togglePage", "title", "listGroup"}) {
            auto it = v.find(key);
            if (it != v.end() && it->is_number())
                ids.insert(it->get<int>());
        }
        for (const auto& item : v.items())
            collectIds(item.value(), ids);
    } else if (v.is_array()) {
        for (const json& item : v)
            collectIds(item, ids);
    }
}

/// The Quick Adjust page: the input waveform, the two overview toggle
/// pages with the blocks' on switches, and the quick settings.
json quickAdjustPage(Generator& g, const TopPage& t) {
    const ParSet& set = g.set;
    json menus = json::array();
    if (g.namedParam(kInputWaveId) != nullptr && g.namedParam(kTopId) != nullptr)
        menus.push_back({{"menu", kTopId}, {"menuWidgets", {{{"widget", kInputWaveId}}}}});
    const struct {
        int menu, toggle, top;
    } toggles[] = {{14435, 14436, kProcessingPageId}, {14437, 14438, kRepairPageId}};
    for (const auto& tp : toggles) {
        if (g.namedParam(tp.menu) == nullptr || g.namedParam(tp.toggle) == nullptr)
            continue;
        json section = {{"section", -1},
                        {"sectionContents", {{{"menu", tp.toggle}, {"menuWidgets", g.onSwitchesBelow(tp.top)}}}}};
        menus.push_back({{"menu", tp.menu},
                         {"menuWidgets", {{{"togglePage", tp.toggle}, {"togglePageContents", {section}}}}}});
    }
    const int from = set.orderOf(kQuickSetupFirst), to = set.orderOf(kQuickSetupEnd);
    if (from >= 0 && to > from)
        for (json& m : g.menus(from, to, -1, false))
            menus.push_back(std::move(m));
    json page = {{"page", t.id}, {"url", t.url}, {"navigationOptions", navigationOptions(t)},
                 {"pageTitle", json::object()}};
    page["pageContents"] = {{{"section", -1}, {"sectionContents", std::move(menus)}}};
    return page;
}


/// Whether `p` is a level meter (one or two channels).
bool isMeter(const Param* p) { return p->type == TYPE_DISPLAYONE || p->type == TYPE_DISPLAYTWO; }

/// The block groups of the block meter bar that no layout names: their
/// meters are shown on the blocks' own pages only.
bool unnamedBlockGroup(int id) {
    return id == ID_OPEN_DECLIP_OUT3 || id == ID_OPEN_STEREO_OUT3 || id == ID_OPEN_BB_AMP_3 ||
           id == ID_OPEN_BB_AMP_3_2 || id == ID_OPEN_SINGLEBAND_OUT34;
}

/// Whether the scale `scale` labels the meter `meter`: the same scale kind,
/// range, start and steps.
bool sameScale(const Param* meter, const Param* scale) {
    const ParamScaled* a = meter->type == TYPE_DISPLAYONE
                               ? static_cast<const ParamScaled*>(static_cast<const PDisplayOne*>(meter))
                               : static_cast<const ParamScaled*>(static_cast<const PDisplayTwo*>(meter));
    const ParamScaled* b = static_cast<const PDisplayDbs*>(scale);
    return a->scaleType != 0 && a->scaleType == b->scaleType && a->range == b->range &&
           a->start == b->start && a->primaryStep == b->primaryStep &&
           a->secondaryStep == b->secondaryStep;
}

/// The overview page of meters: one meter-bar group per bottom-bar page that
/// is shown, one menu per header (a block's meter-bar variant where it has
/// one, with the address of the block's page).
/// - A block's menu lists the block's meters, those of its settings page and
///   the pages below it, then the block's dB scale beside them.
/// - A two-channel level meter is drawn with the dB scale of its very scale
///   under it; that scale is not repeated on its own.
/// - A menu left with nothing to show but scales is left out.
json meterPage(Generator& g, const std::vector<int>& bottomPages) {
    // The overview's scales that the two-channel level meters take.
    std::vector<const Param*> freeScales;
    for (int at : bottomPages)
        for (int i = at + 1; g.list[static_cast<std::size_t>(at)]->visible && i < g.endOf(at); ++i)
            if (const Param* e = g.list[static_cast<std::size_t>(i)]; e->type == TYPE_DISPLAYDBS && g.named(e))
                freeScales.push_back(e);
    std::unordered_set<int> pairedScales;
    // A scale not yet taken, else one another meter shows as well.
    auto scaleFor = [&](const Param* meter) -> const Param* {
        const Param* shared = nullptr;
        for (const Param* s : freeScales) {
            if (!sameScale(meter, s))
                continue;
            if (pairedScales.insert(s->id).second)
                return s;
            if (shared == nullptr)
                shared = s;
        }
        return shared;
    };
    std::unordered_map<int, const Param*> meterScale;
    for (int at : bottomPages)
        for (int i = at + 1; g.list[static_cast<std::size_t>(at)]->visible && i < g.endOf(at); ++i)
            if (const Param* e = g.list[static_cast<std::size_t>(i)]; e->type == TYPE_DISPLAYTWO && g.named(e))
                if (const Param* s = scaleFor(e))
                    meterScale[e->id] = s;

    // The settings pages of the blocks of the block meter bar: a block's
    // meters are those of its page and of the pages below it that are not
    // another block's.
    std::unordered_set<int> blockPages;
    for (int at : bottomPages)
        for (int i = at + 1; g.list[static_cast<std::size_t>(at)]->id == ID_SUBLEVEL_BOTTOM2B && i < g.endOf(at); ++i)
            if (const Param* e = g.list[static_cast<std::size_t>(i)]; e->type == TYPE_HR)
                blockPages.insert(static_cast<const PHr*>(e)->linkedPage);
    blockPages.erase(ID_SUBLEVEL_TOP2);
    // In the window the FM levels group shows the transmitter's output
    // levels it holds, not every display of the transmitter's pages (the
    // BS.412 intervals, which the window draws on their own page).
    if (g.everything)
        blockPages.erase(ID_SUBLEVEL_FM);
    blockPages.erase(-1);
    auto blockMeters = [&](int pageId, auto&& addMeter) {
        const int page = g.set.orderOf(pageId);
        for (int k = page + 1; page >= 0 && k < g.endOf(page); ++k) {
            const Param* m = g.list[static_cast<std::size_t>(k)];
            if (pageOf(m) != nullptr && blockPages.count(m->id) != 0)
                k = g.endOf(k) - 1;
            else if (isMeter(m) && g.named(m))
                addMeter(m);
        }
    };

    json groups = json::array();
    for (int at : bottomPages) {
        if (!g.list[static_cast<std::size_t>(at)]->visible)
            continue; // a variant no layout shows
        const bool blockBar = g.list[static_cast<std::size_t>(at)]->id == ID_SUBLEVEL_BOTTOM2B;
        json menus = json::array();
        // Meters before the first block header go into a menu of the page.
        int menu = g.list[static_cast<std::size_t>(at)]->id;
        json widgets = json::array();
        bool shows = false; // the menu holds more than scales
        std::string url;
        int blockPage = -1; // the page whose meters the menu lists first
        auto addOne = [&](const Param* e) {
            if (auto it = meterScale.find(e->id); it != meterScale.end()) {
                widgets.push_back({{"group", "scaled"},
                                   {"widgets", {{{"widget", e->id}}, {{"widget", it->second->id}}}}});
            } else {
                widgets.push_back({{"widget", e->id}});
            }
            shows = shows || e->type != TYPE_DISPLAYDBS;
        };
        auto add = [&](const Param* e) {
            if (const int page = std::exchange(blockPage, -1); page != -1)
                blockMeters(page, addOne);
            addOne(e);
        };
        auto flush = [&] {
            if (const int page = std::exchange(blockPage, -1); page != -1)
                blockMeters(page, addOne);
            if (menu != -1 && shows) {
                json m = {{"menu", menu}, {"menuWidgets", std::move(widgets)}};
                if (!url.empty())
                    m["url"] = url;
                // A block's meters stand as the header's columns.
                if (blockBar)
                    m["meterColumns"] = true;
                menus.push_back(std::move(m));
            }
            widgets = json::array();
            shows = false;
            url.clear();
        };
        const int end = g.endOf(at);
        for (int i = at + 1; i < end; ++i) {
            const Param* e = g.list[static_cast<std::size_t>(i)];
            if (pageOf(e) != nullptr || !g.named(e))
                continue;
            if (e->type == TYPE_HR) {
                const std::string_view name = paramIdentifier(e->id);
                if (endsWith(name, "_QKXFP"))
                    continue;
                if (endsWith(name, "_METERBAR")) {
                    if (widgets.empty() && menu != -1)
                        menu = e->id; // the block's meters are still to come
                    continue;
                }
                flush();
                menu = blockBar && unnamedBlockGroup(e->id) ? -1 : e->id;
                const auto* header = static_cast<const PHr*>(e);
                auto link = g.urls.find(header->linkedPage);
                if (link != g.urls.end())
                    url = link->second;
                if (blockBar && menu != -1 && blockPages.count(header->linkedPage) != 0)
                    blockPage = header->linkedPage;
                continue;
            }
            if (menu != -1 && !structural(e) && pairedScales.count(e->id) == 0)
                add(e);
        }
        flush();
        if (!menus.empty())
            groups.push_back({{"meterBarWidgets", std::move(menus)}});
    }
    return {{"page", kMeterPageId}, {"url", "/overview"}, {"meterBars", std::move(groups)}};
}

/// A strip of the window's frame: the widgets of the elements after the
/// page at `from` up to `to`, in tree order.
json frameBar(const Generator& g, int from, int to) {
    json widgets = json::array();
    for (int i = from + 1; i < to; ++i) {
        const Param* e = g.list[static_cast<std::size_t>(i)];
        if (g.named(e) && !structural(e) && e->type != TYPE_LINK)
            widgets.push_back({{"widget", e->id}});
    }
    return {{"page", g.list[static_cast<std::size_t>(from)]->id}, {"menuWidgets", std::move(widgets)}};
}

/// The status line (`doc["statusBar"]`) and the page of the messages that
/// follow it on the status bar page, when there are any.
void statusBarAndMessages(Generator& g, int at, json& doc, json& pages) {
    const int end = g.endOf(at);
    int messages = g.set.orderOf(kMessagesId);
    if (messages <= at || messages >= end)
        messages = end;
    doc["statusBar"] = frameBar(g, at, messages);
    if (messages == end || g.namedParam(kMessagesId) == nullptr)
        return;
    for (const TopPage& t : kTopPages) {
        if (t.id != kMessagesId)
            continue;
        json page = {{"page", kMessagesId}, {"url", t.url}, {"navigationOptions", navigationOptions(t)},
                     {"pageTitle", json::object()}};
        page["pageContents"] = {{{"section", -1}, {"sectionContents", g.menus(messages, end, kMessagesId)}}};
        pages.push_back(std::move(page));
    }
}

} // namespace

json generateLayout(const ParSet& set, LayoutKind kind) {
    Generator g(set, kind);
    json doc = {{"top", kTopId}, {"url", "/top"}, {"notificationWidgets", json::array()}};
    g.claim(kQuickAdjustFirst, kQuickSetupEnd);
    json pages = json::array();
    std::set<int> placed;
    const auto& list = set.ordered();
    for (const TopPage& t : kTopPages) {
        if (t.id == kQuickAdjustId && g.namedParam(t.id) != nullptr) {
            pages.push_back(quickAdjustPage(g, t));
            placed.insert(t.id);
            continue;
        }
        const int at = set.orderOf(t.id);
        if (at < 0 || pageOf(list[static_cast<std::size_t>(at)]) == nullptr)
            continue;
        placed.insert(t.id);
        if (json page = g.page(at, t.url, navigationOptions(t)); !emptyPage(page))
            pages.push_back(std::move(page));
    }
    // Top-level pages the table does not name follow in tree order; the
    // bottom-bar pages make the overview instead.
    std::vector<int> bottomPages;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const PSubLevel* p = pageOf(list[static_cast<std::size_t>(i)]);
        if (p == nullptr || p->depth != 0 || placed.count(p->id) != 0 || p->id == kMeterPageId ||
            p->id == kTopId || p->id == kTopLevelId || !g.named(p))
            continue;
        if (isBottomBarPage(p)) {
            bottomPages.push_back(i);
            continue;
        }
        if (p->id == kButtonsPageId) {
            doc["buttonBar"] = frameBar(g, i, g.endOf(i));
            continue;
        }
        if (p->id == kStatusBarId) {
            statusBarAndMessages(g, i, doc, pages);
            continue;
        }
        placed.insert(p->id);
        if (json page = g.page(i, '/' + std::to_string(p->id), json::array()); !emptyPage(page))
            pages.push_back(std::move(page));
    }
    if (g.namedParam(kMeterPageId) != nullptr)
        doc["meterPage"] = meterPage(g, bottomPages);
    doc["pages"] = std::move(pages);
    return doc;
}

std::string generateLayoutText(const ParSet& set, LayoutKind kind) {
    return generateLayout(set, kind).dump();
}

std::vector<int> idsMissingFromLayout(const ParSet& set, const json& layout, bool pagesOnly,
                                      LayoutKind kind) {
    std::unordered_set<int> named;
    collectIds(layout, named);
    std::vector<int> missing;
    // The page an element belongs to: the last page before it that is not
    // the tree's top or the overview (both also hold the hidden settings).
    const PSubLevel* owner = nullptr;
    // A page that is not listed is left out with everything on it (the
    // layout holds what the tree lists now).
    Generator g(set, kind);
    const auto& list = set.ordered();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const Param* p = list[static_cast<std::size_t>(i)];
        if (const PSubLevel* page = pageOf(p)) {
            const bool holder =
                page->id == kTopLevelId || page->id == kTopId || page->id == kMeterPageId;
            // A page with nothing to show is left out with its headers.
            if (!holder && (!g.named(page) ||
                            (!isBottomBarPage(page) && page->id != kButtonsPageId &&
                             page->id != kStatusBarId && emptyPage(g.page(i, "", json::array()))))) {
                i = g.endOf(i) - 1;
                continue;
            }
            owner = holder ? nullptr : page;
            // A bottom-bar page's displays are on the overview, where they
            // have something to show (a scale labels a meter there).
            if (isBottomBarPage(page)) {
                i = g.endOf(i) - 1;
                continue;
            }
        }
        if (!g.named(p) || p->type == TYPE_COPY || (structural(p) && p->type != TYPE_SUBLEVEL))
            continue;
        if (p->id == kMeterPageId || p->id == kTopLevelId || p->id == kTopId)
            continue;
        if (pagesOnly && owner == nullptr)
            continue;
        if (named.count(p->id) == 0)
            missing.push_back(p->id);
    }
    return missing;
}
