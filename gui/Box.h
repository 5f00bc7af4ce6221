#pragma once
// The layout and visual node of the interface. Every widget, page, menu and
// container is a Box; the interface of a window is one tree of boxes that
// lays itself out when sizes change, repaints only dirty rectangles and
// routes every event to the box that takes it.
//
// A box does not own its children (the widget layer owns widgets). The order
// of the virtual members is part of the interface: widgets override them by
// position in this order. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/Events.h"
#include "gui/Geometry.h"
#include "gui/Pixels.h"
#include "gui/StateColour.h"

class ParamControlBase;

namespace gui {

class DrawBuffer;

/// Style flags every box knows; other bits belong to widgets.
namespace StyleFlag {
inline constexpr std::uint64_t Hovered = 1;
inline constexpr std::uint64_t Unavailable = 2;
inline constexpr std::uint64_t FineDrag = 8;
inline constexpr std::uint64_t Enabled = 16;
} // namespace StyleFlag

/// The context-menu entries of a box; created with the first entry.
struct ContextMenuEntries {
    std::unique_ptr<ControlFunctionBase> pressHandler;
    ContextMenuAccess* menu = nullptr;
    std::function<void()> action[6];
    std::function<std::string(int)> label[6];
    std::function<bool(int, int)> enabled[6];
};

/// A box's handlers, cursor kind and context-menu entries; created on first
/// use. Most boxes have one to three handlers and no menu: the handlers are
/// a short list, the menu entries a block of their own.
struct HandlerTable {
    std::vector<std::pair<int, ControlFunctionBase*>> handlers;
    std::uint64_t kindMask = 0;
    std::int32_t cursorKind = 0;
    std::unique_ptr<ContextMenuEntries> contextMenu;

    /// The handler of `kind` (null when none).
    ControlFunctionBase* find(int kind) const {
        for (const auto& [k, h] : handlers)
            if (k == kind)
                return h;
        return nullptr;
    }
    void set(int kind, ControlFunctionBase* handler) {
        for (auto& [k, h] : handlers)
            if (k == kind) {
                h = handler;
                return;
            }
        handlers.emplace_back(kind, handler);
    }
};

class Box {
public:
    Box();
    virtual ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // ---- Virtual operations, in their fixed order ----
    /// Pointer-move handler: takes the hover when this box is the target.
    virtual bool updateHover(EventWindow* window);
    virtual bool endDrag();
    /// True: the window drops this box's capture after every event.
    virtual bool mayReleaseCapture();
    virtual void setEnabled(bool on);
    /// Applies wantVisible; returns whether visible changed.
    virtual bool applyVisible();
    virtual bool isWantedVisible() const;
    virtual void onParamValueChanged();
    virtual void onParamOptionsChanged();
    virtual void refreshState();
    virtual void onPositionMoved();
    virtual void onContentOriginMoved();
    virtual void requestVisible();
    virtual void cancelVisible();
    virtual void childRequestsVisible(Box* origin);
    virtual void childCancelsVisible(Box* origin);
    virtual Dim getDecorationSize();
    /// Lays the box out in `size`; returns allocatedSize.
    virtual Dim layout(const Dim& size);
    virtual void getContentBounds();
    virtual void setSize(const Dim& s);
    virtual void setStyleFlags(std::uint64_t mask, bool on);
    virtual void setSizePolicy(std::int32_t x, std::int32_t y);
    virtual void refreshHoverStyle(EventWindow* window);
    virtual bool isAutoHidden();
    virtual void invalidate(const Rect& r);
    virtual void addChild(Box* child);
    virtual bool removeChild(Box* child);
    virtual void removeAllChildren();
    virtual void addOwnContentBounds();
    virtual void resize(const Dim& size);
    virtual void layoutChildren(bool keepOffsets);
    virtual Dim layoutHelper(Box* child, const Dim& available);
    virtual bool countVisibleChildren();
    virtual bool takeMinSizeDirty();
    virtual bool takePreferredSizeDirty();
    virtual bool updateHiddenState();
    virtual Dim getChildrenMinSize();
    virtual Dim getChildrenPreferredSize();
    virtual Dim getContentPreferredSize();
    virtual void refreshChildren();
    virtual void onStyleFlagsChanged();
    virtual void recolourChildren();
    virtual bool hasNoVisibleChildren() const;
    virtual bool computeEffectivelyHidden() const;
    virtual void collectDirtyRects();
    virtual void bubbleToParent();
    virtual void drawContent(DrawBuffer& buffer);

    // ---- Tree ----
    /// Puts `box` under `parent` keeping a stable order (see the source).
    static void attachInOrder(Box* box, Box* parent, const std::vector<Box*>* order);

    // ---- Placement ----
    void setOffset(const Loc& o);
    void setFloating(bool on) { floating = on; }
    /// Stores the shift of a floating box (its container's layout sets it).
    void setFloatShift(const Loc& shift);

