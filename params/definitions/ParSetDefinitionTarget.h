#pragma once
// The definition target that builds the real parameter classes into a
// ParSet: it fills the name, short-code, key and section records of every
// element, constructs the element's class, registers it and applies the
// row's adjustments.

#include "params/ParamAction.h"
#include "params/definitions/DefinitionRow.h"

#include <functional>
#include <string>
#include <vector>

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
    float stereoInputPhaseOffset() const override;
    void setVisibleFlag(std::int32_t id, bool visible) override;
    void setMaximum(std::int32_t id, double maximum) override;
    void setStoredCopy(std::int32_t id, double value) override;
    void setEditable(std::int32_t id, bool editable) override;
    void setShownFlag(std::int32_t id, bool shown) override;
    void setFrequencyCaption(std::int32_t id, double hz) override;
    void setDisplayFactor(std::int32_t id, double factor) override;
    void setNumberSnapped(std::int32_t id, double value) override;
    void setAlwaysShown(std::int32_t id, bool always) override;
    void setDisplayOffset(std::int32_t id, double offset) override;
    void setCurveFloor(std::int32_t id, float floor) override;
    bool takeChanged(std::int32_t id) override;
    void markValueChanged(std::int32_t id) override;
    void restoreBuiltInTexts() override;

    /// Whether deprecated settings are shown (they are then always listed).
    bool showDeprecated = false;
    /// The processing instance's index of the schedule entry last carried out
    /// (the list actions keep it in step); a local stand-in until it is set.
    int* activeScheduleEntry = &ownActiveEntry_;
    /// The codec's own destination table (none: only the parameters change).
    class CodecDestinationTable* codecDestinations = nullptr;
    /// What the displays show (none: they are built without sources and show nothing).
    class InstanceDisplaySources* displaySources = nullptr;
    /// Where block meters find their histories (none: they show nothing).
    BlockMeterResolver* blockMeters = nullptr;

    /// Whether a row flagged as the settings end was registered (it then set
    /// the set's settingsEnd to its position).
    bool settingsEndRegistered() const { return settingsEndRegistered_; }
    /// Resolves the links the rows named (popups, linked displays, unit
    /// factors and offsets), once every element exists. A link to an id no
    /// element has is reported with the row's id and left unlinked. Returns
    /// the number of such links.
    int resolveLinks();
    /// The reports of links that did not resolve, one line each.
    const std::vector<std::string>& linkFaults() const { return linkFaults_; }

private:
    /// The links of one element, copied: a band row may be a builder's
    /// temporary that is gone once the links are resolved.
    struct PendingLink {
        Param* element;
        std::int32_t popupLink;
        LinkedDisplayRow linked;
        std::int32_t unitFactorFrom;
        std::int32_t displayOffsetFrom;
        std::int32_t id;
    };

    Param* create(const ElementSpec& spec);
    Param* createProcessingKind(const ElementSpec& spec);
    void adjust(Param* p, const ElementSpec& spec);
    void resolve(const PendingLink& link);
    void reportLinkFault(std::int32_t id, std::int32_t target, const char* what);
    Param* linked(const PendingLink& link, std::int32_t id, const char* what);

    ParSet& set_;
    bool settingsEndRegistered_ = false;
    std::vector<PendingLink> pendingLinks_;
    std::vector<std::string> linkFaults_;
    int ownActiveEntry_ = -1;
    std::function<ModelAction(ButtonAction)> actions_;
};
