#pragma once
// The files built into the program for the web interface: store A (classic
// images and scripts, served under "/image/" and "/files/") and store B (the
// modern interface, served from the root; its ".gz" entries are gzip members
// sent with "Content-Encoding: gzip").

#include <cstddef>
#include <span>
#include <string_view>

namespace resources {

enum class WebStore { A, B };

struct WebFile {
    std::string_view name;
    std::span<const unsigned char> bytes;
};

/// Number of entries of `store`.
std::size_t webStoreSize(WebStore store);
/// Entry `index` in store order; an empty record past the end.
WebFile webStoreEntry(WebStore store, std::size_t index);

/// The first entry of `store` named `name`; an empty record (null name) for none.
inline WebFile findWebFile(WebStore store, std::string_view name) {
    for (std::size_t i = 0; i < webStoreSize(store); ++i) {
        const WebFile f = webStoreEntry(store, i);
        if (f.name == name) {
            return f;
        }
    }
    return {};
}

} // namespace resources
