/*
 * Links the nodes of a window into a tree and sends metrics and colours down it. Each node copies
 * its context from its parent when built, and a node added late uses the catch-up methods to get
 * what an earlier cascade delivered.
 */
#include "gui/VisualController.h"

#include <algorithm>

#include "gui/DPI.h"
#include "gui/Text.h"

namespace gui {

VisualController::VisualController(VisualController* parent_) : parent(parent_) {
    if (parent != nullptr) {
        dpi = parent->dpi;
        palette = parent->palette;
        root = parent->root;
        parent->children.push_back(this);
    }
}

VisualController::VisualController(DPI* dpi_, const Palette* palette_, InterfaceServices* root_,
                                   VisualController* parent_)
    : parent(parent_), dpi(dpi_), palette(palette_), root(root_) {}

// Unlinks in both directions: the parent forgets this node, and surviving children lose their
// parent pointer, so their own destructors do not reach into a dead node.
VisualController::~VisualController() {
    if (parent != nullptr) {
        auto& siblings = parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        // A node built with an explicit context has a parent but is not in its list, so the search
        // may find nothing.
        if (it != siblings.end())
            siblings.erase(it);
    }
    for (VisualController* child : children)
        child->parent = nullptr;
}

void VisualController::initRoot(DPI* dpi_, const Palette* palette_, InterfaceServices* root_) {
    if (parent != nullptr) {
        auto& siblings = parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end())
            siblings.erase(it);
        parent = nullptr;
    }
    dpi = dpi_;
    palette = palette_;
    root = root_;
    // The cache copies its context from this node, so dpi, palette and root must be set before it
    // is built.
    if (dpi != nullptr)
        dpi->replaceNumberCollection(std::make_unique<NumberCollection>(this));
}

void VisualController::applyMetrics() {
    // Set before the walk, so a child created during it already sees a parent with metrics.
    metricsApplied = true;
    // A child's override may create further children: walk by index.
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->applyMetrics();
}

void VisualController::applyColours() {
    coloursApplied = true;
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->applyColours();
}

void VisualController::catchUpMetrics() {
    // For a new node C under B under root A, this applies C, then B, whose cascade reaches C
    // again, and stops at A.
    for (VisualController* node = this; node->parent != nullptr && node->parent->metricsApplied;
         node = node->parent)
        node->applyMetrics();
}

void VisualController::catchUpColours() {
    for (VisualController* node = this; node->parent != nullptr && node->parent->coloursApplied;
         node = node->parent)
        node->applyColours();
}

void VisualController::catchUpWithParent() {
    catchUpMetrics();
    catchUpColours();
}

} // namespace gui
