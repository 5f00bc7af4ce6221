#include "audio_io/OverseerThread.h"

#include "audio_io/BoundedCall.h"
#include "audio_io/PortAudioHost.h"
#include "audio_io/PortAudioStream.h"
#include "audio_io/SCAudioInterface.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCDeviceBase.h"
#include "audio_io/SCInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCPortAudioDevice.h"
#include "audio_io/SCStatusReport.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

/// The library's start probes every device of every host (seconds on a
/// machine with many cards); its end waits on a host's server at worst.
constexpr std::chrono::milliseconds kLibraryStartLimit{8000};
constexpr std::chrono::milliseconds kLibraryEndLimit{2000};

/// Pa_Initialize or Pa_Terminate through the host, bounded. False when the
/// call did not return in time or failed; `error` holds its result.
bool callLibrary(bool initialize, PaError& error) {
    PortAudioHost* host = &portAudioHost();
    auto result = std::make_shared<std::atomic<PaError>>(paTimedOut);
    const bool finished = runBounded(
        [host, initialize, result] {
            result->store(initialize ? host->initialize() : host->terminate());
        },
        initialize ? kLibraryStartLimit : kLibraryEndLimit);
    error = result->load();
    if (!finished) {
        portAudioHealth().unusable = true;
        std::fprintf(stderr, "PortAudio's %s did not return within %d ms: sound cards stay off\n",
                     initialize ? "start" : "end",
                     static_cast<int>((initialize ? kLibraryStartLimit : kLibraryEndLimit).count()));
    }
    return finished && error == paNoError;
}

void closeSequence(SCDeviceBase& d) {
    // A running device that ran out of time is lost (a forced reopen of a
    // device that is not running is not).
    if (d.timedOut && d.startState.current) {
        reportDeviceLost(*d.manager, d);
    }
    d.closeStream();
    d.deactivate();
    d.resetTransfer();
    clearText(d.statusText);
    if (!d.timedOut) {
        clearText(d.lastErrorText);
    }
    d.timedOut = false;
    d.backlogReopen = false;
    d.closeState.current = true;
    d.openState.current = false;
    d.startState.current = false;
    d.startState.pending = false;
    d.msWithoutData = 0;
    d.dataArrived = false;
    d.reopenAttempts = 0;
}

/// True when a route target of a connection still points at the device.
bool referenced(SCManager& m, SCDeviceBase* d) {
    for (int i = 0; i < SCManager::kMaxConnections; ++i) {
        SCConnection* c = m.connection(i);
        for (int slot = 0; c && slot < SCConnection::kRoutes; ++slot) {
            SCAudioInterface* route = c->route(slot);
            for (int t = 0; route && t < SCAudioInterface::kTargets; ++t) {
                if (route->getSubtarget(t).device.load() == d) {
                    return true;
                }
            }
        }
    }
    return false;
}

/// Pass A: watchdogs, then deletion of devices found closed and unused on two
/// passes in a row (destroyed once no caller is inside, SCManager::DeviceUse).
void watchdogPass(SCManager& m, int elapsedMs) {
    // Devices deleted on an earlier pass while a caller was inside.
    m.reclaimDevices();
    const int count = m.deviceCount.load();
    if (count == 0) {
        m.pendingDeletes = 0;
        return;
    }
    int found = 0;
    for (int slot = 0; slot < count; ++slot) {
        SCDeviceBase* d = m.devices[slot].load();
        if (!d) {
            continue;
        }
        d->watchdog(elapsedMs);
        // A closed device that nothing uses is deleted. (After the close its
        // watchdog no longer asks for a close, so only "closed" is tested; and a
        // device that a route target still points at is kept, even when the
        // stream's open dropped the target's channels.)
        if (d->closeState.current && d->isUnused() && !referenced(m, d)) {
            if (m.pendingDeletes >= 1) {
                m.deleteDevice(slot);
            } else {
                ++found;
            }
        }
    }
    m.pendingDeletes = found;
}

int elapsedSinceLastTick(SCManager& m) {
    // A steady clock, not the process's processor time: a busy process with
    // many threads must not time its devices out early.
    const std::int64_t now = m.clock.nowMillis();
    const std::int64_t elapsed = now - m.lastTickClock;
    m.lastTickClock = now;
    return static_cast<int>(std::clamp<std::int64_t>(elapsed, 0, 1000));
}

