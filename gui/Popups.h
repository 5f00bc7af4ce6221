#pragma once
// The window side of questions and warnings. A popup presents one popup
// parameter (a title, a message, its answers) and is listed in the warning
// host's column exactly while its parameter is shown; it is hidden only
// through its parameter (Escape, the close icon, an answer), so that what a
// parameter remembers stays the parameter's business. Main thread only.

#include <memory>
#include <vector>

#include "gui/OrderedMultiBox.h"
#include "gui/ScrollableBox.h"
#include "gui/VisualController.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/ParamController.h"
#include "params/PPopup.h"

namespace gui {

class WarningHost;
template <typename P> class ParamSwitch;

/// A controller node whose box is an overlay (the popup's own box).
class ControllerOverlay : public VisualController, public OverlayBox {
public:
    explicit ControllerOverlay(VisualController* parent) : VisualController(parent) {}
};

template <typename P> class QK_Popup : public Bound<ControllerOverlay> {
public:
    QK_Popup(P* param, WarningHost* host);
    ~QK_Popup() override;

    void applyMetrics() override;
    void applyColours() override;
    /// After the base step, a visible popup joins the end of the host's
    /// column and a hidden one leaves it.
    bool applyVisible() override;
    void onParamValueChanged() override { refreshTexts(); }
    void refreshChildren() override {}
    /// Title and message from the parameter.
    void refreshTexts();
    /// Escape: hides the parameter.
    bool onCancel(EventWindow* window);
    bool onClosePress(EventWindow* window);

    P* popup() { return binding.getTypedParam(); }

    WarningHost* host;
    OrderedMultiBox content{1};
    OrderedMultiBox frame{1};
    ActiveTextBox title;
    IconBox closeIcon;
    OrderedMultiBox titleRow{0};
    ActiveTextBox message;
    ScrollableBox messageScroller;
    ParamController<P> binding;

protected:
    /// The first synchronisation (the subclass has added its buttons).
    void finishConstruction();

private:
    ControlFunction<QK_Popup> cancelHandler{this, &QK_Popup::onCancel};
    ControlFunction<QK_Popup> closeHandler{this, &QK_Popup::onClosePress};
    ControlFunction<Box> closeHover{&closeIcon, &Box::updateHover};
};

extern template class QK_Popup<PQuestion>;
extern template class QK_Popup<PWarning>;

/// A question: one button per answer, in answer order.
class Question : public QK_Popup<PQuestion> {
public:
    Question(PQuestion* param, WarningHost* host);
    ~Question() override;
    void applyMetrics() override;
    void applyColours() override;

    std::vector<std::unique_ptr<FlatButton>> answerButtons;
};

/// A warning: the "don't show it again" switch when it remembers a choice,
/// then its close button.
class Warning : public QK_Popup<PWarning> {
public:
    Warning(PWarning* param, WarningHost* host);
    ~Warning() override;
    void applyMetrics() override;
    void applyColours() override;

    std::unique_ptr<ParamSwitch<PWarning>> dontShowAgain;
    std::unique_ptr<FlatButton> closeButton;
};

} // namespace gui
