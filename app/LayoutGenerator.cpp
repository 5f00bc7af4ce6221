#include "app/LayoutGenerator.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "params/StructureParams.h"

namespace {

using nlohmann::json;

constexpr int kTopId = 12112;
constexpr int kMeterPageId = 14499;
/// The tree's own top: it holds the pages and the settings no page shows.
constexpr int kTopLevelId = 12283;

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

const PSubLevel* pageOf(const Param* p) {
    return p != nullptr && p->type == TYPE_SUBLEVEL ? static_cast<const PSubLevel*>(p) : nullptr;
}

/// Elements that give the tree its shape and have no widget of their own,
/// and the warnings and questions, which the window shows over its pages
/// from the model's popup list (never as page content).
bool structural(const Param* p) {
    switch (p->type) {
    case TYPE_DUMMY: case TYPE_EMPTY: case TYPE_SUBLEVEL: case TYPE_HR: case TYPE_BR:
    case TYPE_BEGIN: case TYPE_COPY: case TYPE_WARNING: case TYPE_QUESTION:
        return true;
    default:
        return false;
    }
}

class Generator {
public:
    Generator(const ParSet& set, LayoutListing listing)
        : set(set), list(set.ordered()), every(listing == LayoutListing::Every) {}

    /// Whether the layout names `p` (listed now, or every element).
    bool named(const Param* p) const { return every || p->listed; }

    json page(int position, const std::string& url, json options) {
        const auto* p = pageOf(list[static_cast<std::size_t>(position)]);
        json out = {{"page", p->id}, {"url", url}};
        if (!options.empty())
            out["navigationOptions"] = std::move(options);
        out["pageTitle"] = json::object();
        json contents = json::array();
        json menus = json::array();
        json current;
        auto flush = [&] {
            if (!current.is_null() && !current["menuWidgets"].empty())
                menus.push_back(std::move(current));
            current = json();
        };
        auto widget = [&](int id) {
            if (current.is_null())
                current = {{"menu", p->id}, {"menuWidgets", json::array()}};
            current["menuWidgets"].push_back({{"widget", id}});
        };
        std::vector<json> subPages;
        const int end = endOf(position);
        for (int i = position + 1; i < end; ++i) {
            const Param* e = list[static_cast<std::size_t>(i)];
            if (const PSubLevel* sub = pageOf(e)) {
                if (sub->depth == p->depth + 1 && named(sub))
                    subPages.push_back(page(i, "/" + std::to_string(sub->id), json::array()));
                i = endOf(i) - 1;
                continue;
            }
            if (!named(e))
                continue;
            if (e->type == TYPE_HR) {
                flush();
                current = {{"menu", e->id}, {"menuWidgets", json::array()}};
                continue;
            }
            if (e->type == TYPE_COPY) {
                // A parameter shown a second time (pages are reached once).
                if (pageOf(set.param(e->id)) == nullptr && set.param(e->id) != nullptr)
                    widget(e->id);
                continue;
            }
            if (!structural(e))
                widget(e->id);
        }
        flush();
        if (!menus.empty())
            contents.push_back({{"section", -1}, {"sectionContents", std::move(menus)}});
        for (json& s : subPages)
            contents.push_back(std::move(s));
        out["pageContents"] = std::move(contents);
        return out;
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

    const ParSet& set;
    const std::vector<Param*>& list;
    const bool every;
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
        for (const char* key : {"page", "menu", "widget", "section", "togglePage"}) {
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

} // namespace

json generateLayout(const ParSet& set, LayoutListing listing) {
    Generator g(set, listing);
    json doc = {{"top", kTopId}, {"url", "/top"}, {"notificationWidgets", json::array()}};
    json pages = json::array();
    std::set<int> placed;
    const auto& list = set.ordered();
    for (const TopPage& t : kTopPages) {
        const int at = set.orderOf(t.id);
        if (at < 0 || pageOf(list[static_cast<std::size_t>(at)]) == nullptr)
            continue;
        pages.push_back(g.page(at, t.url, navigationOptions(t)));
        placed.insert(t.id);
    }
    // Top-level pages the table does not name follow in tree order.
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const PSubLevel* p = pageOf(list[static_cast<std::size_t>(i)]);
        if (p == nullptr || p->depth != 0 || placed.count(p->id) != 0 || p->id == kMeterPageId ||
            p->id == kTopId || p->id == kTopLevelId || !g.named(p))
            continue;
        pages.push_back(g.page(i, "/" + std::to_string(p->id), json::array()));
        placed.insert(p->id);
    }
    doc["pages"] = std::move(pages);
    return doc;
}

std::string generateLayoutText(const ParSet& set, LayoutListing listing) {
    return generateLayout(set, listing).dump();
}

std::vector<int> idsMissingFromLayout(const ParSet& set, const json& layout, bool pagesOnly,
                                      LayoutListing listing) {
    std::unordered_set<int> named;
    collectIds(layout, named);
    std::vector<int> missing;
    // The page an element belongs to: the last page before it that is not
    // the tree's top or the overview (both also hold the hidden settings).
    const PSubLevel* owner = nullptr;
    // A page that is not listed is left out with everything on it (the
    // layout holds what the tree lists now).
    const Generator g(set, listing);
    const auto& list = set.ordered();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const Param* p = list[static_cast<std::size_t>(i)];
        if (const PSubLevel* page = pageOf(p)) {
            const bool holder =
                page->id == kTopLevelId || page->id == kTopId || page->id == kMeterPageId;
            if (!holder && !g.named(page)) {
                i = g.endOf(i) - 1;
                continue;
            }
            owner = holder ? nullptr : page;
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
