#pragma once
// Drop-downs: a clickable owner box that opens a floating popup holding a
// list to choose from. DropDownBase<T> opens and closes the popup, places it
// beside the owner, keeps the list's caret in step with the pointer and
// closes the popup on a press elsewhere, on Escape or when the owner is
// scrolled out of view; the list decides what a choice means.
// DropDownButton<int> is a small button (icon and/or label) whose popup opens
// below it; ParamDropDownButton is that button bound to an enumeration
// parameter through its option list. Main thread only.

#include <cstdint>
#include <memory>

#include "gui/OrderedMultiBox.h"
#include "gui/ScrollableBox.h"
#include "gui/VisualController.h"
#include "gui/controls/CaretManager.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/OptionList.h"
#include "gui/controls/OptionPicker.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/TextBox.h"
#include "gui/controls/WidgetStyle.h"

class PEnum;

namespace gui {
class ParamTreeBox;
}

namespace gui {

/// Style flag 8 on the owner while the popup is open.
inline constexpr std::uint64_t kOpenFlag = 8;

template <typename T> class DropDownBase : public VisualController {
public:
    /// `xAlign`, `yAlign`: 0 the owner's left / top edge, 1 right edges
    /// aligned / below the owner, 2 at the pointer.
    DropDownBase(VisualController* parent, Box* popupLayer, unsigned xAlign, unsigned yAlign,
                 bool activateOnFirstClick, bool compact);
    ~DropDownBase() override;

    void applyMetrics() override;
    void applyColours() override;
    virtual void setOpen(bool open);
    virtual void setStateFlag(bool unavailable, bool labelUnavailable);
    virtual void onOpened() {}

    void attachTo(Box* owner);
    /// Places the open popup, or closes the drop-down when the owner is
    /// mostly out of view.
    void positionPopup();

    bool isOpenNow() const { return isOpen; }
    OrderedMultiBox& popupBox() { return popup; }
    ScrollableBox* listBox() const { return list.get(); }

    bool onOwnerPress(EventWindow* window);
    bool onOwnerMove(EventWindow* window);
    bool onPopupPress(EventWindow* window);
    bool onListMove(EventWindow* window);
    bool onPageLeft(EventWindow* window);

    bool activateOnFirstClick;

protected:
    /// The list: its caret, its picker and the box in the popup.
    void setListParts(CaretManager* caret, OptionPicker<T>* picker, Box* listContent);

    Box* owner = nullptr;
    bool compact;
    unsigned xAlign, yAlign;
    OrderedMultiBox popup{1};
    std::unique_ptr<ScrollableBox> list;
    Box* popupLayer;
    CaretManager* caret = nullptr;
    OptionPicker<T>* picker = nullptr;
    bool isOpen = false;
    ControlFunction<DropDownBase> ownerPressHandler{this, &DropDownBase::onOwnerPress};
    ControlFunction<DropDownBase> ownerMoveHandler{this, &DropDownBase::onOwnerMove};
    ControlFunction<DropDownBase> popupPressHandler{this, &DropDownBase::onPopupPress};
    ControlFunction<Box> popupHoverHandler{&popup, &Box::updateHover};
    ControlFunction<DropDownBase> listMoveHandler{this, &DropDownBase::onListMove};
    ControlFunction<DropDownBase> pageLeftHandler{this, &DropDownBase::onPageLeft};
    std::int64_t listPadding = 2;
};

template <typename T> class DropDownButton;

/// Icons are (font id, code point) packs; code point 0 is no icon.
template <> class DropDownButton<int> : public DropDownBase<int>, public OrderedMultiBox {
public:
    DropDownButton(VisualController* parent, Box* popupLayer, std::uint64_t icon);
    DropDownButton(VisualController* parent, Box* popupLayer, int fontId, const CodePoints& text,
                   std::uint64_t icon);
    ~DropDownButton() override;

    void setEnabled(bool on) override;
    void onPositionMoved() override;
    void recolourChildren() override;
    void setStateFlag(bool unavailable, bool labelUnavailable) override;
    void applyMetrics() override;
    void applyColours() override;
    /// The icon, the label and the button take the enabled state.
    void setPartsEnabled(bool on);

    IconBox* iconBox() const { return icon.get(); }
    TextBox* labelBox() const { return label.get(); }

protected:
    std::unique_ptr<IconBox> icon;
    std::unique_ptr<TextBox> label;
};

class ParamDropDownButton : public Bound<DropDownButton<int>> {
public:
    static constexpr bool kListBox = false;

    /// With the parameter's label in `fontId`.
    ParamDropDownButton(VisualController* parent, Box* popupLayer, int fontId, PEnum* param);
    /// With an icon and no label.
    ParamDropDownButton(VisualController* parent, Box* popupLayer, PEnum* param,
                        std::uint64_t icon);
    ~ParamDropDownButton() override;

    void onParamOptionsChanged() override { options->rebuild(); }
    void onParamValueChanged() override { options->followValue(); }
    void refreshState() override { options->followState(); }
    void setEnabled(bool on) override { options->followEnabled(on); }

    std::unique_ptr<ParamOptionList<ParamDropDownButton>> options;

private:
    void makeOptions(PEnum* param);
};

/// The text every value box shows for an empty value text.
const CodePoints& nothingEnteredText();

/// The frame of a drop-down list box: the closed row (label, choice,
/// downward chevron) and the popup's header row repeating it over the box.
class DropDownBoxFrame : public DropDownBase<int>, public OrderedMultiBox {
public:
    DropDownBoxFrame(VisualController* parent, Box* popupLayer, PEnum* param, bool withLabel,
                     const WidgetStyle& style);
    ~DropDownBoxFrame() override;

    void setEnabled(bool on) override;
    void onPositionMoved() override;
    Dim layout(const Dim& size) override;
    bool takePreferredSizeDirty() override;
    void recolourChildren() override;
    void applyMetrics() override;
    void applyColours() override;
    void setStateFlag(bool unavailable, bool labelUnavailable) override;
    void onOpened() override { syncPopupSize(); }
    virtual void syncPopupSize();
    void setPartsEnabled(bool on) { DropDownBoxFrame::setEnabled(on); }

    /// Both value boxes show `text` (the placeholder when it is empty).
    void showValueText(const char* text);
    void setValueCapacity(std::int32_t capacity);
    std::int64_t preferredWidth();

    OrderedMultiBox closedRow{0};
    std::unique_ptr<TextBox> label;
    ActiveTextBox valueText;
    IconBox openIcon;
    OrderedMultiBox headerRow{0};
    OrderedMultiBox headerTextRow{0};
    std::unique_ptr<TextBox> headerLabel;
    ActiveTextBox headerValueText;
    IconBox closeIcon;

protected:
    OptionPicker<int>* listPicker = nullptr;
    bool noLabel;
    std::int64_t valuePadding = 0, labelPadding = 0, rowSpacing = 0, borderWidth = 0;
};

class DropDownBox : public Bound<DropDownBoxFrame> {
public:
    static constexpr bool kListBox = true;

    DropDownBox(VisualController* parent, Box* popupLayer, PEnum* param, bool withLabel,
                const WidgetStyle& style);
    ~DropDownBox() override;

    void onParamOptionsChanged() override;
    void onParamValueChanged() override;
    void refreshState() override;
    void setEnabled(bool on) override;

    /// The flat list, or the tree when the options are grouped.
    std::unique_ptr<ParamOptionList<DropDownBox>> options;
    std::unique_ptr<ParamTreeBox> tree;
};

extern template class DropDownBase<int>;

} // namespace gui