    // ---- Visibility ----
    void setVisible(bool on);
    /// Leaves the box out while its parameter is not listed in the page
    /// tree, whatever it wants otherwise (the layout follows the listing).
    void setUnlisted(bool on);
    bool isUnlisted() const { return unlisted; }
    void hide();
    void unhide();
    void setShown(bool show, bool stack);
    void markAsFiller();
    /// Background invisible and no visible border.
    bool drawsNothing() const;

    // ---- Colours ----
    void setBackgroundColour(ARGB argb, std::uint64_t stateMask = 0, bool blendOverLower = false);
    void setBorderColour(ARGB argb, std::uint64_t stateMask = 0, bool blendOverLower = false);
    void setBackgroundOpacity(float v);
    void setBorderOpacity(float v);

    // ---- Sizes and layout ----
    void setMinSize(const Dim& s);
    /// axis 0 = x, 1 = y; kNoValue clears it.
    void setPreferredSize(int axis, std::int64_t value);
    void setPadding(std::int64_t left, std::int64_t right, std::int64_t top, std::int64_t bottom);
    void setBorderWidths(std::int64_t left, std::int64_t right, std::int64_t top,
                         std::int64_t bottom);
    void setFadingBorder();
    void markLayoutDirty(bool visibleCount, bool min, bool preferred);
    void requestUpdate(int level);
    /// While one is alive, size updates are not worked out: an interface
    /// tearing its boxes down destroys widgets that other boxes still count
    /// (a meter bar's divider), so no recount may reach them.
    class TeardownScope {
    public:
        TeardownScope() { ++teardowns_; }
        ~TeardownScope() { --teardowns_; }
        TeardownScope(const TeardownScope&) = delete;
        TeardownScope& operator=(const TeardownScope&) = delete;
    };
    void setAllocatedSize(const Dim& s);
    /// The fit test: allocated at least preferred, and content at most
    /// preferred on the axes with a policy below 4.
    bool fits() const;
    /// Sets the alignment shift on one axis (negative: scrolled content).
    void setAlignOffset(int axis, std::int64_t value);
    /// Aligns the content again by the size policies (axes not scrolled).
    void reapplyAlignment() { applyAlignment(); }

    // ---- Repaint ----
    void invalidateRect(const Rect& r, int level);
    int addDirtyRect(const Rect& r, int level);
    bool coversOpaquely(const Rect& r) const;
    bool isOpaque() const;
    /// Hands the dirty rectangles of the tree to `sink`.
    void queueScreenRects(const std::function<void(const Rect&)>& sink);
    void paint(DrawBuffer& buffer);

    // ---- Events ----
    /// Installs or replaces the handler of a kind (not owned).
    void setHandler(int kind, ControlFunctionBase* handler);
    bool dispatch(int kind, EventWindow* window);
    bool callHandler(int kind, EventWindow* window);
    /// The window's entry for a wheel event at the root.
    bool dispatchWheel(EventWindow* window, float x, float y, bool flag);
    bool isUnderPointer() const;
    bool isContentUnderPointer() const;
    void setPointerTransparent(bool on);
    bool isPointerTarget(const EventWindow* window) const;
    bool isHovered(const EventWindow* window) const;
    void becomeHoverBox(EventWindow* window);
    bool capturePointer(EventWindow* window);
    bool hasPointerCapture(const EventWindow* window) const;
    void setCursorKind(std::int32_t kind);
    void recordDragStart();
    void addContextMenuEntry(ContextMenuAccess* owner, int entry, std::function<void()> action,
                             std::function<bool(int, int)> enabledPredicate,
                             std::function<std::string(int)> labelProvider,
                             int labelCapacity);
    std::string contextMenuLabel(int entry) const;
    bool isContextMenuEntryEnabled(int entry, int argument) const;
    /// Runs the action of a context-menu entry; false when none is stored.
    bool runContextMenuEntry(int entry) const;

