#pragma once
// What the application thread calls to run the sound-card layer.
//
//   SoundCardLayer layer;                  // uses SCManager::instance()
//   layer.start();                         // overseer (initialises PortAudio), then
//                                          // the processing thread
//   layer.attachInstance(instance, model); // builds the six routes, state 1
//   ...                                    // audio runs
//   layer.detachInstance(5s);              // state 3/4 ... 6 ("Disabled")
//   layer.stop();                          // both threads end, PortAudio terminated
//
// All calls come from the application thread (or a test). Nothing here is for
// the audio threads. One layer per manager.

#include "audio_io/SCManager.h"

#include <chrono>

class Model;
class SCConnection;
class SCInstance;

class SoundCardLayer {
public:
    explicit SoundCardLayer(SCManager& manager = SCManager::instance());
    ~SoundCardLayer();
    SoundCardLayer(const SoundCardLayer&) = delete;
    SoundCardLayer& operator=(const SoundCardLayer&) = delete;

    /// Creates the connection of instance 0 with its six routes (start() does
    /// this; tests that drive the threads' steps themselves call it alone).
    bool createConnection();

    /// Creates the connection of instance 0, starts the overseer, waits (at
    /// most 10 s) until it has initialised PortAudio, then starts the
    /// processing thread. False when a thread could not be started.
    bool start();

    /// start() in two halves, so that the caller builds its instance while
    /// the overseer initialises PortAudio: begin() creates the connection and
    /// starts the overseer; finishStart() waits for it (at most 10 s) and
    /// starts the processing thread, and is idempotent. attachInstance()
    /// finishes a begun start itself. False when a thread could not be started.
    bool begin();
    bool finishStart();

    /// Connects `instance` (its routes, InstanceIo links and, with
    /// `chooseDefaults`, the default device for every device choice not made
    /// yet) and enables the connection (state 1). `owner` is the Model that
    /// owns the instance's parameters (may be null in tests).
    bool attachInstance(SCInstance& instance, Model* owner, bool chooseDefaults = true);

    /// Waits, at most `limit`, until the overseer has ended the pass that
    /// opens the devices of the attached connection (whether they opened or
    /// not). False when it had not by then.
    bool waitForOpeningPass(std::chrono::milliseconds limit);

    /// Disables the connection (state 4 from 1, else 3) and waits in steps of
    /// 10 ms until the overseer reports state 6, at most `timeout`. True when
    /// state 6 was reached.
    bool detachInstance(std::chrono::milliseconds timeout);

    /// Ends both threads (signals them until they report their end, each wait
    /// bounded), terminates PortAudio, deletes every device and stops the
    /// stream-announcement listener. Idempotent.
    void stop();

    /// The connection's state (0-6), -1 without connection.
    int state() const;
    SCConnection* connection() const { return connection_; }
    SCManager& manager() { return manager_; }

private:
    /// False when a thread did not end in time: it is left running, detached.
    bool stopThreads();

    SCManager& manager_;
    SCConnection* connection_ = nullptr;
    bool begun_ = false;
    bool started_ = false;
};
