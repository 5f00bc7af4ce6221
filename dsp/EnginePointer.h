#pragma once
// The pointer to a block's engine that is built on the settings side when a
// record first asks for it and then read by the audio and display threads.

#include <atomic>
#include <utility>

/// An engine's pointer: set on the settings side once the engine is built
/// whole (release), read on the audio and display threads (acquire), so an
/// engine is seen only whole or not at all. Reads as the engine pointer. The
/// owner deletes the engine.
template <class T> class EnginePointer {
public:
    EnginePointer() = default;
    EnginePointer(const EnginePointer&) = delete;
    EnginePointer& operator=(const EnginePointer&) = delete;
    EnginePointer& operator=(T* engine) noexcept {
        engine_.store(engine, std::memory_order_release);
        return *this;
    }
    operator T*() const noexcept { return engine_.load(std::memory_order_acquire); }
    T* operator->() const noexcept { return *this; }
    T& operator*() const noexcept { return *static_cast<T*>(*this); }

    /// Builds the engine from `args` when there is none yet; the engine, or
    /// null when it could not be allocated. The settings side only (one
    /// thread at a time).
    template <class... Args> T* build(Args&&... args) {
        if (T* engine = *this)
            return engine;
        // The blocks' engines allocate through AlignedNew: null on failure.
        T* engine = new T(std::forward<Args>(args)...);
        *this = engine;
        return engine;
    }

private:
    std::atomic<T*> engine_{nullptr};
};
