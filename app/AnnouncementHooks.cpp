#include "app/AnnouncementHooks.h"

#include "audio_io/StreamAnnouncementListener.h"

#include <arpa/inet.h>

AnnouncementHooks::AnnouncementHooks(StreamAnnouncementListener& listener) : listener_(listener) {}

void AnnouncementHooks::restartAnnouncementListener(std::uint32_t networkOrderAddress) {
    interface_ = ntohl(networkOrderAddress);
    if (running_)
        listener_.restart(interface_);
}

void AnnouncementHooks::startAnnouncementListener() {
    if (running_)
        return;
    listener_.restart(interface_);
    running_ = true;
}

void AnnouncementHooks::stopAnnouncementListener() {
    listener_.stop();
    running_ = false;
}

// A kind of announcement switched on: its socket is (re)opened on the
// listener's next round.
void AnnouncementHooks::closeLivewireSocket() {
    listener_.setEnabled(StreamAnnouncementListener::Livewire, true);
}

void AnnouncementHooks::closeMdnsSocket() {
    listener_.setEnabled(StreamAnnouncementListener::Mdns, true);
}

void AnnouncementHooks::closeSapSocket() {
    listener_.setEnabled(StreamAnnouncementListener::Sap, true);
}

std::uint32_t AnnouncementHooks::announcedStreamGeneration() { return listener_.changeCounter(); }

int AnnouncementHooks::copyAnnouncedStreams(DiscoveredStream* out, int max, std::uint32_t* generation) {
    return listener_.copyStreams(out, max, generation);
}
