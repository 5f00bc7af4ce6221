/*
 * Presents a popup parameter as a framed box with a title row, a scrolling message and the buttons
 * a subclass adds below it. Visibility runs one way: Escape and the close icon clear the
 * parameter's shown state, the binding carries that to the widget, and applyVisible then joins or
 * leaves the host's column. Subclass constructors add their buttons to the shared content box and
 * finish with finishConstruction, which runs the first synchronisation. Their destructors empty
 * that box before their buttons are freed, since it belongs to the base class and outlives them.
 */
#include "gui/Popups.h"

#include <cmath>

#include "gui/IconTable.h"
#include "gui/Interface.h"
#include "gui/StructureLook.h"
#include "gui/controls/Switches.h"

namespace gui {

namespace {

constexpr std::uint32_t kCloseGlyph = 0xF00D;
constexpr std::uint32_t kCheckedGlyph = 0xF14A;
constexpr std::uint32_t kUncheckedGlyph = 0xF0C8;
/// Room kept for a title: the parameter's title store holds 8,192 bytes,
/// but a box reserves only what a title line can show.
constexpr std::int32_t kTitleCapacity = 256;

// The floor of 256 applies before the factor, and a null parameter counts as no text. A text of
// size 100 therefore gives 384, as does a null parameter, and one of size 1000 gives 1500.
std::int32_t messageCapacity(const PPopup* p) {
    // Word wrapping inserts line breaks: half as much again as the text.
    const auto n = static_cast<double>(p != nullptr ? p->text.size() : 0);
    return static_cast<std::int32_t>(std::ceil(std::max(n, 256.0) * 1.5));
}

} // namespace

// The boxes nest as popup, frame, then titleRow and content, with the message scroller as the
// first child of content. A null parameter is accepted and gives empty texts. Nothing is
// synchronised here, because the subclass's buttons do not exist yet.
template <typename P>
QK_Popup<P>::QK_Popup(P* param, WarningHost* host_)
    : Bound<ControllerOverlay>(host_), host(host_),
      title(this, 5, toCodePoints(param != nullptr ? param->title : std::string()),
            TextLayout::Whole, -1, kTitleCapacity),
      closeIcon(this, iconOf(kIconFont, kCloseGlyph)),
      message(this, 0, toCodePoints(param != nullptr ? param->text : std::string()),
              TextLayout::Wrapped, -1, messageCapacity(param)),
      messageScroller(this, &message, false), binding(param, this) {
    title.setSizePolicy(3, 3);
    closeIcon.setSizePolicy(3, 3);
    closeIcon.setBackgroundOpacity(0.0f);
    // Hover is tracked on the icon itself, which is what the separate hovered icon colour in
    // applyColours relies on.
    closeIcon.setHandler(EventKind::PointerMove, &closeHover);
    closeIcon.setCursorKind(2);
    closeIcon.setHandler(EventKind::LeftPress, &closeHandler);
    titleRow.setDistribution(Distribution::FirstStretches);
    titleRow.addChild(&title);
    titleRow.addChild(&closeIcon);
    content.addChild(&messageScroller);
    frame.addChild(&titleRow);
    frame.addChild(&content);
    setBackgroundOpacity(0.0f);
    OverlayBox::addChild(&frame);
    setHandler(EventKind::Escape, &cancelHandler);
}

// The popup leaves the host's column first, so the host keeps no pointer to a dying box. The
// containers are then emptied explicitly, because they and the boxes they list are members of this
// one object and are about to be destroyed one after another.
template <typename P> QK_Popup<P>::~QK_Popup() {
    if (parentBox() != nullptr)
        host->removeChild(this);
    content.removeAllChildren();
    frame.removeAllChildren();
    titleRow.removeAllChildren();
    Box::removeAllChildren();
}

// Has to be the last step of a subclass constructor. By then the buttons are in place, and virtual
// calls reach the subclass's own overrides; from the base constructor they would stop at this
// class.
template <typename P> void QK_Popup<P>::finishConstruction() {
    // The first synchronisation applies the parameter's shown state and texts.
    binding.syncWidget();
}

// Compares the visible flag with actual membership in a column, so repeated calls neither add the
// popup twice nor remove it twice. Hiding and showing again moves it to the end of the column. The
// result is the base step's alone and does not report joining or leaving.
template <typename P> bool QK_Popup<P>::applyVisible() {
    const bool changed = Box::applyVisible();
    if (host == nullptr)
        return changed;
    if (isVisibleFlag() && parentBox() == nullptr) {
        host->addChild(this);
    }
    else if (!isVisibleFlag() && parentBox() != nullptr)
        host->removeChild(this);
    return changed;
}

template <typename P> void QK_Popup<P>::refreshTexts() {
    P* p = popup();
    if (p == nullptr)
        return;
    title.setText(p->title.c_str(), false);
    message.setText(p->text.c_str(), false);
}

// Only the parameter is changed; the box leaves the column later through applyVisible. The result
// is true even when no parameter is bound.
template <typename P> bool QK_Popup<P>::onCancel(EventWindow*) {
    if (P* p = popup())
        p->setShown(false);
    return true;
}

template <typename P> bool QK_Popup<P>::onClosePress(EventWindow* window) {
    // If the icon cannot capture the pointer, the parameter stays shown and the result is false.
    if (!closeIcon.capturePointer(window))
        return false;
    if (P* p = popup())
        p->setShown(false);
    return true;
}

template <typename P> void QK_Popup<P>::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t tiny = look::tinySpacing(*this), small = look::smallSpacing(*this);
    const std::int64_t border = look::borderWidth(*this), row = look::rowHeight(*this);
    const std::int64_t button = look::buttonHeight(*this);
    setPreferredSize(0, 3 * look::columnWidth(*this));
    messageScroller.enableScrolling(0, 1);
    messageScroller.enableScrolling(1, 1);
    messageScroller.setViewportMargins(row, row);
    messageScroller.setScrollbarSize(tiny, tiny);
    message.setPadding(small, small, small, small);
    content.setSpacing(tiny);
    closeIcon.setPadding(small, small, small, small);
    frame.setBorderWidths(border, border, border, border);
    frame.setPadding(tiny, tiny, tiny, tiny);
    frame.setSpacing(tiny);
    title.setMinSize(Dim(button, button));
}

