#pragma once
// Reading back what a test saved: a file's whole text, and one section of a
// settings text.

#include <fstream>
#include <iterator>
#include <string>

namespace paramtest {

/// The whole text of the file at `path` ("" when it cannot be read).
inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Section `name` of a settings text: from its heading "[name]" up to the next
/// section's heading, every line with its newline ("" when the text has none).
/// A key line is found as "\nkey=", the first one too.
inline std::string sectionOf(const std::string& text, const std::string& name) {
    const std::size_t at = text.find("[" + name + "]\n");
    if (at == std::string::npos)
        return {};
    const std::size_t end = text.find("\n[", at + 1);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

} // namespace paramtest
