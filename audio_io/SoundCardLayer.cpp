/*
 * Starts the overseer and the processing thread, ties one instance to the sound-card connection
 * and takes both threads down again. The application thread and the two threads meet in SCManager:
 * a caller writes a flag or the connection's state, signals the semaphore of the thread concerned
 * and, where it needs an answer, polls a field until a deadline. The order of calls is begin(),
 * finishStart(), attachInstance(), detachInstance(), stop(). begun_ and started_ record how far a
 * start has come and let a repeated start return early.
 */
#include "audio_io/SoundCardLayer.h"

#include "audio_io/InstanceIo.h"
#include "audio_io/OverseerThread.h"
#include "audio_io/PortAudioStream.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCInstance.h"
#include "audio_io/SCProcessingThread.h"
#include "audio_io/StreamAnnouncementListener.h"
#include "platform/AlignedAlloc.h"

#include <cstdio>
#include <new>
#include <thread>

SoundCardLayer::SoundCardLayer(SCManager& manager) : manager_(manager) {}

SoundCardLayer::~SoundCardLayer() { stop(); }

bool SoundCardLayer::start() { return begin() && finishStart(); }

bool SoundCardLayer::begin() {
    if (started_ || begun_) {
        return true;
    }
    // After an earlier stop() these flags are still true. They are reset before the overseer
    // starts, or a new thread would read the end of the previous run as its own.
    manager_.stopFlag = false;
    manager_.overseerEnded = false;
    manager_.processingEnded = false;
    manager_.firstDeviceIndex = 0;
    manager_.deviceCount = 0;
    createConnection();
    if (!manager_.overseerThread.start("OverseerThread", [this] { overseerThread(manager_); })) {
        return false;
    }
    begun_ = true;
    return true;
}

// Does its work only between begin() and the first success: before begin() it returns false, once
// started it returns true at once. That is why attachInstance() can call it unconditionally.
bool SoundCardLayer::finishStart() {
    if (started_ || !begun_) {
        return started_;
    }
    manager_.startedSemaphore.waitFor(std::chrono::seconds(10));
    if (!manager_.processingThread.start("SCProcessingThread",
                                         [this] { scProcessingThread(manager_); })) {
        // No processing thread for the overseer to wait for at its end.
        manager_.processingEnded = true;
        // The flag goes before the signal, so the overseer finds it set when it wakes. begun_ is
        // cleared only after the join, so a later begin() does not start the overseer while this
        // one still runs.
        manager_.stopFlag = true;
        manager_.overseerSemaphore.signal();
        manager_.overseerThread.join();
        begun_ = false;
        return false;
    }
    started_ = true;
    return true;
}

bool SoundCardLayer::createConnection() {
    if (!connection_) {
        if (void* memory = platform::alignedAlloc(sizeof(SCConnection))) {
            // Constructed in aligned memory, so stop() has to pair this with an explicit
            // destructor call and alignedFree(), not delete. The manager gets the pointer only
            // after the routes are built.
            connection_ = new (memory) SCConnection(manager_, 0);
            connection_->buildRoutes();
            manager_.connections[0] = connection_;
        }
    }
    return connection_ != nullptr;
}

bool SoundCardLayer::attachInstance(SCInstance& instance, Model* owner, bool chooseDefaults) {
    if (!connection_) {
        return false;
    }
    // The default devices come from the audio library, which the overseer
    // may still be starting.
    finishStart();
    InstanceIo& io = instance.io();
    io.manager = &manager_;
    io.connection = connection_;
    manager_.choosesDefaults = chooseDefaults;
    // While PortAudio is not ready there is no default to look up, and the instance keeps the
    // device choices it came with.
    if (chooseDefaults && manager_.portAudioReady) {
        io.chooseDefaultDevices(findDefaultPortAudioDevice(true),
                                findDefaultPortAudioDevice(false));
    }
    std::lock_guard<std::recursive_mutex> guard(manager_.connectionLock);
    connection_->owner = owner;
    connection_->instance = &instance;
    ++manager_.connectionCount;
    connection_->instanceReady = true;
    manager_.openingTick = 0; // before the processing thread can see the state
    connection_->state = SCConnection::Enabled;
    io.slowFadeIn = true;
    manager_.processingSemaphore.signal();
    return true;
}

// An openingTick of 0, as attachInstance() leaves it, means that no opening pass is known yet.
// With openingTick 42 the wait goes on while ticksEnded is 41 and ends at 42. The condition is
// tested before the deadline, so a limit of 0 still reports a pass that has already ended.
bool SoundCardLayer::waitForOpeningPass(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto passed = [this] {
        const std::uint64_t tick = manager_.openingTick.load();
        return tick != 0 && manager_.ticksEnded.load() >= tick;
    };
    while (!passed()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool SoundCardLayer::detachInstance(std::chrono::milliseconds timeout) {
    if (!connection_) {
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard<std::recursive_mutex> guard(manager_.connectionLock);
        if (manager_.connectionCount > 0) {
            --manager_.connectionCount;
        }
        const int state = connection_->state;
        // Already off: no thread has to act, so there is nothing to wait for.
        if (state == SCConnection::Constructed || state == SCConnection::Disabled) {
            return true;
        }
        connection_->state = state == SCConnection::Enabled ? SCConnection::DisableAcknowledged
                                                            : SCConnection::DisableRequested;
    }
    // Signalled and polled after the lock is released, so a thread that needs connectionLock to
    // move the state on is not blocked for the whole timeout.
    manager_.processingSemaphore.signal();
    manager_.overseerSemaphore.signal();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (connection_->state != SCConnection::Disabled) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void SoundCardLayer::stop() {
    if (begun_ && !started_) {
        // The overseer runs without a processing thread beside it.
        manager_.processingEnded = true;
        started_ = true;
    }
    if (started_) {
        if (!stopThreads()) {
            // A thread still inside the devices: they and the connection stay
            // for it (the process is ending), so nothing is freed under it.
            std::fprintf(stderr, "Sound cards: the sound-card threads did not end within 5 "
                                 "seconds: left running\n");
            StreamAnnouncementListener::instance().stop();
            return;
        }
        StreamAnnouncementListener::instance().stop();
    }
    manager_.deleteAllDevices();
    if (connection_) {
        manager_.connections[0] = nullptr;
        connection_->~SCConnection();
        platform::alignedFree(connection_);
        connection_ = nullptr;
    }
}

bool SoundCardLayer::stopThreads() {
    manager_.stopFlag = true;
    // Each thread ends within one of its waits (250 ms, 100 ms); 5 s is ample.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The processing thread goes first because the overseer waits for it at its own end. Both
    // loops share one deadline: if the first takes 4.8 s, 0.2 s remain for the second. The signal
    // is repeated every 5 ms, so the end does not hang on a single wake-up.
    while (!manager_.processingEnded && std::chrono::steady_clock::now() < deadline) {
        manager_.processingSemaphore.signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (!manager_.overseerEnded && std::chrono::steady_clock::now() < deadline) {
        manager_.overseerSemaphore.signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    started_ = false;
    begun_ = false;
    if (!manager_.processingEnded || !manager_.overseerEnded) {
        // Its calls into the library are bounded, so this is not expected;
        // the shut-down still does not wait on it for good.
        manager_.processingThread.detach();
        manager_.overseerThread.detach();
        return false;
    }
    manager_.processingThread.join();
    manager_.overseerThread.join();
    return true;
}

int SoundCardLayer::state() const { return connection_ ? connection_->state.load() : -1; }
