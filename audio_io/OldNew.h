#pragma once
// Change trackers of the sound-card layer: a setting held as the value in force
// (`current`) and the value wanted (`pending`).
//
// Writers only ever change the pending half; the thread that owns the resource
// (the overseer, the sound-card processing thread) compares the halves, acts on
// a difference and then commits. A tracker has no lock of its own: the class
// that holds it says which lock guards it.

#include "audio_io/SharedField.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

/// Kinds of sound device a route target can name. Only 0 and 3 have device
/// classes; the others are carried through unchanged.
enum SCDeviceType : std::int32_t {
    SC_DEVICE_PORTAUDIO = 0,
    SC_DEVICE_KIND1 = 1,
    SC_DEVICE_KIND2 = 2,
    SC_DEVICE_LIVEWIRE = 3,
    SC_DEVICE_NETWORK_STREAM = 4,
    SC_DEVICE_KIND5 = 5,
};

/// The owner of one output channel: processing instance, route slot and route
/// target; -1 in a field means none and (-1, -1, -1) is a free channel.
struct SCChannelOwner {
    std::int32_t instance = -1;
    std::int32_t route = -1;
    std::int32_t subtarget = -1;

    bool operator==(const SCChannelOwner&) const = default;
    /// All three fields are set.
    bool complete() const { return instance >= 0 && route >= 0 && subtarget >= 0; }
    static constexpr SCChannelOwner none() { return {-1, -1, -1}; }
};

/// A current/pending pair. For float and double, only an ordered difference
/// counts as a change, so a NaN on either side never reports one.
template <typename T> class OldNew {
public:
    /// Both halves are read by other threads than the one that writes them:
    /// single-word values are shared fields; the wider channel owners are
    /// guarded by the device lock instead.
    using Half = std::conditional_t<std::atomic<T>::is_always_lock_free, SharedField<T>, T>;
    Half current{};
    Half pending{};

    OldNew() = default;
    explicit OldNew(const T& value) : current(value), pending(value) {}

    /// True when the two halves differ.
    bool changed() const {
        const T now = current;
        const T wanted = pending;
        if constexpr (std::is_floating_point_v<T>) {
            return now < wanted || now > wanted;
        } else {
            return !(now == wanted);
        }
    }
    /// current := pending.
    void commit() { current = static_cast<T>(pending); }
    /// Both halves := value.
    void reset(const T& value) {
        current = value;
        pending = value;
    }
};

/// A current/pending pair of texts of at most N characters, each always
/// terminated at index N.
template <int N> class OldNew_cstr {
public:
    char current[N + 1] = {};
    char pending[N + 1] = {};

    /// The first N characters differ.
    bool changed() const { return std::strncmp(current, pending, N) != 0; }
    void commit() {
        std::strncpy(current, pending, N);
        current[N] = '\0';
    }
    void reset(const char* value) {
        std::strncpy(current, value ? value : "", N);
        current[N] = '\0';
        std::strncpy(pending, value ? value : "", N);
        pending[N] = '\0';
    }
    /// Writes the pending half (at most N characters).
    void setPending(const char* value) {
        std::strncpy(pending, value ? value : "", N);
        pending[N] = '\0';
    }
};
