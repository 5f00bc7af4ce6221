/*
 * Drives one shared stream announcement listener on behalf of the parameter definitions. The
 * chosen interface is kept here and handed over at each restart, so it can be set before the
 * listener runs and survives a stop. Switching on a kind of announcement and reading the streams
 * go straight to the listener, whether it runs or not.
 */
#include "app/AnnouncementHooks.h"

#include "audio_io/StreamAnnouncementListener.h"

#include <arpa/inet.h>

#include <cstdio>

AnnouncementHooks::AnnouncementHooks(StreamAnnouncementListener& listener) : listener_(listener) {}

void AnnouncementHooks::restartAnnouncementListener(std::uint32_t networkOrderAddress) {
    interface_ = ntohl(networkOrderAddress);
    if (running_)
        listener_.restart(interface_);
}

void AnnouncementHooks::startAnnouncementListener() {
    if (running_)
        return;
    // The flag is set after the call, so a restart that throws leaves the next start free to try
    // again.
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
    listenFor(StreamAnnouncementListener::Livewire, "Livewire");
}

void AnnouncementHooks::closeMdnsSocket() {
    listenFor(StreamAnnouncementListener::Mdns, "Dante (mDNS)");
}

void AnnouncementHooks::closeSapSocket() {
    listenFor(StreamAnnouncementListener::Sap, "SAP");
}

void AnnouncementHooks::listenFor(StreamAnnouncementListener::Socket kind, const char* name) {
    listener_.setEnabled(kind, true);
    // The socket is bound to the port on every address; the membership
    // names the interface.
    char interfaceText[INET_ADDRSTRLEN] = "any";
    if (interface_ != 0) {
        // inet_ntop expects network order, so the stored value is turned back first.
        const std::uint32_t address = htonl(interface_);
        ::inet_ntop(AF_INET, &address, interfaceText, sizeof interfaceText);
    }
    std::printf("Stream discovery: %s announcements on UDP port %u of every address (group %s, "
                "interface %s)\n",
                name, static_cast<unsigned>(listener_.port(kind)), listener_.group(kind),
                interfaceText);
    std::fflush(stdout);
}

std::uint32_t AnnouncementHooks::announcedStreamGeneration() {
    return listener_.changeCounter();
}

int AnnouncementHooks::copyAnnouncedStreams(DiscoveredStream* out, int max,
                                            std::uint32_t* generation) {
    return listener_.copyStreams(out, max, generation);
}
