#include "params/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "params/BuiltinPresetTable.h"
#include "params/ParamNames.h"

namespace {

thread_local SaveFaults faults;

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

/// Adds one line (without its line end) to the map.
void takeLine(const char* line, std::size_t n, std::string& section, SettingsMap& map) {
    if (n == 0)
        return;
    if (line[0] == '[') {
        const void* close = std::memchr(line + 1, ']', n - 1);
        section = close != nullptr ? std::string(line + 1, static_cast<const char*>(close)) : std::string();
        return;
    }
    const void* equals = std::memchr(line, '=', n);
    if (equals == nullptr)
        return;
    const auto* eq = static_cast<const char*>(equals);
    map[section][std::string(line, eq)] = std::string(eq + 1, line + n);
}

/// Writes all of `text` to `fd`; the count actually written.
std::size_t writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

void escapeSettingsValue(std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    text.swap(out);
}

void unescapeSettingsValue(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    text.swap(out);
}

void parseSettingsText(const char* text, std::size_t length, SettingsMap& map) {
    std::string section;
    std::size_t i = 0;
    while (i < length) {
        // One piece: up to the next line end, at most 32,767 bytes.
        std::size_t end = i;
        while (end < length && end - i < static_cast<std::size_t>(kSettingsLineLength) && text[end] != '\n' &&
               text[end] != '\r')
            ++end;
        takeLine(text + i, end - i, section, map);
        i = end;
        while (i < length && (text[i] == '\n' || text[i] == '\r'))
            ++i;
    }
}

bool readSettingsFile(bool builtIn, const char* name, SettingsMap& map, const BuiltinPresetTable* builtins) {
    if (name == nullptr || name[0] == '\0')
        return false;
    if (builtIn) {
        if (builtins == nullptr)
            return true;
        const int index = builtins->find(name);
        if (index >= 0) {
            const std::string_view text = builtins->presetText(index);
            parseSettingsText(text.data(), text.size(), map);
        }
        return true;
    }
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        file = std::fopen((std::string(name) + ".bak").c_str(), "rb");
    if (file == nullptr)
        return false;
    std::string text;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    parseSettingsText(text.data(), text.size(), map);
    return true;
}

void formatSettingsText(const SettingsMap& map, std::string& text) {
    text.clear();
    std::size_t size = 0;
    for (const auto& [name, section] : map) {
        size += name.size() + 3;
        for (const auto& [key, value] : section)
            size += key.size() + value.size() + 2;
    }
    text.reserve(size);
    for (const auto& [name, section] : map) {
        text += '[';
        text += name;
        text += "]\n";
        for (const auto& [key, value] : section) {
            text += key;
            text += '=';
            text += value;
            text += '\n';
        }
    }
}

bool saveFileAtomically(const char* path, const std::string& text) {
    if (path == nullptr || path[0] == '\0' || std::strlen(path) > kSettingsPathLength)
        return false;
    const std::string target = path;
    const std::string fresh = target + ".NEW";
    const std::string backup = target + ".bak";
    const SaveFaults step = faults;

    const int fd = step.failCreate ? -1 : ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t written = writeAll(fd, step.shortWrite ? text.substr(0, text.size() / 2) : text);
    if (step.shortWrite && !text.empty())
        written = text.size() - 1;
    // The data reaches the disk before the name points at it.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0 && !step.failClose;
    if (written != text.size() || !closed || !synced) {
        ::unlink(fresh.c_str());
        return false;
    }
    if (exists(target)) {
        ::unlink(backup.c_str());
        if (step.failBackupMove || ::rename(target.c_str(), backup.c_str()) != 0)
            return false;
    }
    if (step.failFinalMove || ::rename(fresh.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(backup.c_str());
    return true;
}

std::string getSettingsValue(const SettingsMap& map, const std::string& section, const std::string& key,
                             const std::string& fallback) {
    const auto s = map.find(section);
    if (s == map.end())
        return fallback;
    const auto k = s->second.find(key);
    return k == s->second.end() ? fallback : k->second;
}

std::string getSettingsValue(const SettingsMap& map, const NamePairRecord& section, const NamePairRecord& key,
                             const std::string& fallback) {
    return getSettingsValue(map, std::string(section.effective()), std::string(key.effective()), fallback);
}

void setSaveFaultsForTesting(const SaveFaults& f) { faults = f; }
