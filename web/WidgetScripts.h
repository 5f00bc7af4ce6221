#pragma once
// The widget script of the modern web client ("/objects.js"): the widget
// kind and scale numbers the client shares with the server, the display
// limits, and the widget kind of every parameter in tree order. The values
// themselves follow through the value requests.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class HelpTextTable;
class Param;

namespace web {

/// `text` for a double-quoted script string: backslash, quotes, "<" and
/// control characters escaped, at most `limit` characters of the result.
std::string escapeJsString(std::string_view text, std::size_t limit);

/// What the classic script needs of the server beside the parameters.
struct ClassicScriptContext {
    int session = 0;
    int view = 0;                       ///< the session's view
    const HelpTextTable* help = nullptr;
    bool lowLatencyChain = false;
    const char* presetName = "";        ///< the preset list's current preset
};

/// The classic frames' widget script ("/old_objects.js"): a fixed script
/// defining `WIDGET` and its constructor functions, then one call per
/// parameter in tree order with its labels, state and value for the view,
/// each followed by its help text. Sent through `send` in pieces.
void writeClassicWidgetScript(const std::vector<Param*>& params, const ClassicScriptContext& context,
                              const std::function<void(std::string_view)>& send);

/// What the client is told of the running server: whether a WebSocket of
/// its own may open, and what the options the program was started with make
/// of the server (shown beside the web interface's settings).
struct ServerState {
    bool webSocketFree = true;         ///< a WebSocket connection would be taken now
    int commandLinePort = 0;           ///< the server's port when a command-line port runs it, else 0
    bool commandLineWhitelist = false; ///< the whitelist in use is the command line's
};

/// Writes the script for `session` in pieces of a little over 32,768
/// characters through `send`. Parameters with a negative id and copies
/// (type 42) are left out. While every WebSocket place is taken the script
/// says WebSockets are not supported, so the client polls from the start.
void writeModernWidgetScript(const std::vector<Param*>& params, int session, const ServerState& server,
                             const std::function<void(std::string_view)>& send);

} // namespace web