template <typename P> void QK_Popup<P>::applyColours() {
    VisualController::applyColours();
    const ARGB text = look::colour(*this, look::text);
    title.setTextColour(text);
    message.setTextColour(text);
    closeIcon.setIconColour(text);
    closeIcon.setIconColour(look::colour(*this, look::accent), look::kHoveredFlag, true);
    titleRow.setBackgroundColour(look::colour(*this, look::highlight));
    messageScroller.setBackgroundColour(look::colour(*this, look::panel));
    frame.setBackgroundColour(look::colour(*this, look::black));
    frame.setBorderColour(look::colour(*this, look::frame));
    setBackgroundOpacity(0.0f);
}

// The header declares these two instantiations extern, so their member code is generated here. A
// popup over another parameter type needs its own instantiation in this file, or it will not link.
template class QK_Popup<PQuestion>;
template class QK_Popup<PWarning>;

// ----------------------------------------------------------------- Question

Question::Question(PQuestion* param, WarningHost* host_) : QK_Popup<PQuestion>(param, host_) {
    if (param != nullptr) {
        // Each button refers to the parameter's own answer object through a plain pointer, so the
        // answers have to outlive the buttons.
        for (const auto& answer : param->answers) {
            auto b = std::make_unique<FlatButton>(this, answer.get(), nullptr, false);
            content.addChild(b.get());
            answerButtons.push_back(std::move(b));
        }
    }
    finishConstruction();
}

// Derived members die before the base class, so content would still list freed buttons. Emptying
// it also drops the message scroller, which the base destructor would remove anyway.
Question::~Question() {
    content.removeAllChildren();
    answerButtons.clear();
}

void Question::applyMetrics() {
    QK_Popup<PQuestion>::applyMetrics();
    const std::int64_t button = look::buttonHeight(*this);
    for (auto& b : answerButtons)
        b->setMinSize(Dim(button, button));
}

void Question::applyColours() {
    QK_Popup<PQuestion>::applyColours();
    for (auto& b : answerButtons)
        b->setBackgroundColour(look::colour(*this, look::hoverWash));
}

// ------------------------------------------------------------------ Warning

Warning::Warning(PWarning* param, WarningHost* host_) : QK_Popup<PWarning>(param, host_) {
    // The switch is bound to the warning itself and exists only when there is a setting to
    // remember the choice in. It goes in before the close button, which fixes their order.
    if (param != nullptr && param->rememberSetting != nullptr) {
        WidgetOptions o;
        o.iconFont = kSmallIconFont;
        o.iconCode = kCheckedGlyph;
        o.offIconCode = kUncheckedGlyph;
        dontShowAgain = std::make_unique<ParamSwitch<PWarning>>(this, param, WidgetStyle{}, o);
        dontShowAgain->setSizePolicy(4, 3);
        content.addChild(dontShowAgain.get());
    }
    if (param != nullptr) {
        closeButton = std::make_unique<FlatButton>(this, &param->closeAnswer, nullptr, false);
        content.addChild(closeButton.get());
    }
    finishConstruction();
}

Warning::~Warning() {
    content.removeAllChildren();
    closeButton.reset();
    dontShowAgain.reset();
}

void Warning::applyMetrics() {
    QK_Popup<PWarning>::applyMetrics();
    const std::int64_t button = look::buttonHeight(*this);
    // Both pointers can be empty: closeButton without a parameter, dontShowAgain also when the
    // warning remembers nothing.
    if (closeButton)
        closeButton->setMinSize(Dim(button, button));
    if (dontShowAgain)
        dontShowAgain->setSpacing(look::tinySpacing(*this));
}

void Warning::applyColours() {
    QK_Popup<PWarning>::applyColours();
    if (closeButton)
        closeButton->setBackgroundColour(look::colour(*this, look::hoverWash));
    if (dontShowAgain)
        dontShowAgain->setBackgroundColour(look::colour(*this, look::panel));
}

} // namespace gui
