#pragma once
// The controller tree of a window: every widget and every drawable content
// is a node that carries the window's metrics, the palette and the root
// interface object, and passes metrics and colours down to its children.
//
// The tree does not own its nodes: a widget owns its sub-widgets and
// contents; a node links itself into its parent and unlinks itself when it
// is destroyed. Main thread only.

#include <vector>

#include "gui/Geometry.h"
#include "gui/Pixels.h"

namespace gui {

class DPI;
class DrawBuffer;
class InterfaceServices;
class Palette;

class VisualController {
public:
    /// A root node (no parent, no context until initRoot).
    VisualController() = default;
    /// A child: copies the parent's context and appends itself to its children.
    explicit VisualController(VisualController* parent);
    /// A node with an explicit context; records the parent without linking
    /// itself into the parent's children.
    VisualController(DPI* dpi, const Palette* palette, InterfaceServices* root, VisualController* parent);
    virtual ~VisualController();
    VisualController(const VisualController&) = delete;
    VisualController& operator=(const VisualController&) = delete;

    /// Makes this node a root with the given context and gives the metrics a
    /// new number cache as a child of this root (the previous cache and its
    /// texts are deleted).
    void initRoot(DPI* dpi, const Palette* palette, InterfaceServices* root);

    /// Sizes the node from the metrics: the base marks it and calls every
    /// child in order; overrides call the base first.
    virtual void applyMetrics();
    /// Takes the colours from the palette, cascading like applyMetrics.
    virtual void applyColours();

    /// For a node attached to a tree that was already set up: applies the
    /// metrics and colours to it and to every ancestor below the root.
    void catchUpWithParent();
    void catchUpMetrics();
    void catchUpColours();

    VisualController* parentNode() const { return parent; }
    const std::vector<VisualController*>& childNodes() const { return children; }
    DPI* metrics() const { return dpi; }
    const Palette* colours() const { return palette; }
    InterfaceServices* rootObject() const { return root; }
    bool hasMetrics() const { return metricsApplied; }
    bool hasColours() const { return coloursApplied; }

protected:
    VisualController* parent = nullptr;
    DPI* dpi = nullptr;
    const Palette* palette = nullptr;
    InterfaceServices* root = nullptr;
    std::vector<VisualController*> children;
    bool metricsApplied = false;
    bool coloursApplied = false;
};

/// The base of every drawable content (texts, icons, the displays'
/// renderers): a controller node with a size that draws itself.
class Content : public VisualController {
public:
    using VisualController::VisualController;

    /// Draws the content with its top-left corner at `origin` in `colour`.
    virtual void draw(DrawBuffer& buffer, const Loc& origin, ARGB colour) = 0;
    /// Stores the size.
    virtual void setSize(const Dim& s) { size = s; }
    /// The content's line extent (a text's line height, an icon's size).
    virtual std::int64_t lineHeight() const = 0;
    /// Measures the content.
    virtual Dim computeSize() = 0;

    const Dim& contentSize() const { return size; }

protected:
    Dim size;
};

} // namespace gui
