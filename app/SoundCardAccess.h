#pragma once
// The sound-card layer as the application thread starts, supervises and stops it.
//
// The application thread owns the order of start-up and shut-down; the layer
// owns its threads (the overseer and the sound-card processing thread), its
// devices, routes and connection. This interface holds the steps the
// application thread takes on the layer. An implementation wraps the real
// layer; `NoSoundCards` stands in for a build or a run without it.
//
// Threads: application thread only, except connectionState() (any thread).

#include <mutex>

class InstanceRing;
class Lumivox;
class SCConnection;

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

    // --- Start-up ----------------------------------------------------------------
    /// Sets up the process-wide layer and starts the overseer; returns once
    /// the overseer has initialised the audio library (with a time-out of its
    /// own), then starts the sound-card processing thread. False when the
    /// layer could not start; the program then runs without sound cards.
    virtual bool start() = 0;
    /// The connection lock (recursive), held from the instance's creation to
    /// the end of the warm-up and again at shut-down.
    virtual std::recursive_mutex& connectionLock() = 0;
    /// Creates the connection when it does not exist, counts one more instance,
    /// clears its state and creates its six routes, pointing back to `app`,
    /// whose instance ring the processing thread fills. Connection lock held.
    virtual SCConnection* attachInstance(Lumivox& app, InstanceRing& ring) = 0;
    /// Points the connection at the instance's live output settings (warm-up).
    virtual void setOutputSettings(const void* liveOutputSettings) = 0;
    /// Gives both sound-card threads the instance's live settings (the pointer,
    /// then its valid flag); null clears both valid flags first.
    virtual void publishLiveSettings(const void* liveSettings) = 0;

    // --- Supervision and shut-down ----------------------------------------------------
    /// Number of instances the layer serves.
    virtual int instanceCount() const = 0;
    /// Counts one instance less. Connection lock held.
    virtual void detachInstance() = 0;
    virtual int connectionState() const = 0;
    virtual void setConnectionState(int state) = 0;
    /// Index of the instance the connection serves.
    virtual int connectionInstanceIndex() const = 0;

    // --- After the supervision loop ------------------------------------------------------
    /// Sets the layer's stop flag.
    virtual void requestStop() = 0;
    virtual void signalProcessingThread() = 0;
    virtual bool processingThreadEnded() const = 0;
    virtual void signalOverseer() = 0;
    virtual bool overseerEnded() const = 0;
    /// Deletes every device, frees the output routes' sample buffers, deletes
    /// the routes and the connection, joins the overseer and destroys the
    /// layer's remaining semaphores and mutexes.
    virtual void release() = 0;
    /// Stops the stream-announcement listener.
    virtual void stopStreamAnnouncementListener() = 0;
};
