// Settings and preset transfer: scope downloads and uploads, stored preset
// files down and up.

#include "app/Model.h"
#include "web/ClassicPages.h"
#include "web/HttpRequest.h"
#include "web/HttpServer.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace web {

namespace {

constexpr std::string_view kUploadDone =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
constexpr std::string_view kUploadError =
    "HTTP/1.0 500 UPLOAD ERROR\r\nContent-Type: text/html; charset=UTF-8\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
/// An upload the server understood and will not store (not a preset file,
/// a name that is not a plain preset name): the reason follows in the body.
constexpr std::string_view kUploadRefused = "HTTP/1.0 422 UNPROCESSABLE ENTITY\r\nContent-Type: text/html; "
                                            "charset=UTF-8\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
constexpr std::string_view kBadData =
    "HTTP/1.0 501 INTERNAL SERVER ERROR\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
    "Bad data received, either more than 512 kB or not all data arrived!";

bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

/// Writes `content` to `path`; on any failure removes what was written.
bool writeWhole(const std::string& path, std::string_view content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

/// A preset file name as the presets folder lists it: a plain name ending in ".qks".
bool plainPresetName(std::string_view name, std::string_view ending) {
    return name.size() >= 6 && endsWith(name, ending) && name.front() != '.' &&
           name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

/// Why `content` is not a preset file (empty when it is one): a text of
/// "[section]" and "key=value" lines, at least one setting in a section.
std::string presetProblem(std::string_view content) {
    if (content.find('\0') != std::string_view::npos) {
        return "it holds binary data";
    }
    bool inSection = false;
    int settings = 0;
    int number = 0;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = std::min(content.find_first_of("\r\n", at), content.size());
        std::string_view line = content.substr(at, end - at);
        at = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            inSection = true;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == 0 || equals == std::string_view::npos) {
            return "line " + std::to_string(number) +
                   (inSection ? " is neither a [section] nor a key=value line" : " comes before any [section]");
        }
        ++settings;
    }
    return settings == 0 ? "it holds no settings" : std::string();
}

} // namespace

bool HttpServer::receiveBody(Request& r, std::size_t length, std::string& body) {
    // The accept thread read the body before the request came here; less of
    // it means the client stopped sending.
    body.assign(r.bodyStart.substr(0, std::min(length, r.bodyStart.size())));
    return body.size() == length;
}

