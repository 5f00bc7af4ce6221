#pragma once
// A plain-looking field that two threads of the sound-card layer share.
//
// The overseer, the processing thread and the device callbacks hand flags,
// counters and settings to each other without a lock; the readers tolerate a
// value that is one update old. Held in an atomic, every read and write is a
// single access, and the handshake steps that hand a target or a device from
// one thread to the other order what was written before them.

#include <atomic>
#include <type_traits>

template <typename T> class SharedField {
public:
    SharedField() = default;
    SharedField(const T& value) : value_(value) {}
    SharedField(const SharedField& other) : value_(other.load()) {}
    SharedField& operator=(const SharedField& other) {
        store(other.load());
        return *this;
    }
    SharedField& operator=(const T& value) {
        store(value);
        return *this;
    }

    operator T() const { return load(); }
    /// For a shared pointer: the object it points to now.
    T operator->() const
        requires std::is_pointer_v<T>
    {
        return load();
    }
    T load() const { return value_.load(); }
    void store(const T& value) { value_.store(value); }
    T exchange(const T& value) { return value_.exchange(value); }

    SharedField& operator++() {
        if constexpr (std::is_integral_v<T>) {
            ++value_;
        } else {
            store(load() + 1);
        }
        return *this;
    }
    SharedField& operator--() {
        if constexpr (std::is_integral_v<T>) {
            --value_;
        } else {
            store(load() - 1);
        }
        return *this;
    }
    SharedField& operator+=(const T& delta) {
        store(load() + delta);
        return *this;
    }
    SharedField& operator-=(const T& delta) {
        store(load() - delta);
        return *this;
    }

private:
    std::atomic<T> value_{};
};
