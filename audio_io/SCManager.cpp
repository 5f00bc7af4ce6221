#include "audio_io/SCManager.h"

#include "audio_io/InstanceIo.h"
#include "audio_io/PortAudioHost.h"
#include "audio_io/SCCombiner.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCInstance.h"
#include "audio_io/PortAudioStream.h"
#include "audio_io/SCPortAudioDevice.h"
#include "audio_io/SCSplitter.h"
#include "audio_io/SCStatusReport.h"
#include "audio_io/SCText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

SCManager::SCManager(const platform::Clock& clock) : clock(clock) {}

SCManager::~SCManager() { deleteAllDevices(); }

SCManager& SCManager::instance() {
    static SCManager manager;
    // The program's own manager tells the operator about its devices.
    static const bool reporting = (manager.statusStream = stderr, true);
    (void)reporting;
    return manager;
}

SCManager::DeviceUse::DeviceUse(SCManager* manager) : manager_(manager) {
    while (manager_) {
        side_ = manager_->retireEpoch_.load() & 1u;
        if (afterEpochRead) {
            afterEpochRead(manager_);
        }
        manager_->callers_[side_].fetch_add(1);
        // Counted on the side that is still the current one: any device taken
        // out after this point is waited for.
        if ((manager_->retireEpoch_.load() & 1u) == side_) {
            return;
        }
        manager_->callers_[side_].fetch_sub(1);
    }
}

SCManager::DeviceUse::~DeviceUse() {
    if (manager_) {
        manager_->callers_[side_].fetch_sub(1);
    }
}

void SCManager::deleteDevice(int slot) {
    std::lock_guard<std::recursive_timed_mutex> guard(deviceLock);
    if (SCDeviceBase* device = devices[slot].exchange(nullptr)) {
        retired_.push_back(device);
    }
    int count = deviceCount.load();
    while (count > 0 && !devices[count - 1].load()) {
        --count;
    }
    deviceCount = count;
    reclaimDevices();
}

bool SCManager::reclaimDevices() {
    std::lock_guard<std::recursive_timed_mutex> guard(deviceLock);
    for (int step = 0; step < 2; ++step) {
        if (!draining_.empty()) {
            // The side callers entered on before the epoch last moved on.
            const unsigned old = (retireEpoch_.load() - 1u) & 1u;
            if (callers_[old].load() != 0) {
                return false;
            }
            for (SCDeviceBase* device : draining_) {
                delete device;
            }
            draining_.clear();
        }
        if (retired_.empty()) {
            break;
        }
        // Every reference to these devices is gone from the tables: a caller
        // entering from now on cannot reach them, one inside may have.
        draining_.swap(retired_);
        retireEpoch_.fetch_add(1);
    }
    return draining_.empty() && retired_.empty();
}

int SCManager::retiredDeviceCount() {
    std::lock_guard<std::recursive_timed_mutex> guard(deviceLock);
    return static_cast<int>(draining_.size() + retired_.size());
}

void SCManager::deleteAllDevices() {
    std::lock_guard<std::recursive_timed_mutex> guard(deviceLock);
    for (auto& slot : devices) {
        delete slot.exchange(nullptr);
    }
    for (SCDeviceBase* device : draining_) {
        delete device;
    }
    for (SCDeviceBase* device : retired_) {
        delete device;
    }
    draining_.clear();
    retired_.clear();
    deviceCount = 0;
}

int scFindOrCreateDevice(SCManager& manager, bool create, int kind, int deviceIndex,
                         int selectionA, int selectionB, int bufferMode, int bufferFrames,
                         std::uint32_t interfaceAddress, int addressScheme, int secondOctet,
                         int streamNumber, int rateFactor, float bufferTime, int portSet) {
    std::lock_guard<std::recursive_timed_mutex> guard(manager.deviceLock);
    const int count = manager.deviceCount.load();
    int slot = count;
    for (int i = manager.firstDeviceIndex; i < count; ++i) {
        if (!manager.devices[i].load()) {
            slot = i;
            break;
        }
    }
    if (kind == SC_DEVICE_PORTAUDIO) {
        const int settings[5] = {deviceIndex, selectionA, selectionB, bufferMode, bufferFrames};
        for (int i = 0; i < count; ++i) {
            SCDeviceBase* d = manager.devices[i].load();
            SCPortAudioDevice* pa = d ? d->asPortAudioDevice() : nullptr;
            if (pa && pa->matchesStreamSettings(settings) && pa->portSet == portSet) {
                return i;
            }
        }
        if (slot > SCManager::kMaxDevices - 1 || !create) {
            return -1;
        }
        auto* device = new SCPortAudioDevice(&manager);
        device->portSet = portSet;
        device->createStream(deviceIndex, selectionA, selectionB, bufferMode, bufferFrames);
        manager.devices[slot] = device;
        if (slot == count) {
            manager.deviceCount = count + 1;
        }
        return slot;
    }
    if (kind == SC_DEVICE_LIVEWIRE) {
        return scFindOrCreateNetworkDevice(manager, create, slot, interfaceAddress, addressScheme,
                                           secondOctet, streamNumber, rateFactor, bufferTime);
    }
    return -1;
}

