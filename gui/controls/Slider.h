#pragma once
// The slider of the numeric settings: one bar whose left part fills up to
// the value, with the label and the formatted value written over it, minus
// and plus step buttons beside it (when the model asks for them), a marker at
// the bottom of the track where the last loaded value lies, and an edit row
// (an entry field with accept and cancel) that replaces the bar while a value
// is typed. The track (ParamSplitBox) moves the parameter on presses, drags,
// the wheel and the arrow keys; the slider keeps the pieces in step with the
// parameter, offers the reset entries and drives the marker and the shared
// value bubble (SliderFloater). Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/OrderedMultiBox.h"
#include "gui/ParamSplitBox.h"
#include "gui/SelectorBox.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/ParamTextFields.h"
#include "gui/controls/TextBox.h"

class PFloat;
class PInt;

namespace gui {

/// The floating "Last loaded value" bubble one interface root shares among
/// its sliders; only its owner moves or hides it.
class SliderFloater : public VisualController {
public:
    explicit SliderFloater(VisualController* parent);

    void applyMetrics() override;
    void applyColours() override;

    /// The bubble's box (floating, pointer-transparent, hidden at start).
    TextBox& box() { return text; }

    /// The slider box it serves, or none.
    Box* owner = nullptr;

private:
    TextBox text;
};

/// The selector a slider is built on: a controller node showing one of its
/// rows.
class SliderFrame : public VisualController, public SelectorBox {
public:
    explicit SliderFrame(VisualController* parent) : VisualController(parent), SelectorBox(true) {}
};

class Slider : public Bound<SliderFrame>, public LinkedSlider, public TrackOwner {
public:
    /// One per parameter class (PFloat and its kinds, PTilt, PInt).
    template <typename P>
    Slider(VisualController* parent, P* param, bool withLabel, Param* linked = nullptr);
    ~Slider() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Shows, places or hides the shared bubble for this slider's marker.
    virtual void refreshValueBubble();
    void setSize(const Dim& s) override;
    Dim layout(const Dim& size) override;
    virtual void syncValue();
    virtual void syncState();
    void setEnabled(bool on) override;
    void onParamValueChanged() override { syncValue(); }
    void refreshState() override { syncState(); }
    void onPositionMoved() override;

    /// Context entry 0: ends another slider's edit and opens this one's.
    bool openEditor(EventWindow* window);
    /// Leaves edit mode without committing.
    void closeEditor() override;
    /// The track reports its hover state.
    void setHovered(bool hovered) override;
    /// Restores the factory default (1) or the last loaded value (2).
    bool restoreFactoryDefault();
    bool restoreLastLoaded();

    /// The slider whose edit row is open, or none.
    static Slider*& edited();

    /// The track: a ParamSplitBox that can also be handed a drag that
    /// started elsewhere (a press on the marker).
    class Track : public ParamSplitBox {
    public:
        using ParamSplitBox::ParamSplitBox;
        /// Starts a drag from the current pointer position and value.
        void beginDragHere(EventWindow* window);
        void setStepFactor(float f) { stepFraction = f; }
    };
    /// The value field of the edit row; its edit can be started directly,
    /// and a press on the row's accept or cancel button is left to that
    /// button (as a press elsewhere it would commit first, so cancel would
    /// store the typed text and accept would start a new edit).
    class EntryField : public ParamTextEntryField {
    public:
        EntryField(VisualController* parent, ParamTextfield* field, bool overwrite);
        void startEdit() { beginEdit(); }
        bool onRowPress(EventWindow* window);

        const Box* rowButtons[2] = {nullptr, nullptr};

    private:
        ControlFunction<EntryField> rowPress{this, &EntryField::onRowPress};
    };

    Param* param() const { return param_; }
    ParamSlider* sliderFace() const { return slider_; }
    IconBox* markerBox() const { return marker.get(); }
    TextBox* labelBox() const { return label.get(); }
    bool isMarkerHovered() const { return markerHovered; }
    bool isEditing() const { return selected() == &editRow; }
    float markerOpacity() const { return markerAlpha; }
    /// The reset entries' labels (empty without the entry).
    std::string factoryDefaultLabel() const { return factoryLabel ? factoryLabel(0) : ""; }
    std::string lastLoadedLabel() const { return loadedLabel ? loadedLabel(0) : ""; }

    Box valuePart;
    Box restPart;
    Track track;
    OverlayBox trackArea;
    OverlayBox face;
    FlatButton minusButton;
    FlatButton plusButton;
    OrderedMultiBox normalRow{0};
    ActiveTextBox valueText;
    OrderedMultiBox labelRow{0};
    EntryField entry;
    FlatButton acceptButton;
    FlatButton cancelButton;
    OrderedMultiBox editRow{0};

private:
    template <typename P> void makeResetStuff(P* param);
    void refreshMarker();
    void setMarkerOpacity(float opacity);
    bool onPlus(EventWindow* window);
    bool onMinus(EventWindow* window);
    bool onAccept(EventWindow* window);
    bool onCancel(EventWindow* window);
    bool onMarkerPress(EventWindow* window);
    bool onMarkerMove(EventWindow* window);
    bool onRightPress(EventWindow* window);
    bool showButtons() const;

    Param* param_;
    Param* linked_;
    ParamSlider* slider_;
    std::unique_ptr<ParamControlBase> control;
    std::unique_ptr<IconBox> marker;
    std::unique_ptr<TextBox> label;
    std::function<std::string(int)> factoryLabel;
    std::function<std::string(int)> loadedLabel;
    ControlFunction<Slider> plusStep{this, &Slider::onPlus};
    ControlFunction<Slider> minusStep{this, &Slider::onMinus};
    ControlFunction<Slider> acceptAction{this, &Slider::onAccept};
    ControlFunction<Slider> cancelAction{this, &Slider::onCancel};
    ControlFunction<Slider> markerPressed{this, &Slider::onMarkerPress};
    ControlFunction<Slider> markerMoved{this, &Slider::onMarkerMove};
    ControlFunction<Slider> rightPress{this, &Slider::onRightPress};
    bool hasLastLoaded = false;
    bool hasFactoryDefault = false;
    bool markerHovered = false;
    bool trackHovered = false;
    bool closing = false;
    float markerAlpha = 0.5f;
};

} // namespace gui
