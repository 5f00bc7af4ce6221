/*
 * Builds the window interface over a Model: a fixed frame of bars, tree, page area and overlays,
 * and the pages and widgets that stand for parameters. The constructor makes the parts of the
 * frame and buildRoot attaches them to one another. createPage and the add methods then turn a
 * Param into a box, hand it to its owner (navigation_ for pages, widgets for the rest) and place
 * it. The pairs kept in listings let applyListings show or hide those boxes later. Warnings and
 * questions take another path: createPopup gives them to WarningHost, which shows itself only
 * while it has something visible.
 */
#include "gui/Interface.h"

#include "gui/ContextMenu.h"
#include "gui/Popups.h"
#include "gui/PresetSelector.h"

#include "app/Model.h"
#include "gui/IconTable.h"
#include "gui/MenuBox.h"
#include "gui/QK_Window.h"
#include "gui/StructureLook.h"
#include "gui/TopBar.h"
#include "gui/controls/DropDown.h"
#include "gui/FrameBar.h"
#include "gui/controls/ErrorWidget.h"
#include "gui/displays/StatusReadout.h"
#include "gui/controls/Keypad.h"
#include "gui/controls/ParamButtons.h"
#include "gui/controls/ParamTextFields.h"
#include "gui/controls/Slider.h"
#include "gui/controls/Switches.h"
#include "gui/displays/AzimuthBox.h"
#include "gui/displays/BarMeter.h"
#include "gui/displays/Bs412Box.h"
#include "gui/displays/DcWaveBox.h"
#include "gui/displays/GonioBox.h"
#include "gui/displays/MpxBox.h"
#include "gui/displays/MultiBands.h"
#include "gui/displays/ParametricEQ.h"
#include "gui/displays/PhaseRotatorBox.h"
#include "gui/displays/Readouts.h"
#include "gui/displays/RfBox.h"
#include "gui/displays/ScaledMeter.h"
#include "gui/displays/WaterfallBox.h"
#include "gui/displays/WaveBox.h"
#include "params/DisplayParams.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PDisplayText.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PFloatVariants.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/PTilt.h"
#include "params/ParamTypes.h"

