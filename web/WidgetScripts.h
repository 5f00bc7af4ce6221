#pragma once
// The widget script of the modern web client ("/objects.js"): the widget
// kind and scale numbers the client shares with the server, the display
// limits, and the widget kind of every parameter in tree order. The values
// themselves follow through the value requests.

#include <functional>
#include <string_view>
#include <vector>

class Param;

namespace web {

/// Writes the script for `session` in pieces of a little over 32,768
/// characters through `send`. Parameters with a negative id and copies
/// (type 42) are left out.
void writeModernWidgetScript(const std::vector<Param*>& params, int session,
                             const std::function<void(std::string_view)>& send);

} // namespace web
