#pragma once
// On/off controls. Toggle is a two-glyph icon, one shown at a time. The
// switch of a boolean parameter (ParamSwitch<PBool>) holds a toggle and
// usually the parameter's label; a press flips the parameter, and what it
// shows always follows the parameter's value through the binding. The
// warning switch (ParamSwitch<PWarning>) answers a warning's "don't show it
// again". ParamStatus is a read-only lamp: green with a check while its
// parameter is true, red with a cross while false. Main thread only.

#include "gui/SelectorBox.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/WidgetStyle.h"
#include "params/PBool.h"
#include "params/PPopup.h"

namespace gui {

class Toggle : public VisualController, public SelectorBox {
public:
    Toggle(VisualController* parent, std::uint64_t onIcon, std::uint64_t offIcon);
    /// From a layout entry's icon record (the off glyph is the on glyph
    /// when the record is icon-only).
    Toggle(VisualController* parent, const WidgetOptions& options);

    void applyMetrics() override;
    void applyColours() override;
    /// Sets the flag on both icons and on the toggle's box.
    virtual void setStyleFlag(std::uint64_t flag, bool value);
    void setStyleFlags(std::uint64_t mask, bool on) override;

    void setState(bool on);
    bool getState() const { return state; }
    std::int64_t getIconLineHeight() const { return onIcon.fontLineHeight(); }

    IconBox onIcon;
    IconBox offIcon;

private:
    bool state = false;
};

template <typename P> class ParamSwitch : public Bound<ButtonBase> {
public:
    ParamSwitch(VisualController* parent, P* param, const WidgetStyle& style,
                const WidgetOptions& options);

    void applyMetrics() override;
    void applyColours() override;
    /// Flips the parameter when the switch is enabled; always consumes.
    bool activate(EventWindow* window) override;
    virtual void refreshValue();
    virtual void refreshAvailability();
    /// Hand cursor while enabled, arrow while not.
    void setEnabled(bool on) override;
    void onParamValueChanged() override { refreshValue(); }
    void refreshState() override { refreshAvailability(); }

    bool framed() const { return look1; }
    bool noLabel() const { return look2; }
    bool plain() const { return look3; }

    /// A compact switch is named by the control it switches, `partner`:
    /// while that one is hidden, the switch shows its own label.
    void nameWhilePartnerHidden(Box* partner);
    /// Shows the label while the partner is hidden; true when that changed.
    bool followPartner();

    Toggle toggle;
    ParamController<P> binding;

private:
    /// The toggle and the label look enabled only while the switch is
    /// enabled and their parameter available.
    void showEnabled();

    Box* partner_ = nullptr;
};

extern template class ParamSwitch<PBool>;
extern template class ParamSwitch<PWarning>;

class ParamStatus : public Bound<ButtonBase> {
public:
    ParamStatus(VisualController* parent, PBool* param, const WidgetStyle& style);

    void applyMetrics() override;
    void applyColours() override;
    /// A lamp does nothing when pressed.
    bool activate(EventWindow*) override { return false; }
    virtual void refreshValue();
    virtual void refreshAvailability();
    void onParamValueChanged() override { refreshValue(); }
    void refreshState() override { refreshAvailability(); }

    SelectorBox selector{true};
    Toggle availableLook;
    Toggle unavailableLook;
    ParamController<PBool> binding;
};

} // namespace gui
