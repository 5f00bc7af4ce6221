#pragma once
// The input/output definitions' calls outside the parameter tree, made on
// the process-wide stream announcement listener: a configured discovery
// starts it on the chosen network interface, a changed interface restarts
// it there, and a kind of announcement switched on opens its socket.

#include "audio_io/StreamAnnouncementListener.h"
#include "params/definitions/InputOutputDefinitions.h"

#include <cstdint>

class AnnouncementHooks : public InputOutputHooks {
public:
    explicit AnnouncementHooks(StreamAnnouncementListener& listener);

    /// Remembers the interface (network byte order) and restarts a running
    /// listener on it.
    void restartAnnouncementListener(std::uint32_t networkOrderAddress) override;
    /// Starts the listener on the last interface given, unless it runs.
    void startAnnouncementListener() override;
    void stopAnnouncementListener() override;
    void closeLivewireSocket() override;
    void closeMdnsSocket() override;
    void closeSapSocket() override;
    std::uint32_t announcedStreamGeneration() override;
    int copyAnnouncedStreams(DiscoveredStream* out, int max, std::uint32_t* generation) override;

    bool running() const { return running_; }

private:
    /// Switches `kind` on and says where it listens.
    void listenFor(StreamAnnouncementListener::Socket kind, const char* name);

    StreamAnnouncementListener& listener_;
    std::uint32_t interface_ = 0; ///< host byte order, 0 = any
    bool running_ = false;
};
