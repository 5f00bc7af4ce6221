#pragma once
// The definition target that builds the real parameter classes into a
// ParSet: it fills the name, short-code, key and section records of every
// element, constructs the element's class, registers it and applies the
// row's adjustments.

#include "params/ParamAction.h"
#include "params/definitions/DefinitionRow.h"

#include <functional>

class ParSet;
class Param;

/// Builds elements into `set`. Application thread, while the set is built.
class ParSetDefinitionTarget : public DefinitionTarget {
public:
    /// `actions` gives the Model action of each button kind (none: the button
    /// does nothing until the Model provides one).
    explicit ParSetDefinitionTarget(ParSet& set,
                                    std::function<ModelAction(ButtonAction)> actions = {});

    void addElement(const ElementSpec& spec, std::int32_t& counter) override;
    void setNumber(std::int32_t id, double value) override;
    double number(std::int32_t id, double fallback) const override;
    std::string text(std::int32_t id) const override;
    void setText(std::int32_t id, std::string_view text) override;
    void setVisibleFlag(std::int32_t id, bool visible) override;
    void setStoredCopy(std::int32_t id, double value) override;
    void setShownFlag(std::int32_t id, bool shown) override;
    bool takeChanged(std::int32_t id) override;

    /// Whether deprecated settings are shown (they are then always listed).
    bool showDeprecated = false;
    /// The processing instance's index of the schedule entry last carried out
    /// (the list actions keep it in step); a local stand-in until it is set.
    int* activeScheduleEntry = &ownActiveEntry_;
    /// The codec's own destination table (none: only the parameters change).
    class CodecDestinationTable* codecDestinations = nullptr;
    /// What the displays show (none: they are built without sources and show nothing).
    class InstanceDisplaySources* displaySources = nullptr;

private:
    Param* create(const ElementSpec& spec);
    void adjust(Param* p, const ElementSpec& spec);

    ParSet& set_;
    int ownActiveEntry_ = -1;
    std::function<ModelAction(ButtonAction)> actions_;
};