bool SCConnection::RouteSelection::operator==(const RouteSelection& o) const {
    return kind == o.kind && selection == o.selection && enabled == o.enabled &&
           inUse == o.inUse && channels[0] == o.channels[0] && channels[1] == o.channels[1] &&
           rate == o.rate && !(latency < o.latency || latency > o.latency) &&
           bufferMode == o.bufferMode && bufferFrames == o.bufferFrames &&
           interfaceAddress == o.interfaceAddress && addressScheme == o.addressScheme &&
           secondOctet == o.secondOctet && streamNumber == o.streamNumber &&
           rateFactor == o.rateFactor && portSet == o.portSet && !(bufferTime < o.bufferTime || bufferTime > o.bufferTime) &&
           std::strncmp(streamName, o.streamName, sizeof(streamName)) == 0;
}

namespace {

bool isStateClosing(int state) {
    return state == SCConnection::DisableRequested || state == SCConnection::Closing;
}

/// Takes the route settings of I/O code `code` from the instance.
SCConnection::RouteSelection readSelection(InstanceIo& io, int code) {
    SCConnection::RouteSelection s;
    s.selection = io.deviceSelection[code];
    s.kind = InstanceIo::kindOfSelection(s.selection);
    if (code == 5) {
        s.kind = io.deviceKind[code];
    }
    s.enabled = io.routeAvailable[code] && io.routeEnabled[code];
    s.rate = io.routeRate[code];
    s.inUse = s.enabled && (code != 0 || s.kind == SC_DEVICE_KIND1 || s.rate >= 120000);
    const bool alt = io.useAltChannelPairs;
    s.channels[0] = alt ? io.altChannelPairs[code][0] : io.channelPairs[code][0];
    s.channels[1] = alt ? io.altChannelPairs[code][1] : io.channelPairs[code][1];
    s.latency = io.routeLatency[code];
    s.bufferMode = io.bufferMode[code];
    s.bufferFrames = io.bufferFrames[code];
    s.interfaceAddress = io.interfaceAddress[code];
    s.addressScheme = io.addressScheme[code];
    s.secondOctet = io.secondOctet[code];
    s.streamNumber = io.streamNumber[code];
    s.rateFactor = io.rateFactor[code];
    s.bufferTime = io.bufferTime[code];
    std::memcpy(s.streamName, io.streamName[code], sizeof(s.streamName));
    s.streamName[sizeof(s.streamName) - 1] = '\0';
    // On a host that sums the streams of several ports into one device port,
    // the low-latency output plays through ports of its own: beside the
    // normal output on the same channels, and never taking that output's.
    s.portSet = code == 1 && s.kind == SC_DEVICE_PORTAUDIO &&
                        portAudioHost().servesPortSets(s.selection)
                    ? 1
                    : 0;
    return s;
}

/// A LiveWire+ stream: it runs at 48 kHz whatever the processing asks.
bool livewireStream(const SCConnection::RouteSelection& s) {
    return s.kind == SC_DEVICE_LIVEWIRE && s.addressScheme == 1;
}

/// The rate a route's device runs at whatever the processing asks (a JACK
/// client's server rate, a LiveWire+ stream's 48 kHz), else 0; `server`
/// tells whether it is a JACK server's.
int fixedRateOf(const SCConnection::RouteSelection& s, bool& server) {
    server = s.kind == SC_DEVICE_PORTAUDIO;
    if (!s.enabled || s.rate <= 0) {
        return 0;
    }
    if (server && s.selection >= 0) {
        return std::max(audioServerRate(s.selection), 0);
    }
    return livewireStream(s) ? 48000 : 0;
}

/// The fixed rate the processing must follow, from the routes other than the
/// multiplex's (a JACK server's rate wins: its clients have no other), else
/// 0; `asked` is the rate that route asks for (the processing's rate when the
/// route rates were last handed out).
int processingFixedRate(SCConnection& connection, InstanceIo& io, int& asked) {
    int rate = 0;
    bool serverFixed = false;
    for (int code = 1; code < InstanceIo::kCodes; ++code) {
        if (!connection.records[InstanceIo::codeToSlot[code]].route) {
            continue;
        }
        bool server = false;
        const SCConnection::RouteSelection s = readSelection(io, code);
        const int fixed = fixedRateOf(s, server);
        if (fixed > 0 && (server || !serverFixed)) {
            rate = fixed;
            asked = s.rate;
            serverFixed = serverFixed || server;
        }
    }
    return rate;
}

/// A route on a device of a fixed rate opens at that rate whatever the
/// processing asks, and the processing then takes it (see scConfigureRoutes).
/// The FM multiplex route carries the multiplex at the multiplex's own rate,
/// so on a server at another rate it stays closed; until the processing runs
/// at the fixed rate and has handed out the route rates for it (`rateMoves`
/// until then), the multiplex's rate is not yet its own, and the route waits
/// without a word. Each case is said once per change of the two rates, per
/// direction. Returns the server's rate when it keeps the FM multiplex route
/// closed, else 0.
int fitToFixedRate(SCConnection& connection, SCConnection::RouteSelection& s, int code,
                   bool rateMoves) {
    bool server = false;
    const int fixed = fixedRateOf(s, server);
    if (fixed <= 0 || fixed == s.rate) {
        return 0;
    }
    const bool multiplex = code == 0;
    if (multiplex) {
        s.inUse = false;
        if (rateMoves) {
            return 0;
        }
    }
    const int side = multiplex ? 2 : (InstanceIo::codeToSlot[code] < 2 ? 0 : 1);
    SCConnection::RateReport& said = connection.rateReports[side];
    if (said.asked != s.rate || said.server != fixed) {
        said.asked = s.rate;
        said.server = fixed;
        if (multiplex) {
            reportLine(connection.manager,
                       "FM multiplex output asked for %d Hz; the JACK server runs at %d Hz: "
                       "not opened (the multiplex %s)",
                       s.rate, fixed,
                       fixed < 120000 ? "needs at least 120000 Hz" : "runs at its own rate");
        } else if (server) {
            reportLine(connection.manager,
                       "Sound card %s asked for %d Hz; the JACK server runs at %d Hz: opened "
                       "at %d Hz",
                       side == 0 ? "input" : "output", s.rate, fixed, fixed);
        } else {
            reportLine(connection.manager,
                       "Network input asked for %d Hz; a LiveWire+ stream runs at %d Hz: "
                       "opened at %d Hz",
                       s.rate, fixed, fixed);
        }
    }
    if (multiplex) {
        return fixed;
    }
    s.rate = fixed;
    return 0;
}

/// Finds or creates the device a selection names; -1 when it names none.
/// Whether the route settings `s` of I/O code `code` are those in force: the
/// instance's applied copies name the same device, kind, rate and latency (a
/// fresh or reset instance's copies name none, so its routes are configured
/// again whatever the connection applied before), and the connection's copy
/// of the rest agrees.
bool inForce(const SCConnection& connection, const InstanceIo& io, int code,
             const SCConnection::RouteSelection& s) {
    return connection.appliedValid[code] && connection.applied[code] == s &&
           io.appliedSelection[code].load() == s.selection &&
           io.appliedKind[code].load() == s.kind && io.appliedRate[code].load() == s.rate &&
           !(io.appliedLatency[code].load() < s.latency ||
             io.appliedLatency[code].load() > s.latency);
}

int deviceForSelection(SCManager& manager, const SCConnection::RouteSelection& s, bool create) {
    if (s.kind == SC_DEVICE_LIVEWIRE) {
        return scFindOrCreateDevice(manager, create, s.kind, -1, -1, -1, 0, 0,
                                    s.interfaceAddress, s.addressScheme, s.secondOctet,
                                    s.streamNumber, s.rateFactor, s.bufferTime);
    }
    return scFindOrCreateDevice(manager, create, s.kind, s.selection, s.channels[0],
                                s.channels[1], s.bufferMode, s.bufferFrames, 0, 0, 0, 0, 0,
                                0.0f, s.portSet);
}

} // namespace

