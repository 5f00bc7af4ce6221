#pragma once
// The two value requests of the web interface, apart from the connection
// they came on: "/json" reads and sets parameters by id with JSON text, and
// "/update" exchanges the binary update records of the parameter views.
//
// Both run on a server worker under the host's lock, for one view. Replies
// are handed out in parts, so a large answer never needs an unbounded
// buffer: the caller frames each part for its connection.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Param;
class WebDisplayEncoder;

namespace web {

class WebHost;

/// Appends `text` (ISO 8859-1 bytes) as the inside of a JSON string: quotes,
/// backslashes, control characters and "<" escaped, bytes above 127 as UTF-8.
void appendJsonEscaped(std::string& out, std::string_view text);

/// True when `text`, typed in web view `view` for `param`, must be refused:
/// the watched file and the schedule's files are named relative to their
/// folder, so from views 3 to 30 an absolute name or a ".." component is
/// refused (the main window may name any file).
bool refusedFileNameInView(const Param& param, int view, std::string_view text);

/// What a value request did besides its reply.
struct ValueOutcome {
    /// A value was given or changed over the web (the autosave's flag).
    bool webChange = false;
};

/// Hands out one part of a reply; `final` on the last one.
using ReplyPart = std::function<void(const void* data, std::size_t bytes, bool final)>;

/// Answers "/json": `text` is the URL-encoded JSON after the request's "/".
/// The reply is one object, "{ " ... " }\n", sent in parts of at most
/// kJsonPartBytes. Values are set only where the parameter is editable in `view`.
inline constexpr std::size_t kJsonPartBytes = 524287;
ValueOutcome answerJson(WebHost& host, int view, std::string_view text, const ReplyPart& send);

/// Answers "/update": `messages` are the records after the request's "/"
/// (a hexadecimal id, decimal values, commas between, each ended by "/").
/// The reply is the update records, each followed by the word 9999, in
/// parts of about kUpdatePartWords 16-bit words (host byte order). Display
/// records take their data from `encoder` (null: they stop after their size).
inline constexpr int kUpdatePartWords = 131072;
inline constexpr int kUpdateInputWords = 2048;
ValueOutcome answerUpdate(WebHost& host, int view, std::string_view messages, const ReplyPart& send,
                          WebDisplayEncoder* encoder = nullptr);

} // namespace web
