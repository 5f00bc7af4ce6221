/*
 * Converts between settings text and a map of sections, and moves that text to and from disk.
 * Reading takes the bytes of a file or built-in preset, cuts them into lines and files each key
 * under the section last opened; formatting is the way back. Neither direction escapes anything,
 * so callers escape values before formatting and unescape them after a lookup. Saving goes through
 * a temporary and a backup name, and reading knows the same backup name, so the two must change
 * together. The injected faults are the one piece of state, held per thread.
 */
#include "params/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "params/BuiltinPresetTable.h"
#include "params/ParamNames.h"
#include "params/SettingsReport.h"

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
        // A header without a closing bracket opens the section with the empty name, so the keys
        // after it do not land in the previous section. Text after the bracket is ignored.
        section = close != nullptr ? std::string(line + 1, static_cast<const char*>(close)) : std::string();
        return;
    }
    // The first equals sign splits the line, so "a=b=c" gives key "a" and value "b=c". Nothing is
    // trimmed, and a repeated key overwrites the earlier value.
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
        // A write may take only part of the text, so the loop goes on from the bytes done. An
        // interrupted call is repeated; another error ends the loop and shows as a short count.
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
    // One pass handles both replacements, so the backslash written for a line feed is not doubled
    // again.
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
            // The second character is consumed with the first. Two backslashes and an "n"
            // therefore decode to one backslash and "n", not to a backslash and a line feed.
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
    // Each round takes at least one byte or one line end, so the loop always advances. A line of
    // 40,000 bytes becomes pieces of 32,767 and 7,233, and the second is judged as a line of its
    // own, so it adds a key only if it holds an equals sign.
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

FileRead readRegularFile(const char* path, std::size_t maxBytes, std::string& text, std::string& message) {
    text.clear();
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // The error number is saved first, because building the message may change errno.
        const int error = errno;
        message = std::string(path) + ": " + std::strerror(error);
        return error == ENOENT ? FileRead::Missing : FileRead::Failed;
    }
    // Closes the descriptor on each way out, exceptions included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        message = std::string(path) + ": " + std::strerror(errno);
        return FileRead::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        message = std::string(path) + " is not a regular file: not read";
        return FileRead::NotRegular;
    }
    const auto tooLarge = [&] {
        text.clear();
        message = std::string(path) + " is larger than " + std::to_string(maxBytes) + " bytes: not read";
        return FileRead::TooLarge;
    };
    // The reported size is checked before the buffer is allocated, so an oversized file costs no
    // memory.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return tooLarge();
    try {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // A file that grows while it is read is refused at the cap as well.
        while (done < maxBytes) {
            // The reported size is only a first guess. A full buffer grows by 64 KiB up to the
            // cap, and the end is known only from a read of zero: a 10-byte file is read, the
            // buffer grows, the next read gives 0 and the text is cut back to 10.
            if (done == text.size())
                text.resize(std::min(maxBytes, text.size() + (std::size_t{1} << 16)));
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                message = std::string(path) + ": " + std::strerror(errno);
                text.clear();
                return FileRead::Failed;
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // At the cap the loop stops without having seen the end, so one more byte tells a file of
        // exactly maxBytes from a larger one.
        if (done == maxBytes) {
            char extra;
            if (::read(fd, &extra, 1) == 1)
                return tooLarge();
        }
        text.resize(done);
    } catch (const std::bad_alloc&) {
        text.clear();
        // Clearing alone keeps the capacity; this asks for the memory back before the message is
        // built.
        text.shrink_to_fit();
        message = std::string(path) + ": not enough memory to read it";
        return FileRead::Failed;
    }
    return FileRead::Ok;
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
    std::string text;
    std::string message;
    FileRead result = readRegularFile(name, kSettingsFileMaxBytes, text, message);
    // The backup stands in only for a missing file. A file that exists but is refused is reported,
    // not silently replaced by older contents.
    if (result == FileRead::Missing)
        result = readRegularFile((std::string(name) + ".bak").c_str(), kSettingsFileMaxBytes, text, message);
    if (result == FileRead::Missing)
        return false;
    if (result != FileRead::Ok) {
        std::fprintf(stderr, "Settings file %s\n", message.c_str());
        return false;
    }
    try {
        parseSettingsText(text.data(), text.size(), map);
    } catch (const std::bad_alloc&) {
        // Parsing may have filled part of the map by now, so a caller must drop the map when the
        // result is false.
        std::fprintf(stderr, "Settings file %s: not enough memory to read it\n", name);
        return false;
    }
    return true;
}

void formatSettingsText(const SettingsMap& map, std::string& text) {
    text.clear();
    std::size_t size = 0;
    for (const auto& [name, section] : map) {
        // The 3 counts the brackets and the line feed, the 2 below the equals sign and the line
        // feed. Section "A" with "x=1" needs 4 + 4 = 8 bytes.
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
            // Values go out as they are, so a line feed inside one starts a new line in the file.
            // buildSettingsText uses this for parameters with several keys.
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

    // Whatever is left under the temporary name (a file of a killed save, or
    // a link planted there) goes; the new file is our own or nothing.
    ::unlink(fresh.c_str());
    const int fd = step.failCreate
                       ? -1
                       : ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t written = writeAll(fd, step.shortWrite ? text.substr(0, text.size() / 2) : text);
    if (step.shortWrite && !text.empty())
        written = text.size() - 1;
    // The data reaches the disk before the name points at it.
    const bool synced = ::fsync(fd) == 0;
    // The close call stands first so that the descriptor is released even when a fault is
    // injected. Its result counts, since a write error can surface as late as here.
    const bool closed = ::close(fd) == 0 && !step.failClose;
    if (written != text.size() || !closed || !synced) {
        ::unlink(fresh.c_str());
        return false;
    }
    // If an earlier save stopped between the two moves, the target is missing and the backup is
    // the last good copy. It is then left alone until the new file is in place.
    if (exists(target)) {
        ::unlink(backup.c_str());
        if (step.failBackupMove || ::rename(target.c_str(), backup.c_str()) != 0)
            return false;
    }
    // Until this move succeeds the target name does not exist, and readSettingsFile finds the old
    // contents in the backup.
    if (step.failFinalMove || ::rename(fresh.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(backup.c_str());
    return true;
}

std::string getSettingsValue(const SettingsMap& map, const std::string& section, const std::string& key,
                             const std::string& fallback) {
    // The lookup is noted even when the key is absent and the fallback is returned.
    if (SettingsFileReport* report = activeSettingsReport())
        report->noteRead(section, key);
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

// The faults stay in force for this thread until they are set again.
void setSaveFaultsForTesting(const SaveFaults& f) { faults = f; }
