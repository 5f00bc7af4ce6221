#include "engine/settings/GrowableString.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

GrowableString::GrowableString(char* storage, std::int32_t size)
    : text(storage), capacity(storage ? size : 0), notOwned(true) {
    if (text && capacity > 0) {
        text[0] = '\0';
    }
}

GrowableString::~GrowableString() {
    if (!notOwned) {
        delete[] text;
    }
}

bool GrowableString::assign(const char* source) {
    if (source && source == text) {
        return true; // the text is already its own source
    }
    const auto at = reinterpret_cast<std::uintptr_t>(source);
    const auto begin = reinterpret_cast<std::uintptr_t>(text);
    if (source && text && at > begin && at < begin + static_cast<std::uintptr_t>(capacity)) {
        // A tail of the own text: growing would release it while it is read.
        const std::string copy(source);
        return assign(copy.c_str());
    }
    // An empty buffer gets storage first, so that the text can be terminated.
    if (!text || capacity < 1) {
        char* fresh = new (std::nothrow) char[2];
        if (!fresh) {
            return false;
        }
        if (!notOwned) {
            delete[] text;
        }
        text = fresh;
        capacity = 2;
        notOwned = false;
    }
    length = 0;
    text[0] = '\0';
    if (!source) {
        return true;
    }
    for (const char* p = source; *p != '\0'; ++p) {
        if (length > capacity - 2) {
            // Doubling; from 1 it becomes 2, and it stops short of overflow.
            if (capacity > std::numeric_limits<std::int32_t>::max() / 2) {
                return false;
            }
            const std::int32_t grown = capacity * 2;
            char* fresh = new (std::nothrow) char[static_cast<std::size_t>(grown)];
            if (!fresh) {
                return false;
            }
            std::memcpy(fresh, text, static_cast<std::size_t>(length) + 1);
            if (!notOwned) {
                delete[] text;
            }
            text = fresh;
            capacity = grown;
            notOwned = false; // the new storage is ours to release
        }
        text[length] = *p;
        ++length;
        text[length] = '\0';
    }
    return true;
}

bool GrowableString::assign(GrowableString& target, const GrowableString& source) {
    if (&target == &source) {
        return true;
    }
    return target.assign(source.text);
}
