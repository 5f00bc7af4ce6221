#pragma once
// A definition target that records every element instead of building it,
// with the registration rule of the parameter set (first id wins, copies and
// id -1 never indexed, the counter advances for every element).

#include "params/definitions/DefinitionRow.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct RecordedElement {
    std::int32_t id;
    std::string identifier;
    ElementKind kind;
    std::string shortCode;
    bool keepShortCode;
    std::string key;
    std::vector<std::string> names;
    std::string section; ///< effective section name, empty when none
    double defaultNumber;
    std::string defaultText;
    std::uint32_t flags;
    std::int32_t widthPercent;
    std::int32_t level;
    std::size_t optionCount;
    double value; ///< the default, or what setNumber set later
    std::int32_t position;
    std::string text; ///< the default text, or what setText set later
    bool visible = true;
    bool shown = true;
    std::int32_t heightPercent = 50;
    std::int32_t columns = 1;
    double minimum = 0, maximum = 0;
};

class DefinitionRecorder : public DefinitionTarget {
public:
    void addElement(const ElementSpec& spec, std::int32_t& counter) override {
        RecordedElement e{spec.id,
                          std::string(spec.identifier),
                          spec.row->kind,
                          std::string(spec.shortCode),
                          spec.keepShortCode,
                          std::string(spec.key),
                          {},
                          spec.section ? spec.section->effectiveName() : "",
                          spec.defaultNumber,
                          std::string(spec.defaultText),
                          spec.flags,
                          spec.widthPercent,
                          spec.row->level,
                          spec.options.size(),
                          spec.defaultNumber,
                          counter,
                          std::string(spec.defaultText)};
        e.visible = !(spec.flags & kVisibleOff);
        e.heightPercent = spec.heightPercent;
        e.columns = spec.row->columns;
        e.minimum = spec.row->minimum;
        e.maximum = spec.row->maximum;
        for (int i = 0; i < spec.nameCount; ++i)
            e.names.emplace_back(spec.names[i]);
        if (spec.id >= 0 && spec.id <= 14502 && typeCodeOf(*spec.row) != 42 && !byId.count(spec.id))
            byId[spec.id] = elements.size();
        elements.push_back(std::move(e));
        ++counter;
    }

    void setNumber(std::int32_t id, double value) override {
        auto it = byId.find(id);
        if (it != byId.end())
            elements[it->second].value = value;
    }

    double number(std::int32_t id, double fallback) const override {
        const RecordedElement* e = find(id);
        return e ? e->value : fallback;
    }
    std::string text(std::int32_t id) const override {
        const RecordedElement* e = find(id);
        return e ? e->text : std::string();
    }
    void setText(std::int32_t id, std::string_view text) override {
        if (RecordedElement* e = get(id))
            e->text = std::string(text);
    }
    void setMaximum(std::int32_t id, double maximum) override {
        if (RecordedElement* e = get(id))
            e->maximum = maximum;
    }
    void setVisibleFlag(std::int32_t id, bool visible) override {
        RecordedElement* e = get(id);
        if (e && !(e->flags & kVisibleFollowsAvailability))
            e->visible = visible;
    }
    void setShownFlag(std::int32_t id, bool shown) override {
        RecordedElement* e = get(id);
        if (e && !(e->flags & kShownFollowsAvailability))
            e->shown = shown;
    }
    bool takeChanged(std::int32_t id) override { return changed.erase(id) > 0; }

    RecordedElement* get(std::int32_t id) {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : &elements[it->second];
    }

    const RecordedElement* find(std::int32_t id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : &elements[it->second];
    }

    /// Whether the settings writer would write the element: a value kind with
    /// a section and key that is not marked unsaved, and an enumeration only
    /// once it has options (or keeps unlisted values).
    static bool isWritten(const RecordedElement& e) {
        if (e.section.empty() || e.key.empty() || (e.flags & kNotSaved))
            return false;
        if (e.kind == ElementKind::Enum && e.optionCount == 0 && !(e.flags & kAllowUnlisted))
            return false;
        return true;
    }

    std::vector<RecordedElement> elements;
    /// Ids whose view-30 change flag is set (newly built elements have none).
    std::set<std::int32_t> changed;
    std::map<std::int32_t, std::size_t> byId;
};
