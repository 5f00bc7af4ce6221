#pragma once
// Chooses the layout text of the main window ("layout.json" in the working
// directory, or the built-in layout generated from the parameter tree),
// parses it and builds the interface from it.

#include <memory>
#include <string>

class Model;

namespace gui {

class Interface;
class QK_Window;

/// Reads "layout.json" when the name exists, else `builtIn`, and parses it.
/// A parse failure is reported on standard error ("Error parsing structure
/// file:", "Type error in structure file" or "Other error in structure
/// file", then the library's text) and leaves what was read (null when
/// nothing); the build then fails on the first required key it misses.
/// Returns the interface built; a builder failure throws (the JSON
/// library's error) and nothing is kept. With `pagesOnFirstShow` the
/// built-in layout's pages build their widgets when first shown; a layout
/// file is always built whole, so that its faults end the build here.
std::unique_ptr<Interface> loadStructure(QK_Window& window, Model* model, const std::string& builtIn,
                                         const std::string& path = "layout.json",
                                         bool pagesOnFirstShow = false);

} // namespace gui
