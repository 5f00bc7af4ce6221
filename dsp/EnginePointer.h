#pragma once
// The pointer to a block's engine that is built on the settings side when a
// record first asks for it and then read by the audio and display threads.

#include <atomic>
#include <cstddef>
#include <memory>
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

/// An engine the owner may build on the settings side while other threads
/// read it (EnginePointer), owned and deleted with the owner or at reset.
/// Reads as a unique_ptr does; reset only once no other thread reads it.
template <class T> class OwnedEngine {
public:
    OwnedEngine() = default;
    OwnedEngine(const OwnedEngine&) = delete;
    OwnedEngine& operator=(const OwnedEngine&) = delete;
    ~OwnedEngine() { reset(); }
    /// Takes `engine` over in place of the one held (which is deleted).
    template <class U> OwnedEngine& operator=(std::unique_ptr<U> engine) {
        reset(engine.release());
        return *this;
    }
    T* get() const noexcept { return engine_; }
    explicit operator bool() const noexcept { return get() != nullptr; }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    /// Holds `engine` (may be null) and deletes the one it held.
    void reset(T* engine = nullptr) {
        T* old = engine_;
        engine_ = engine;
        delete old;
    }
    friend bool operator==(const OwnedEngine& e, std::nullptr_t) noexcept { return !e; }
    /// EnginePointer::build: the engine, built from `args` when missing.
    template <class... Args> T* build(Args&&... args) {
        return engine_.build(std::forward<Args>(args)...);
    }

private:
    EnginePointer<T> engine_;
};