    // ---- Queries ----
    Box* parentBox() const { return parent; }
    const std::vector<Box*>& childBoxes() const { return children; }
    bool isFloating() const { return floating; }
    bool isFiller() const { return filler; }
    bool isEnabled() const { return enabled; }
    bool isVisibleFlag() const { return visible; }
    bool isHidden() const { return hidden; }
    bool isEffectivelyHidden() const { return effectivelyHidden; }
    bool isHoveredFlag() const { return hovered; }
    bool isPointerTransparent() const { return pointerTransparent; }
    std::uint32_t hides() const { return hideCount; }
    std::uint32_t visibleChildren() const { return visibleChildCount; }
    const Loc& getPosition() const { return position; }
    const Loc& getContentOrigin() const { return contentOrigin; }
    const Loc& getOffset() const { return offset; }
    const Loc& getAlignOffset() const { return alignOffset; }
    const Loc& getFloatShift() const { return floatShift; }
    const Loc& getDragOrigin() const { return dragOrigin; }
    const Dim& getSize() const { return size; }
    const Dim& getAllocatedSize() const { return allocatedSize; }
    const Dim& getInnerSize() const { return innerSize; }
    const Dim& getContentSize() const { return contentSize; }
    const Dim& getMinSize() const { return minSize; }
    const Dim& getPreferredSize() const { return preferredSize; }
    const BorderWidths& getInsets() const { return insets; }
    const BorderWidths& getBorderWidths() const { return borderWidths; }
    const Rect& getVisibleRect() const { return visibleRect; }
    const Rect& getInnerVisibleRect() const { return innerVisibleRect; }
    const Rect& contentBoundsRect() const { return contentBounds; }
    std::uint64_t getStyleFlags() const { return styleFlags; }
    ARGB getEffectiveBackground() const { return effectiveBackground; }
    ARGB getEffectiveBorder() const { return effectiveBorder; }
    float getBackgroundOpacity() const { return backgroundOpacity; }
    std::int32_t getSizePolicy(int axis) const { return sizePolicy[axis]; }
    int getUpdateLevel() const { return updateLevel; }
    int getDirtyLevel() const { return dirtyLevel; }
    const Rect& getDirtyRect() const { return dirtyRect; }
    std::uint64_t getDescendantEventMask() const { return descendantEventMask; }
    std::uint64_t ownEventMask() const { return handlerTable ? handlerTable->kindMask : 0; }
    std::int32_t getCursorKind() const { return handlerTable ? handlerTable->cursorKind : 0; }
    bool isBoxOrAncestorOf(const Box* other) const;

    /// The parameter binding told when the box is shown or hidden. Widgets
    /// point it at their own binding field.
    ParamControlBase* const* paramControl = nullptr;

protected:
    void updateGeometry();
    bool updateInnerGeometry();
    /// Re-resolves both colours; bit 0 = background changed, bit 1 = border.
    int recomputeColours();
    void recomputeOnAttach();
    void updateEffectivelyHidden();
    void setLayoutFlags() { visibleCountDirty = minSizeDirty = preferredSizeDirty = true; }
    void applyInsets(BorderWidths oldInsets);
    void applyAlignment();
    void invalidateVisible() { invalidateRect(visibleRect, 3); }
    bool borderVisible() const { return borderOpacity != 0.0f && !borderWidths.allZero(); }
    bool deliverToChildren(int kind, EventWindow* window);
    void enterEventMask(std::uint64_t mask);
    HandlerTable& table();
    bool contextMenuPressed(EventWindow* window);
    static void setParent(Box* child, Box* newParent);

    bool floating = false;
    Box* parent = nullptr;
    std::vector<Box*> children;
    static inline int teardowns_ = 0;
    bool pointerTransparent = false;
    bool hovered = false;
    Loc dragOrigin{kNoValue, kNoValue};
    bool enabled = true;
    bool wantVisible = true;
    bool unlisted = false;
    bool visible = true;
    Loc position;
    Loc contentOrigin;
    Loc offset;
    Loc alignOffset;
    Loc floatShift;
    Dim size;
    Dim allocatedSize;
    Dim innerSize;
    Dim contentSize;
    Dim explicitMinSize;
    Dim minSize;
    Dim preferredSize;
    std::int64_t explicitPreferredSize[2] = {kNoValue, kNoValue};
    BorderWidths padding;
    BorderWidths borderWidths;
    BorderWidths insets;
    Rect visibleRect;
    Rect innerVisibleRect;
    Rect contentBounds;
    bool visibleCountDirty = true;
    bool minSizeDirty = true;
    bool preferredSizeDirty = true;
    float backgroundOpacity = 1.0f;
    float borderOpacity = 1.0f;
    std::uint64_t styleFlags = StyleFlag::Enabled;
    StateColour backgroundColour;
    StateColour borderColour;
    ARGB effectiveBackground = 0;
    ARGB effectiveBorder = 0;
    std::int32_t sizePolicy[2] = {4, 4};
    std::uint32_t hideCount = 0;
    std::uint32_t visibleChildCount = 0;
    std::uint32_t visibleFillerCount = 0;
    bool hidden = false;
    bool effectivelyHidden = true;
    int updateLevel = 3;
    int dirtyLevel = 0;
    Rect dirtyRect;
    bool fadingBorder = false;
    std::uint64_t descendantEventMask = 0;
    std::unique_ptr<HandlerTable> handlerTable;
    bool filler = false;
    /// Set while the box places its children: a child whose sizes did not
    /// change does not ask it for another pass.
    bool inLayout = false;
};

/// The root of a window's tree: shown without a parent, and answering a
/// pointer check by asking the window to test the pointer again.
class RootBox : public Box {
public:
    explicit RootBox(EventWindow* window = nullptr);
    void setWindow(EventWindow* window) { window_ = window; }
    bool computeEffectivelyHidden() const override;
    void bubbleToParent() override;

private:
    EventWindow* window_;
};

} // namespace gui
