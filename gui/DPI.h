#pragma once
// A window's metrics: its screen's dots per inch, the zoom and compactness
// settings and a vertical factor, and the sizes the widgets derive from them
// (margins, spacings, control heights, scroll bars, column and box sizes).
// It also owns the window's cache of number texts. Main thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "gui/Geometry.h"

namespace gui {

class NumberCollection;

class DPI {
public:
    /// Indices of the derived sizes.
    enum Size : int {
        TextMargin = 0,     ///< horizontal text margin; group and page spacing
        ItemSpacing = 1,    ///< spacing between items; drop-down offset
        InnerMargin = 2,    ///< small inner margin
        BubbleBorder = 3,   ///< border of a slider's value bubble (scaled)
        ControlHeight = 4,  ///< standard control height
        RowHeight = 5,      ///< small row: headers, tabs, the top bar
        GrabMargin = 6,     ///< grab margin beside a split divider
        ScrollBar = 7,      ///< scroll bar thickness
        ColumnWidth = 8,    ///< standard column width
        BorderWidth = 9,    ///< border width, always 1
    };

    /// The design sizes at 96 dots per inch and zoom 1, then recalculated.
    DPI();
    ~DPI();
    DPI(const DPI&) = delete;
    DPI& operator=(const DPI&) = delete;

    /// Each setter stores the value and recalculates when it changed; the
    /// caller then applies the metrics to its tree again.
    void setDpi(std::int32_t dpi);
    void setZoom(float zoom);
    void setSpacingScale(float spacingScale);
    /// Returns whether the factor changed.
    bool setSecondScale(float secondScale);

    /// Derives every size from the design sizes and the factors.
    void recalculate();

    std::int64_t size(int i) const { return sizes[static_cast<std::size_t>(i)]; }
    const Dim& navigationColumn() const { return columnWidths; }
    /// (standard meter box width, height) and the scaled design pair.
    const Rect& boxes() const { return boxSizes; }
    std::int32_t dotsPerInch() const { return dpi; }
    float zoomFactor() const { return zoom; }
    float spacingFactor() const { return spacingScale; }
    float verticalFactor() const { return secondScale; }
    float scaleFactor() const { return scale; }
    /// How many times the sizes were derived (diagnostics and tests).
    int recalculations() const { return recalculationCount; }

    /// The window's number cache (none before the first interface root).
    NumberCollection* numbers() const { return numberCollection.get(); }
    /// Installs a new number cache, deleting the previous one and its texts.
    void replaceNumberCollection(std::unique_ptr<NumberCollection> collection);

private:
    std::array<std::int64_t, 10> baseSizes{7, 5, 2, 1, 35, 25, 7, 10, 200, 1};
    Dim basePair{5, 100};
    std::array<std::int64_t, 10> sizes{7, 5, 2, 1, 35, 25, 7, 10, 200, 1};
    Dim columnWidths{0, 0};
    Rect boxSizes{200, 35, 5, 100};
    std::int32_t dpi = 96;
    float scale = 1.0f;
    float zoom = 1.0f;
    float spacingScale = 1.0f;
    float secondScale = 1.0f;
    std::unique_ptr<NumberCollection> numberCollection;
    int recalculationCount = 0;
};

} // namespace gui
