#pragma once
// The sound-card layer as the application thread starts, supervises and stops it.
//
// The application thread owns the order of start-up and shut-down; the layer
// owns its threads (the overseer and the sound-card processing thread), its
// devices, routes and connection. `PortAudioSoundCards` wraps the real layer;
// `NoSoundCards` stands in for a run without it (tests).
//
// Threads: application thread only, except connectionState() (any thread).

#include <chrono>
#include <mutex>

class Model;
class SCConnection;
class SCInstance;

/// Connection states of an instance's sound-card connection.
enum ConnectionState : int {
    kConnectionNone = 0,
    kConnectionEnabled = 1,
    kConnectionRunning = 2,
    kConnectionDisableRequested = 3,
    kConnectionDisableAcknowledged = 4,
    kConnectionClosing = 5,
    kConnectionDisabled = 6,
};

/// The sound-card layer seen from the application thread.
class SoundCardAccess {
public:
    virtual ~SoundCardAccess() = default;

    /// Sets up the layer with the connection of instance 0 and its six routes
    /// and starts the overseer, which initialises the audio library while the
    /// caller goes on. False when the layer could not start; the program then
    /// runs without sound cards.
    virtual bool start() = 0;
    /// Waits (bounded) until the overseer has initialised the audio library,
    /// then starts the sound-card processing thread: what lists or opens
    /// devices comes after it (attachInstance() waits itself). Idempotent;
    /// false when the layer could not start.
    virtual bool waitUntilStarted() { return true; }
    /// The connection lock (recursive), held from the instance's creation to
    /// the end of the warm-up.
    virtual std::recursive_mutex& connectionLock() = 0;
    /// The connection of instance 0 (null without one).
    virtual SCConnection* connection() = 0;
    /// Connects the instance's sound-card side (null: an instance without
    /// one), counts one more instance and enables the connection (state 1).
    virtual bool attachInstance(SCInstance* instance, Model* owner) = 0;
    /// Waits, at most `limit`, until the layer has tried to open the attached
    /// instance's devices (its JACK ports are there when they opened).
    virtual void waitForDevicesTried(std::chrono::milliseconds /*limit*/) {}
    /// Counts one instance less and disables the connection (state 4 from 1,
    /// else 3), then waits at most `timeout` for the overseer to report it
    /// disabled (state 6); true when it did.
    virtual bool detachInstance(std::chrono::milliseconds timeout) = 0;
    /// Number of instances the layer serves.
    virtual int instanceCount() const = 0;
    /// The connection's state, 0 without a connection.
    virtual int connectionState() const = 0;
    /// Index of the instance the connection serves.
    virtual int connectionInstanceIndex() const { return 0; }
    /// Ends both sound-card threads (each wait bounded), deletes the devices,
    /// the routes and the connection.
    virtual void stop() = 0;
    /// Stops the stream-announcement listener.
    virtual void stopStreamAnnouncementListener() {}
};