namespace gui {

// ------------------------------------------------------------- WarningHost

WarningHost::WarningHost(VisualController* parent) : ScrollableBox(parent, nullptr, false) {
    // The base was given no content because list is a member and is constructed only after the
    // base; it is handed over in this body, once it exists.
    list.setDistribution(0);
    list.setSizePolicy(3, 3);
    // The list is the scrolled content: laid out with the host.
    adoptContent(&list);
}

WarningHost::~WarningHost() {
    // Members are destroyed before the base class, so list is taken out of ScrollableBox while it
    // still exists. The call is qualified because WarningHost::removeChild would look for list
    // among list's own children.
    list.removeAllChildren();
    ScrollableBox::removeChild(&list);
}

// Children go into list and not into the host itself, so code that treats the host as an ordinary
// parent box still fills the scrolled content.
void WarningHost::addChild(Box* child) {
    list.addChild(child);
    // The list's count decides whether it, and the host with it, is shown.
    list.markLayoutDirty(true, true, true);
    markLayoutDirty(true, true, true);
    list.applyVisible();
}

bool WarningHost::removeChild(Box* child) {
    // The result is held until the layout marks are set; they are set even when list did not hold
    // the child.
    const bool r = list.removeChild(child);
    list.markLayoutDirty(true, true, true);
    markLayoutDirty(true, true, true);
    list.applyVisible();
    return r;
}

// Two popups that are both hidden give a visible count of 0, so the host hides although list is
// not empty. A positive hideCount hides it whatever the count.
bool WarningHost::isAutoHidden() { return hideCount > 0 || list.visibleChildren() == 0; }

void WarningHost::applyMetrics() {
    ScrollableBox::applyMetrics();
    enableScrolling(0, 0);
    enableScrolling(1, 0);
    list.setSpacing(look::spacing(*this));
}

void WarningHost::applyColours() {
    ScrollableBox::applyColours();
    setBackgroundColour(look::colour(*this, look::black));
    setBackgroundOpacity(0.8f);
    // The list paints no background of its own, so the host's black at 0.8 is not darkened by a
    // second layer.
    list.setBackgroundOpacity(0.0f);
}

// ----------------------------------------------------------- InterfaceBase

InterfaceBase::InterfaceBase(EventWindow* window, DPI* dpi, const Palette* palette)
    : InterfaceRoot(window) {
    // The root receives its DPI and palette before the navigation and the context menu are made
    // with this interface as their parent.
    initRoot(dpi, palette, this);
    navigation_ = std::make_unique<Navigation>(this, this);
    contextMenu_ = std::make_unique<ContextMenu>(this);
}

InterfaceBase::~InterfaceBase() {
    // The children are detached before the parts among them are freed. For a full Interface the
    // derived destructor has already reset navigation_, and the reset here then does nothing.
    Box::removeAllChildren();
    contextMenu_.reset();
    navigation_.reset();
}

ContextMenuAccess* InterfaceBase::getContextMenu() { return contextMenu_.get(); }

void InterfaceBase::applyColours() {
    InterfaceRoot::applyColours();
    setBackgroundColour(look::colour(*this, look::panel));
}

// The bare base has no frame to attach; Interface overrides this with its bars, page area and
// overlays.
void InterfaceBase::buildRoot() {}

// --------------------------------------------------------------- Interface

Interface::Interface(EventWindow* window, DPI* dpi, const Palette* palette, Model* model)
    : InterfaceBase(window, dpi, palette), model_(model) {
    warnings = std::make_unique<WarningHost>(this);
    textFloater = std::make_unique<TextFloater>(this);
    sliderFloater = std::make_unique<SliderFloater>(this);
    topBar_ = std::make_unique<TopBar>(this);
    buttonBar_ = std::make_unique<FrameBar>(this);
    statusBar_ = std::make_unique<FrameBar>(this);
    // The tree takes navigation_, which the base constructor has already made, and must itself
    // exist before the ScrollableBox that receives it as content.
    tree = std::make_unique<MenuNavigator>(this, navigation_.get());
    treeScroll_ = std::make_unique<ScrollableBox>(this, tree.get(), false);
    bottomRow.setDistribution(1);
    split = std::make_unique<AbsoluteSplitBox>(this, 0);
    split->setDistribution(1);
    keypad = std::make_unique<Keypad>(this);
    setHandler(EventKind::PasteRequest, &pasteHandler);
    setHandler(48, &fullScreenHandler);
}

Interface::~Interface() {
    const TeardownScope teardown;
    // The popup pages the Model recorded are this interface's.
    if (model_ != nullptr)
        model_->popupPages.clear();
    // Widgets go first (they unbind from their parameters), then the parts.
    widgets.clear();
    Box::removeAllChildren();
    // These containers still point at parts that the resets below will free, so they are emptied
    // first and none is left holding a pointer to a destroyed box.
    column.removeAllChildren();
    lowerColumn.removeAllChildren();
    bottomRow.removeAllChildren();
    split->removeAllChildren();
    overlay1.removeAllChildren();
    overlay2.removeAllChildren();
    keypad.reset();
    split.reset();
    // Users go before what they use: the scroll box was built with a pointer to the tree, and the
    // tree with a pointer to navigation_, which is therefore reset later.
    treeScroll_.reset();
    tree.reset();
    statusBar_.reset();
    buttonBar_.reset();
    topBar_.reset();
    navigation_.reset();
    sliderFloater.reset();
    textFloater.reset();
    warnings.reset();
}

Box* Interface::createPopup(Param* param) {
    // The set allows one popup for a param: when both createModelPopups and a layout ask for the
    // same one, the second call returns null. A param that is neither a question nor a warning is
    // recorded as well, and gets null from the type test.
    if (param == nullptr || !popupParams.insert(param).second)
        return nullptr;
    Box* popup = nullptr;
    if (param->type == TYPE_QUESTION)
        popup = new Question(static_cast<PQuestion*>(param), warnings.get());
    else if (param->type == TYPE_WARNING)
        popup = new Warning(static_cast<PWarning*>(param), warnings.get());
    else
        return nullptr;
    widgets.emplace_back(popup);
    // Once the interface has its metrics, a box made later has missed the pass that handed them
    // down, so it catches up on its own.
    if (hasMetrics()) {
        if (auto* vc = dynamic_cast<VisualController*>(popup))
            vc->catchUpWithParent();
    }
    return popup;
}

void Interface::createModelPopups() {
    if (model_ == nullptr)
        return;
    for (Param* p : model_->popupParams)
        createPopup(p);
}

// True means that the paste was requested, not that text has arrived. A window that is not a
// QK_Window gives false.
bool Interface::onPaste(EventWindow* window) {
    if (auto* w = dynamic_cast<QK_Window*>(window)) {
        w->requestPaste();
        return true;
    }
    return false;
}

bool Interface::onFullScreen(EventWindow* window) {
    // The result is the window's own answer, so false can also come from a QK_Window.
    if (auto* w = dynamic_cast<QK_Window*>(window))
        return w->toggleFullScreen();
    return false;
}

void Interface::buildRoot() {
    // The strips take the height their lines need before the pages take
    // the rest: the top bar and the buttons row above the lower part, the
    // status line at its foot before the pages beside the tree.
    column.setDistribution(Distribution::FirstStretches);
    topBar_->setSizePolicy(4, 0);
    column.addChild(topBar_.get());
    Box::addChild(&column);
    navigation_->popupSelector();
    Box::addChild(warnings.get());
    // Both overlays let the pointer through and paint no background, so the rest of the interface
    // stays visible and usable around what they hold.
    overlay1.setPointerTransparent(true);
    overlay1.setBackgroundOpacity(0.0f);
    Box::addChild(&overlay1);
    overlay1.addChild(contextMenu_.get());
    topBar_->attachGroups();
    column.addChild(buttonBar_.get());
    bottomRow.addChild(split.get());
    lowerColumn.addChild(&bottomRow);
    lowerColumn.addChild(statusBar_.get());
    column.addChild(&lowerColumn);
    overlay2.setPointerTransparent(true);
    overlay2.setBackgroundOpacity(0.0f);
    Box::addChild(&overlay2);
    overlay2.addChild(&sliderFloater->box());
    overlay2.addChild(textFloater.get());
}

void Interface::applyOptions(const InterfaceOptions& options) {
    topBar_->configure(options, navigation_.get(), &overlay1);
    if (options.keypadShown == 0)
        bottomRow.removeChild(keypad.get());
    // This layout puts two boxes into the split, the tree first and the navigation after it. With
    // another rootLayout the tree is not attached here, which is why applyMetrics asks for its
    // parent box.
    if (options.rootLayout == 1) {
        Box::attachInOrder(treeScroll_.get(), split.get(), nullptr);
        Box::attachInOrder(navigation_.get(), split.get(), nullptr);
    }
    overlay2.setShown(options.secondOverlayShown != 0, false);
}

void Interface::setTreeShown(bool shown) { treeScroll_->setShown(shown, false); }

// keypad is null after the destructor has reset it, so the pointer is tested before the call.
bool Interface::isKeypadUnderPointer() const { return keypad && keypad->isUnderPointer(); }

void Interface::applyMetrics() {
    InterfaceBase::applyMetrics();
    warnings->setScrollbarSize(look::smallSpacing(*this), look::smallSpacing(*this));
    bottomRow.setSpacing(look::smallSpacing(*this));
    // A tree without a parent box takes no part in the layout and is skipped. For an attached one,
    // a column width of 300 passes 150 for axis 0.
    if (treeScroll_->parentBox() != nullptr) {
        treeScroll_->setBorderWidths(0, look::borderWidth(*this), 0, 0);
        treeScroll_->enableScrolling(0, look::columnWidth(*this) / 2);
        treeScroll_->enableScrolling(1, -1);
    }
    split->setSpacing(look::smallSpacing(*this));
    navigation_->setBorderWidths(look::borderWidth(*this), 0, 0, 0);
}

void Interface::applyColours() {
    InterfaceBase::applyColours();
    setBackgroundColour(look::colour(*this, look::panel));
    treeScroll_->setBackgroundColour(look::colour(*this, look::black));
    // Border and background share one colour, so the border does not stand out as a line of its
    // own.
    treeScroll_->setBorderColour(look::colour(*this, look::black));
}

Page* Interface::createPage(Param* param, Page* parent, const std::string& url,
                            const NavigationOptions& options, std::function<void(Page&)> deferred,
                            std::vector<PlacedWidget> placed) {
    // A child's address extends its parent's: "/setup" and "/audio" give "/setup/audio". No
    // separator is inserted, so url has to bring its own.
    const std::string full = parent != nullptr ? parent->url + url : url;
    Page* page = navigation_->addPage(param, full);
    // Before the navigators hear of it: they list the page by its visibility.
    if (deferred)
        page->deferContent(std::move(deferred), std::move(placed));
    std::uint32_t mode = 0;
    // 0 inherits the parent's placement, or means the tree when there is no parent; 2 becomes mode
    // 1, the left navigator; 3 becomes mode 2, the right one; other values mean the tree. A child
    // with 0 under a parent with 3 therefore goes to the right navigator too.
    switch (options.standaloneTopBar) {
    case 0: mode = parent != nullptr ? parent->topBarPlacement : 0; break;
    case 2: mode = 1; break;
    case 3: mode = 2; break;
    default: mode = 0; break;
    }
    page->topBarPlacement = mode;
    followListing(param, page);
    // A negative iconOn is turned into 0 before the cast, since -1 would otherwise become
    // 4294967295. The tree gets 0 in any case.
    const std::uint32_t icon =
        options.renderAsIcon && options.iconOn >= 0 ? static_cast<std::uint32_t>(options.iconOn) : 0;
    if (mode == 0) {
        tree->addPage(page, parent, 0, true);
    } else {
        TopBarNavigator* n =
            mode == 1 ? topBar_->leftNavigator.get() : topBar_->rightNavigator.get();
        // Without a navigator on the chosen side the page is listed in the tree, so it can still
        // be reached. topBarPlacement keeps the side, and children that inherit it come through
        // the same test.
        if (n != nullptr)
            n->addPage(page, parent, icon, options.renderAsText);
        else
            tree->addPage(page, parent, 0, true);
    }
    return page;
}

// The size is read again on every turn, so pages appended by buildDeferred are built in the same
// walk, and no iterator is held that a growing vector would invalidate.
void Interface::buildAllPages() {
    // Building a page can add pages (a modal page's own), so walk by index.
    for (std::size_t i = 0; i < navigation_->ownedPages().size(); ++i)
        navigation_->ownedPages()[i]->buildDeferred();
}

namespace {

/// The code point of an options record, or -1.
std::uint64_t iconPack(const WidgetOptions& o) {
    // 0 stands for "no icon" towards the buttons that take the packed value; otherwise font and
    // code are combined by iconOf.
    return o.iconCode == kNoIcon ? 0 : iconOf(o.iconFont, o.iconCode);
}

// Sliders and text fields type through the interface's keypad.
template <typename P>
Box* slider(VisualController* parent, Param* p, const PlacementStyle& s, Keypad* keypad) {
    auto* w = new Slider(parent, static_cast<P*>(p), !s.compact, s.linked);
    w->entry.setKeypad(keypad);
    return w;
}

template <typename P>
Box* textField(VisualController* parent, Param* p, const PlacementStyle& s, Keypad* keypad) {
    auto* w = new TextField<P>(parent, static_cast<P*>(p), true, !s.compact, s.linked);
    w->setKeypad(keypad);
    return w;
}

// A compact placement sets two flags, compact and noLabel, so the control also loses its label.
// The placement knows only horizontal, and vertical is its inverse: a placement that sets neither
// direction gives a vertical control.
WidgetStyle controlStyle(const PlacementStyle& s) {
    WidgetStyle w;
    w.popupLayer = s.overlay;
    w.compact = s.compact;
    w.noLabel = s.compact;
    w.plain = s.inTopBar;
    w.vertical = !s.horizontal;
    w.linkedParameter = s.linked;
    return w;
}

} // namespace

// Picks the box class by param->type. The casts are unchecked, so the tag must agree with the
// object's real class. The new box is owned by widgets, and the caller gets a plain pointer to
// place. A null result means that there is nothing to place, as for a null param, a popup or a
// TYPE_LINK.
Box* Interface::createWidget(VisualController* parent, Param* param, PlacementStyle& style,
                             const WidgetOptions& optionsIn) {
    if (param == nullptr)
        return nullptr;
    // Works on a copy, because the TYPE_BOOL case fills in default icons and the caller's record
    // is const.
    WidgetOptions options = optionsIn;
    Box* w = nullptr;
    float weight = -1.0f;
    Keypad* pad = keypad.get();
    // A meter lies along its page's column, with its label row, and along
    // a meter bar's row; only the meters of a block's group in a meter bar
    // stand upright as columns. A lone scale runs the way its meters do.
    const bool upright = style.columns;
    switch (param->type) {
    case TYPE_BOOL: {
        auto* b = static_cast<PBool*>(param);
        if (b->style == 2) {
            w = new ParamStatus(parent, b, controlStyle(style));
        } else if (b->style == 1 || b->style == 0) {
            // Each state falls back separately: with style 0 and only iconCode given, the off
            // state still gets "square". Style 1 has the same default glyph for both states.
            if (b->style == 1) {
                if (options.iconCode == kNoIcon)
                    options.iconCode = solidIcon("power-off");
                if (options.offIconCode == kNoIcon)
                    options.offIconCode = solidIcon("power-off");
            } else {
                if (options.iconCode == kNoIcon)
                    options.iconCode = solidIcon("square-check");
                if (options.offIconCode == kNoIcon)
                    options.offIconCode = solidIcon("square");
            }
            w = new ParamSwitch<PBool>(parent, b, controlStyle(style), options);
        }
        break;
    }
    case TYPE_FLOAT: w = slider<PFloat>(parent, param, style, pad); break;
    case TYPE_FLOATDB: w = slider<PFloatDb>(parent, param, style, pad); break;
    case TYPE_FLOATINVDISP: w = slider<PFloatInvDisp>(parent, param, style, pad); break;
    case TYPE_FLOATREV: w = slider<PFloatRev>(parent, param, style, pad); break;
    case TYPE_TILT: w = slider<PTilt>(parent, param, style, pad); break;
    case TYPE_INT:
        // The preset list's widget is the preset browser's button.
        if (param->id == 11060)
            w = new PresetSelector(parent, param, navigation_->popupSelector(), style.compact);
        else
            w = slider<PInt>(parent, param, style, pad);
        break;
    case TYPE_HEX: w = textField<PHex>(parent, param, style, pad); break;
    case TYPE_DEC: w = textField<PDec>(parent, param, style, pad); break;
    case TYPE_STRING: w = textField<PString>(parent, param, style, pad); break;
    case TYPE_ENUM:
        if (options.iconOnly)
            w = new ParamDropDownButton(parent, style.overlay, static_cast<PEnum*>(param), iconPack(options));
        else
            w = new DropDownBox(parent, style.overlay, static_cast<PEnum*>(param), !style.compact,
                                controlStyle(style));
        break;
    case TYPE_ENUMACTION:
        // iconOnly wins over framed, so a framed param that asks for an icon alone gets the button
        // and not the box.
        if (style.framed && !options.iconOnly)
            w = new DropDownBox(parent, style.overlay, static_cast<PEnum*>(param), true,
                                controlStyle(style));
        else if (options.iconOnly)
            w = new ParamDropDownButton(parent, style.overlay, static_cast<PEnum*>(param), iconPack(options));
        else
            w = new ParamDropDownButton(parent, style.overlay, 0, static_cast<PEnum*>(param));
        break;
    case TYPE_ENUMACTION2:
        w = new DropDownBox(parent, style.overlay, static_cast<PEnum*>(param), !style.compact,
                            controlStyle(style));
        break;
    case TYPE_DISPLAYONE: {
        auto* d = static_cast<PDisplayOne*>(param);
        // One of compact, horizontal or a scaleType of 0 is enough to get the plain bar.
        if (!style.compact && !style.horizontal && d->scaleType != 0)
            w = new ScaledMeter<PDisplayOne, PDisplayOne>(parent, d);
        else
            w = new BarMeter<PDisplayOne>(parent, d, upright);
        weight = 1.0f;
        break;
    }
    case TYPE_DISPLAYTWO: {
        auto* d = static_cast<PDisplayTwo*>(param);
        // linked is cast only after its tag has been checked. With another kind of linked param,
        // or none, scale stays null and the plain bar is used. Unlike TYPE_DISPLAYONE, the
        // horizontal flag is not looked at.
        auto* scale = style.linked != nullptr && style.linked->type == TYPE_DISPLAYDBS
                          ? static_cast<PDisplayDbs*>(style.linked)
                          : nullptr;
        // A meter the layout pairs with its scale shows the scale's labels
        // under it, in a page's column as in a meter bar's row.
        if (!style.compact && scale != nullptr)
            w = new ScaledMeter<PDisplayTwo, PDisplayDbs>(parent, d, scale, options.mono);
        else
            w = new BarMeter<PDisplayTwo>(parent, d, upright, options.mono);
        weight = 1.0f;
        break;
    }
    case TYPE_DISPLAYDBS:
        w = new ScaleTextBox<PDisplayDbs>(parent, static_cast<PDisplayDbs*>(param), style.linked,
                                          upright ? 1 : 0, 2);
        weight = 0.0f;
        break;
    // The graph displays, each taking the share of its column its kind asks.
    case TYPE_PEQ:
        w = new ParametricEQ(parent, static_cast<PPeq*>(param));
        weight = 15.0f;
        break;
    case TYPE_WAVE:
        w = new WaveBox(parent, static_cast<PWave*>(param));
        weight = 15.0f;
        break;
    case TYPE_DCWAVE:
        w = new DcWaveBox(parent, static_cast<PDcWave*>(param));
        weight = 15.0f;
        break;
    case TYPE_MPX:
        w = new MpxBox(parent, static_cast<PMpx*>(param));
        weight = 15.0f;
        break;
    case TYPE_MBBANDS:
        w = new MultiBands(parent, static_cast<PMbBands*>(param));
        weight = 15.0f;
        break;
    case TYPE_PHASEROTATOR:
        w = new PhaseRotatorBox(parent, static_cast<PPhaseRotator*>(param));
        weight = 3.0f;
        break;
    case TYPE_AZIMUTH:
        w = new AzimuthBox(parent, static_cast<PAzimuth*>(param));
        weight = 3.0f;
        break;
    case TYPE_SPECTRUM:
        w = new SpectrumBox(parent, static_cast<PSpectrum*>(param));
        weight = 10.0f;
        break;
    case TYPE_GONIO:
        w = new GonioBox(parent, static_cast<PGonio*>(param));
        weight = 5.0f;
        break;
    case TYPE_BS412:
        w = new Bs412Box(parent, static_cast<PBs412*>(param));
        weight = 15.0f;
        break;
    case TYPE_RDS: w = new RdsBox(parent, static_cast<PRds*>(param)); break;
    case TYPE_ASIOBUFFERINFO: w = new AsioInfo(parent, static_cast<PAsioBufferInfo*>(param)); break;
    case TYPE_BUTTON: {
        auto* b = static_cast<PButton*>(param);
        // An iconOnly button takes the icon constructor even when no icon code is set; iconPack
        // then passes 0.
        const bool plainButton = !options.iconOnly && options.iconCode == kNoIcon;
        if (options.flat)
            w = plainButton ? new FlatParamButton(parent, b, nullptr, style.inTopBar, style.linked)
                            : new FlatParamButton(parent, iconPack(options), b, nullptr,
                                                  !options.iconOnly, style.inTopBar, style.linked);
        else
            w = plainButton ? new ThickParamButton(parent, b, nullptr, style.inTopBar, style.linked)
                            : new ThickParamButton(parent, iconPack(options), b, nullptr,
                                                   !options.iconOnly, style.inTopBar, style.linked);
        break;
    }
    case TYPE_RESAMPLE: w = new ResampleRate(parent, static_cast<PResample*>(param)); break;
    // Warnings and questions list themselves in the warning host while
    // shown: nothing is placed for them.
    case TYPE_WARNING: case TYPE_QUESTION: createPopup(param); return nullptr;
    case TYPE_BANDPASSMINI:
        w = new BandpassInfo(parent, static_cast<PBandpassMini*>(param), !style.horizontal);
        break;
    case TYPE_RF:
        w = new RfBox(parent, static_cast<PRf*>(param));
        weight = 15.0f;
        break;
    case TYPE_DISPLAYTEXT: {
        auto* t = static_cast<PDisplayText*>(param);
        // A label-only text becomes a ParamLabel that is bound by setParam after construction;
        // other texts get a text field with the keypad.
        if (t->isLabelOnly()) {
            auto* label = new ParamLabel(parent, 0, true, t->messageDisplay);
            label->setParam(param);
            w = label;
        } else {
            w = textField<PDisplayText>(parent, param, style, pad);
        }
        break;
    }
    case TYPE_LINK: break;
    case TYPE_FMHISS: case TYPE_WARNINGMINI: case TYPE_FMMINI: case TYPE_QUALITYLATENCYMINI:
    case TYPE_SOUNDCARDMINI: case TYPE_PRECLIP: case TYPE_KORVANKOEKERROR:
        w = new StatusReadout(parent, param, style.horizontal);
        break;
    // A type without a case gets an ErrorWidget, so it shows up in the layout instead of
    // vanishing.
    default: w = new ErrorWidget(parent, param); break;
    }
    // Popups have returned before this line, because createPopup has already stored them and a
    // second owner would delete them twice. w can be null here, for TYPE_LINK or a PBool style
    // outside 0 to 2, hence the test that follows.
    widgets.emplace_back(w);
    if (w != nullptr && w->parentBox() == nullptr && hasMetrics()) {
        if (auto* vc = dynamic_cast<VisualController*>(w))
            vc->catchUpWithParent();
    }
    // -1 marks a weight that nobody has set, and a weight given by the layout is kept. An unset
    // style gets 15 for a TYPE_PEQ and 0 for a slider, whose case leaves weight at -1. The result
    // is written into the caller's record, so reusing that record for another widget carries the
    // weight along.
    if (style.weight == -1.0f)
        style.weight = weight == -1.0f ? 0.0f : weight;
    return w;
}

namespace {

void place(WidgetHolder* holder, Box* widget, bool advanced, Param* label, float weight) {
    // A holder that is its own column takes the label param as well. Other holders have no place
    // for it, and the label is dropped.
    if (holder->column == holder)
        holder->column->addWidget(widget, advanced, label, weight);
    else
        holder->addWidget(widget, advanced, weight);
}

} // namespace

void Interface::addWidget(Param* param, WidgetHolder* column, bool advanced, PlacementStyle& style,
                          const WidgetOptions& options) {
    // The owner can only switch compact on; a style that is already compact stays so under an
    // owner that is not. It has to happen before createWidget, which chooses classes by this flag.
    if (column->owner->compact)
        style.compact = true;
    Box* w = createWidget(column, param, style, options);
    if (w != nullptr) {
        place(column, w, advanced, param, style.weight);
        followListing(param, w);
    }
}

void Interface::followListing(Param* param, Box* box) {
    if (param == nullptr || box == nullptr)
        return;
    // The pair holds plain pointers and is not removed here, so param and box must live for as
    // long as applyListings can be called. The current state is applied at once, so a box added
    // for an unlisted param starts out unlisted.
    listings.emplace_back(param, box);
    box->setUnlisted(!param->listed);
}

// To be called after listed flags have changed. Boxes that exist are updated through their pairs;
// pages whose content is still deferred have no widgets from addWidget in the list yet, so they
// work out their visibility again afterwards.
void Interface::applyListings() {
    for (const auto& [param, box] : listings)
        box->setUnlisted(!param->listed);
    refreshDeferredPages();
}

void Interface::refreshDeferredPages() {
    for (std::size_t i = 0; i < navigation_->ownedPages().size(); ++i) {
        Page* page = navigation_->ownedPages()[i].get();
        if (page->hasDeferredContent())
            page->applyVisible();
    }
}

void Interface::addFiller(WidgetHolder* column, bool advanced) {
    auto filler = std::make_unique<WidgetHolder::Filler>(column);
    // The plain pointer is taken before the move, which leaves filler empty; place still needs the
    // box afterwards.
    Box* f = filler.get();
    if (hasMetrics())
        filler->catchUpWithParent();
    widgets.push_back(std::move(filler));
    place(column, f, advanced, nullptr, 1.0f);
}

// The group is owned by widgets, so the caller may fill it but must not delete it. It is placed
// with a fixed weight of 1 and has no param, and so no entry in listings.
WidgetGroup* Interface::addWidgetGroup(WidgetHolder* column, bool advanced) {
    auto group = std::make_unique<WidgetGroup>(column, advanced);
    WidgetGroup* g = group.get();
    if (hasMetrics())
        g->catchUpWithParent();
    widgets.push_back(std::move(group));
    place(column, g, advanced, nullptr, 1.0f);
    return g;
}

Page* Interface::addModalPageButton(Param* param, Param* titleParam, WidgetHolder* column,
                                    bool advanced, Param* linked) {
    Page* page = column->owner->page;
    // A button on a page uses the popup selector of the navigation that holds that page; a column
    // whose owner has no page uses the root's.
    PageSelector* popup = page != nullptr ? page->selector->popupSelector() : navigation_->popupSelector();
    auto button = std::make_unique<ModalPageButton>(column, param, titleParam, popup, linked, true);
    ModalPageButton* b = button.get();
    if (hasMetrics())
        b->catchUpWithParent();
    widgets.push_back(std::move(button));
    place(column, b, advanced, nullptr, 1.0f);
    // Only the button follows param's listed flag here; titleParam is handed to the button and not
    // tracked.
    followListing(param, b);
    // The caller gets the page that the button opens, to fill it with content, and not the button
    // itself.
    return b->page;
}

} // namespace gui