void HttpServer::routeScopeDownload(Request& r, std::string_view target) {
    std::string_view rest = target.substr(17);
    std::size_t used = 0;
    const std::int64_t number = leadingNumber(rest, &used);
    if (used >= rest.size() || rest[used] != '/') {
        sendText(r, "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                    "Bad formatted request, ID must be followed by at least a / and ideally also a preset name!");
        return;
    }
    const int scope = Model::loadChoiceScope(static_cast<int>(number));
    std::string name = host_.downloadFileName();
    name.resize(std::min<std::size_t>(name.size(), 128));
    // The settings change with every setting: a copy kept by a cache would
    // hand back old settings under a new name.
    std::string extra = std::string(kNoCache) + "Content-Disposition: attachment; filename=\"";
    extra.append(name).append("\"\r\n");
    sendOkHeader(r, "application/octet-stream", extra);
    const std::string text = host_.settingsText(scope);
    sendText(r, text);
}

void HttpServer::routeScopeUpload(Request& r, std::string_view target, bool update) {
    std::string_view rest = target.substr(15);
    std::size_t used = 0;
    const std::int64_t number = leadingNumber(rest, &used);
    if (used >= rest.size() || rest[used] != '/') {
        sendText(r, "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                    "Bad formatted request, ID must be followed by at least a / and optionally also a preset name!");
        return;
    }
    const std::int64_t announced = contentLength(r.headers);
    if (announced > kMaxAnnouncedBody) {
        sendText(r, "HTTP/1.0 501 FILE TOO BIG (MAX 1 GB)\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                    "Too large file sent. Refused.");
        return;
    }
    const bool accepted = update ? announced >= 1
                                 : announced >= 1 && announced <= static_cast<std::int64_t>(kMaxScopeUpload);
    std::string body;
    if (!accepted ||
        !receiveBody(r, std::min<std::size_t>(static_cast<std::size_t>(announced), kMaxUploadRead), body) ||
        body.size() <= 65) {
        sendText(r, kBadData);
        return;
    }
    MultipartFile file;
    if (update || !findMultipartFile(body, file)) {
        return; // update data is read and dropped; a body without a file part gets no reply
    }
    std::string folder;
    {
        std::lock_guard<std::recursive_mutex> guard(host_.lock());
        if (!host_.ready()) {
            return;
        }
        folder = host_.uploadFolder();
    }
    if (folder.empty()) {
        return;
    }
    ::mkdir(folder.c_str(), 0770);
    std::string path = folder + file.name + ".up";
    path.resize(std::min<std::size_t>(path.size(), 383));
    if (!writeWhole(path, file.content)) {
        return;
    }
    bool loaded = false;
    {
        std::lock_guard<std::recursive_mutex> guard(host_.lock());
        if (host_.ready()) {
            loaded = host_.loadUpload(Model::loadChoiceScope(static_cast<int>(number)), path);
        }
    }
    std::remove(path.c_str());
    if (!loaded) {
        return;
    }
    // The load changed the live settings: save them like any other web change.
    noteWebChange(r.instance);
    sendText(r, kUploadDone);
    sendText(r, "<script language=\"JavaScript\">document.location=\"../../../top/\";</script>\n");
}

void HttpServer::routePresetDownload(Request& r, std::string_view target) {
    if (target.size() < 12) {
        sendPageNotFound(r);
        return;
    }
    const std::string_view name = target.substr(12);
    if (!plainPresetName(name, ".qks") && !plainPresetName(name, ".vsx")) {
        sendForbidden(r);
        return;
    }
    if (!sendFile(r, host_.presetsFolder() + std::string(name), "application/octet-stream",
                  "Cache-Control: hmax-age=3600\r\n")) {
        sendText(r, "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nPreset does not exist!");
    }
}

void HttpServer::routePresetUpload(Request& r) {
    const std::int64_t announced = contentLength(r.headers);
    std::string body;
    MultipartFile file;
    if (announced < 1 || announced > static_cast<std::int64_t>(kMaxScopeUpload) ||
        !receiveBody(r, static_cast<std::size_t>(announced), body) || body.size() <= 65 ||
        !findMultipartFile(body, file)) {
        sendText(r, kUploadError);
        return;
    }
    if (!plainPresetName(file.name, ".qks")) {
        sendText(r, kUploadRefused);
        sendText(r, "Not a preset file name: a preset is stored under a plain name ending in .qks.");
        return;
    }
    // What is not a preset never reaches the folder.
    if (const std::string problem = presetProblem(file.content); !problem.empty()) {
        sendText(r, kUploadRefused);
        sendText(r, "Not a preset file: " + problem + ".");
        return;
    }
    // Nor does one whose lines the settings loader would refuse.
    std::string folder;
    std::vector<std::string> refused;
    {
        std::lock_guard<std::recursive_mutex> guard(host_.lock());
        if (!host_.ready()) {
            sendText(r, kUploadError);
            return;
        }
        folder = host_.presetsFolder();
        refused = host_.presetRefusals(std::string(file.content));
    }
    if (!refused.empty()) {
        std::string text = "Not a preset of this program's settings:";
        for (const std::string& line : refused)
            text.append("<br>\n").append(escapeHtmlText(line, line.size() * 6 + 1));
        sendText(r, kUploadRefused);
        sendText(r, text + "\n");
        return;
    }
    // A preset of the same name is kept: the upload goes beside it as a
    // numbered copy (name.qks.1.qks, .2.qks, ...).
    std::string finalPath = folder + file.name;
    const std::string temporary = finalPath + ".up";
    if (finalPath.size() > 383 || !writeWhole(temporary, file.content)) {
        sendText(r, kUploadError);
        return;
    }
    // link() never replaces what is there: an existing name fails with EEXIST.
    bool placed = ::link(temporary.c_str(), finalPath.c_str()) == 0;
    const std::string plainPath = finalPath;
    for (int copy = 1; !placed && errno == EEXIST && copy <= 255; ++copy) {
        finalPath = plainPath + "." + std::to_string(copy) + ".qks";
        placed = finalPath.size() <= 383 && ::link(temporary.c_str(), finalPath.c_str()) == 0;
    }
    const bool taken = !placed && errno == EEXIST;
    std::remove(temporary.c_str());
    if (!placed) {
        sendText(r, kUploadError);
        if (taken) {
            sendText(r, "A preset of that name exists already, and so do its numbered copies.");
        }
        return;
    }
    bool listed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(host_.lock());
        listed = host_.ready() && host_.rescanPresets(finalPath);
    }
    if (!listed) {
        std::remove(finalPath.c_str());
        sendText(r, kUploadError);
        return;
    }
    sendText(r, kUploadDone);
    if (finalPath != plainPath) {
        sendText(r, "A preset of that name exists already: stored as " + finalPath.substr(folder.size()) + ".");
    }
}

} // namespace web