/// Routes whose device was left to the default, while none was found (no
/// sound card, no audio server yet), take the default as soon as one is
/// there: an audio server started after the program. Looked for every 2 s.
void chooseLateDefaults(SCManager& m, SCConnection& connection) {
    SCInstance* instance = connection.instance.load();
    const std::int64_t now = m.clock.nowMillis();
    if (!instance || !m.choosesDefaults || !m.portAudioReady || now - m.lastDefaultSearch < 2000) {
        return;
    }
    m.lastDefaultSearch = now;
    InstanceIo& io = instance->io();
    bool missing = false;
    for (int code = 0; code < 5; ++code) {
        missing = missing || (io.routeAvailable[code] && io.routeEnabled[code] &&
                              InstanceIo::notChosen(io.deviceSelection[code]));
    }
    if (missing) {
        io.chooseDefaultDevices(findDefaultPortAudioDevice(true), findDefaultPortAudioDevice(false));
    }
}

/// A hash of the devices the library offers: their count, and each one's
/// name, host interface and channel counts.
std::uint64_t deviceFingerprint(PortAudioHost& host) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    const int count = host.getDeviceCount();
    mix(static_cast<std::uint64_t>(count));
    for (int d = 0; d < count; ++d) {
        const PaDeviceInfo* info = host.getDeviceInfo(d);
        if (!info) {
            mix(0);
            continue;
        }
        for (const char* c = info->name ? info->name : ""; *c != '\0'; ++c) {
            mix(static_cast<unsigned char>(*c));
        }
        mix(static_cast<std::uint64_t>(info->hostApi));
        mix(static_cast<std::uint64_t>(info->maxInputChannels));
        mix(static_cast<std::uint64_t>(info->maxOutputChannels));
    }
    return h;
}

/// Looks over the devices every second, and a tick after the host told of
/// ports registered or unregistered once that has held still for a tick (a
/// client registers its ports one by one), and moves the device list
/// generation on when they changed (a JACK client with ports came or went):
/// the device choices list what is there without a restart, and a device the
/// settings name is taken within a few ticks of its ports appearing.
void watchDeviceList(SCManager& m) {
    const std::int64_t now = m.clock.nowMillis();
    if (!m.portAudioReady) {
        return;
    }
    const std::uint64_t changes = portAudioHost().deviceChanges();
    const bool settled = changes != m.scannedDeviceChanges && changes == m.previousDeviceChanges;
    m.previousDeviceChanges = changes;
    if (!settled && now - m.lastDeviceScan < 1000) {
        return;
    }
    m.lastDeviceScan = now;
    m.scannedDeviceChanges = changes;
    const std::uint64_t seen = deviceFingerprint(portAudioHost());
    if (seen != m.deviceFingerprint) {
        m.deviceFingerprint = seen;
        deviceListGeneration().fetch_add(1, std::memory_order_release);
    }
}