void scConfigureRoutes(SCConnection& connection) {
    SCManager& manager = connection.manager;
    const int state = connection.state.load();
    SCInstance* instance = connection.instance.load();
    bool restartFlag = false;
    bool goToPendingChanges = false;

    bool allReady = true;
    for (auto& record : connection.records) {
        if (record.route) {
            allReady = record.route->markTargetsReadyToCommit() && allReady;
        }
    }
    if (!allReady) {
        for (auto& record : connection.records) {
            if (record.route) {
                record.route->commitTargets();
                record.enabled.current = record.route->getSubtarget(0).enabled.current;
            }
        }
        goToPendingChanges = isStateClosing(state);
    } else if (isStateClosing(state)) {
        goToPendingChanges = true;
    } else if (instance && !instance->ioState().ioFrozen) {
        InstanceIo& io = instance->io();
        SCInstanceState& ioState = instance->ioState();
        bool changed = false;

        if (io.reopenRequested.exchange(false)) {
            const float backlog = io.backlogSeconds.exchange(0.0f);
            // Passes go on asking until the close: one reopen is counted.
            bool counted = false;
            for (auto& record : connection.records) {
                for (int t = 0; record.route && t < SCAudioInterface::kTargets; ++t) {
                    if (SCDeviceBase* d = record.route->getSubtarget(t).device.load()) {
                        d->timedOut = true;
                        if (backlog > 0.0f && !d->backlogReopen) {
                            // The audio arrives: the processing takes it more
                            // slowly than real time (or stalled).
                            if (!counted) {
                                io.backlogReopens.fetch_add(1);
                                counted = true;
                            }
                            // The text before the flag: the overseer reads the
                            // text once it sees the flag.
                            std::snprintf(d->backlogText, sizeof(d->backlogText),
                                          "input behind: %.2f s of audio waiting for the "
                                          "processing, which takes it more slowly than it "
                                          "arrives (reopen %d)",
                                          backlog, static_cast<int>(io.backlogReopens.load()));
                            d->backlogReopen = true;
                        } else if (d->showsStatus()) {
                            copyText(d->lastErrorText, sizeof(d->lastErrorText), d->statusText);
                        }
                    }
                }
            }
        }
        if (ioState.routeValues[0] != ioState.appliedRouteValues[0] ||
            ioState.routeValues[1] != ioState.appliedRouteValues[1]) {
            ioState.appliedRouteValues[0] = ioState.routeValues[0];
            ioState.appliedRouteValues[1] = ioState.routeValues[1];
            if (ioState.appliedRouteValues[0] >= 0) {
                connection.routeTrackerA.pending = ioState.appliedRouteValues[0];
                connection.routeTrackerB.pending = ioState.appliedRouteValues[1];
            }
            changed = true;
        }
        bool optionsChanged = false;
        if (ioState.deviceOptionsSerial != ioState.appliedDeviceOptionsSerial) {
            ioState.appliedDeviceOptionsSerial = ioState.deviceOptionsSerial;
            ioState.appliedDeviceOptions = ioState.deviceOptions;
            optionsChanged = true;
        }
        // The low-latency output runs unless the main input is of kind 5.
        io.routeEnabled[1] = io.deviceSelection[2] != InstanceIo::kSelectKind5;

        int asked = 0;
        const int fixedRate = processingFixedRate(connection, io, asked);
        const bool rateMoves = fixedRate > 0 && asked != fixedRate;
        for (int code = 0; code < InstanceIo::kCodes; ++code) {
            const int slot = InstanceIo::codeToSlot[code];
            SCConnection::RouteRecord& record = connection.records[slot];
            if (!record.route) {
                continue;
            }
            SCConnection::RouteSelection s = readSelection(io, code);
            if (code == 2) { // the main input
                const bool livewire = s.enabled && livewireStream(s);
                if (io.livewireMainInput.load() != livewire) {
                    io.livewireMainInput.store(livewire);
                }
            }
            const int refused = fitToFixedRate(connection, s, code, rateMoves);
            if (code == 0 && io.multiplexRefusedRate.load() != refused) {
                io.multiplexRefusedRate.store(refused);
            }
            if (inForce(connection, io, code, s) && !optionsChanged) {
                continue;
            }
            if (!changed) {
                io.reconfiguring = true;
            }
            changed = true;
            record.ready = false;
            record.status = false;
            connection.applied[code] = s;
            connection.appliedValid[code] = true;
            io.appliedKind[code] = s.kind;
            io.appliedSelection[code] = s.selection;
            io.appliedRate[code] = s.rate;
            io.appliedLatency[code] = s.latency;

            SubtargetBase& t = record.route->getSubtarget(0);
            t.deviceType.pending = static_cast<SCDeviceType>(s.kind);
            t.enabled.pending = s.inUse;
            t.sampleRate.pending = s.rate;
            if (!s.inUse) {
                t.deviceIndex.pending = -1;
            } else if (s.selection == -9999) {
                t.deviceIndex.pending = -9999;
            } else {
                t.deviceIndex.pending = deviceForSelection(manager, s, true);
            }
            const bool input = slot < 2;
            int left = s.channels[0];
            int right = s.channels[1];
            if (!s.inUse && code != 2) {
                left = right = -1;
            }
            // A sound card's input reads the channels its route names; the
            // other device kinds carry one stereo pair on channels 0 and 1.
            if (input && s.enabled && s.kind != SC_DEVICE_KIND1 && s.kind != SC_DEVICE_PORTAUDIO &&
                !(s.selection >= -99999 && s.selection <= -1)) {
                left = 0;
                right = 1;
            }
            t.leftChannel.pending = left;
            t.rightChannel.pending = right;
            if (SCSplitter* out = record.route->asSplitter()) {
                out->target(0).latency.pending = s.latency;
            }
            if (s.enabled && s.selection != -9999) {
                const int found = deviceForSelection(manager, s, false);
                if (found >= 0) {
                    if (SCDeviceBase* d = manager.devices[found].load()) {
                        d->deviceOptions = ioState.appliedDeviceOptions;
                        d->optionsChanged = true;
                    }
                }
            }
        }
        if (changed) {
            instance->ioChanged();
            io.reconfiguring = false;
            io.ioChanged = true;
            restartFlag = connection.routeTrackerA.changed() || connection.routeTrackerB.changed();
            connection.routeTrackerA.commit();
            connection.routeTrackerB.commit();
            goToPendingChanges = true;
        }
        // The processing runs at the rate its devices opened at: blocks from
        // then on carry that rate, and the block configuration hands it back
        // to the routes, which then ask for it themselves.
        if (fixedRate > 0 && ioState.processingRate.load() != fixedRate) {
            ioState.processingRate.store(fixedRate);
        }
    }

    if (goToPendingChanges) {
        for (auto& record : connection.records) {
            if (record.route && record.route->hasPendingChanges(restartFlag)) {
                record.status = false;
            }
        }
    }

    if (!isStateClosing(state) && instance) {
        SCInstanceState& ioState = instance->ioState();
        SCCombiner* main = connection.combiner(0);
        SCCombiner* second = connection.combiner(1);
        if (main && second) {
            const bool used = ioState.secondInputUsed;
            const bool backup = used && ioState.secondInputAsBackup;
            const bool mixed = used && ioState.secondInputMixed && !backup;
            for (int t = 0; t < SCAudioInterface::kTargets; ++t) {
                if (!mixed && main->target(t).linkedRoute == second) {
                    main->target(t).linkedRoute = nullptr;
                }
            }
            if (mixed) {
                bool present = false;
                for (int t = 0; t < SCAudioInterface::kTargets; ++t) {
                    present = present || main->target(t).linkedRoute == second;
                }
                for (int t = 0; t < SCAudioInterface::kTargets && !present; ++t) {
                    if (!main->target(t).linkedRoute) {
                        main->target(t).linkedRoute = second;
                        present = true;
                    }
                }
            }
            main->backupRoute = backup ? second : nullptr;
            connection.mixFlag = mixed;
            connection.backupFlag = backup;
            main->silenceThreshold = ioState.silenceLevel * 32768.0f;
            main->silenceDelay = ioState.silenceDelay;
            main->backupFadeInTime = SCInstanceState::kBackupFadeIn;
            main->backupFadeOutTime = SCInstanceState::kBackupFadeOut;
        }
    }

    // A route whose first target is not valid is checked on every pass, also
    // when its status flag is still set from before: otherwise a route whose
    // device was closed and reopened would never be validated again.
    for (auto& record : connection.records) {
        if (record.route && record.enabled.current && !record.route->getSubtarget(0).valid) {
            record.status = record.route->checkTargets(connection);
        }
    }

    connection.releaseOutputBuffers();
}