bool tickBody(SCManager& m) {
    watchDeviceList(m);
    SCConnection* connection = m.connection(0);
    if (connection && connection->state >= SCConnection::Enabled &&
        connection->state <= SCConnection::Running) {
        chooseLateDefaults(m, *connection);
    }
    if (connection) {
        if (connection->state == SCConnection::DisableAcknowledged) {
            connection->state = SCConnection::Closing;
            scConfigureRoutes(*connection);
            connection->reset(false, true);
            scConfigureRoutes(*connection);
            connection->releaseTargets();
            connection->releaseOutputBuffers();
        }
        const int state = connection->state;
        if (state >= SCConnection::Running && state <= SCConnection::Closing) {
            connection->releaseTargets();
            connection->attachTargets();
            connection->acknowledgeTargets();
        }
    }

    const int elapsed = elapsedSinceLastTick(m);
    watchdogPass(m, elapsed);

    const int count = m.deviceCount.load();
    for (int slot = 0; slot < count; ++slot) {
        SCDeviceBase* d = m.devices[slot].load();
        if (d && ((d->closeState.pending && d->openState.current) || d->timedOut)) {
            closeSequence(*d);
        }
    }

    // What went wrong is said before the reopens that follow in this tick, so
    // that no stale error line comes after the lines of a device opened again.
    if (connection && connection->state >= SCConnection::Enabled &&
        connection->state <= SCConnection::DisableRequested) {
        reportRouteErrors(m, *connection);
    }

    for (int slot = 0; slot < count; ++slot) {
        SCDeviceBase* d = m.devices[slot].load();
        if (!d) {
            continue;
        }
        if (!d->openState.current && d->openState.pending && !d->closeState.pending) {
            d->forceReopen = false;
            if (d->getUsedChannelCount() != 0 && d->isReopenDue()) {
                d->resetTransfer();
                d->timeoutMs = 20000;
                const bool opened = d->openStream();
                reportDeviceOpen(m, *d, opened);
                if (opened) {
                    d->closeState.reset(false);
                    d->openState.current = true;
                    d->startState.pending = true;
                    d->activate();
                    clearText(d->statusText);
                    d->msWithoutData = 0;
                    d->dataArrived = false;
                } else {
                    d->startState.reset(false);
                    d->closeState.current = true;
                    d->openState.current = false;
                    d->fetchErrorText();
                    d->closeStream();
                    d->resetTransfer();
                }
            }
        }
        d->applySettings();
    }

    for (int slot = 0; slot < count; ++slot) {
        SCDeviceBase* d = m.devices[slot].load();
        if (!d) {
            continue;
        }
        if (d->startState.pending && !d->startState.current) {
            d->timeoutMs = 5000;
            if (d->startStream()) {
                d->startState.current = true;
                d->reopenAttempts = 0;
                d->markRoutesForRestart();
                d->msWithoutData = 0;
                d->dataArrived = false;
            } else {
                // A stream whose start failed is closed, and the reopen
                // back-off tries again: left open, the next start would
                // report success for a stream that never ran.
                closeSequence(*d);
                d->fetchErrorText();
            }
        }
        if (d->startState.current) {
            d->reopenAttempts = 0;
        }
    }

    if (connection) {
        const int state = connection->state;
        if (state >= SCConnection::Running && state <= SCConnection::Closing) {
            connection->markTargetsServiced();
        }
        if (state == SCConnection::Closing) {
            scConfigureRoutes(*connection);
            connection->state = SCConnection::Disabled;
        }
    }
    return true;
}

} // namespace

void overseerStart(SCManager& m) {
    m.lastTickClock = m.clock.nowMillis();
    silenceAudioBackEnds();
    PaError error = paNoError;
    m.portAudioReady = !portAudioHealth().unusable && callLibrary(true, error);
    m.startedSemaphore.signal();
}

bool overseerTick(SCManager& m) {
    bool done = false;
    m.ticksBegun.fetch_add(1);
    try {
        done = tickBody(m);
    } catch (...) {
        recordFailure("OverseerThread");
        m.ticksEnded.fetch_add(1);
        return false;
    }
    m.ticksEnded.fetch_add(1);
    m.tickSemaphore.signal();
    return done;
}

void overseerFinish(SCManager& m) {
    try {
        std::lock_guard<std::recursive_mutex> guard(m.connectionLock);
        watchdogPass(m, elapsedSinceLastTick(m));
        // PortAudio frees every stream it still has at its end: close and delete
        // what is left first, so no device keeps a stream handle past it.
        const int count = m.deviceCount.load();
        for (int slot = 0; slot < count; ++slot) {
            if (SCDeviceBase* d = m.devices[slot].load()) {
                if (d->openState.current || d->startState.current) {
                    closeSequence(*d);
                }
            }
        }
        m.deleteAllDevices();
    } catch (...) {
        recordFailure("OverseerThread");
    }
    if (m.portAudioReady.exchange(false)) {
        // Never end a library that has a host whose server is gone, a stream
        // given up or a call stuck inside: its end trips an assertion in the
        // JACK host, or closes the given-up stream and waits on it for good.
        // The process is ending; the system takes back what the library holds.
        PortAudioHealth& health = portAudioHealth();
        if (health.abandonedStreams.load() > 0 || health.unusable ||
            overrunCallsInProgress() > 0 || !portAudioHost().audioServerRunning()) {
            reportLine(m, "Sound cards: PortAudio left without its end (a host of it lost its "
                          "audio server)");
        } else {
            PaError error = paNoError;
            callLibrary(false, error);
        }
    }
    m.overseerEnded = true;
}

void overseerThread(SCManager& m) {
    overseerStart(m);
    while (!m.stopFlag) {
        m.overseerSemaphore.waitFor(std::chrono::milliseconds(100));
        if (m.stopFlag) {
            break;
        }
        overseerTick(m);
    }
    // The processing thread may still be in its last pass over the devices:
    // they are closed and deleted only once it has ended. (The stop of the
    // layer joins the processing thread as well, so this adds no wait of its
    // own to it.)
    while (!m.processingEnded) {
        m.processingSemaphore.signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    overseerFinish(m);
}
