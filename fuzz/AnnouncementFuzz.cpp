// Stream announcements on arbitrary datagrams. The first byte picks the
// format (Livewire or SAP) and the next one the arrival second, so a run
// builds up, ages and replaces a list across many packets; the list must stay
// within its bounds and hold only readable names.
#include "audio_io/StreamAnnouncementListener.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static StreamAnnouncementListener* listener = new StreamAnnouncementListener();
    static std::int64_t now = 1000;
    static DiscoveredStream out[StreamAnnouncementListener::kMaxStreams];
    if (size < 2)
        return 0;
    now += data[1];
    if (data[0] & 1)
        listener->handleSap(data + 2, size - 2, now);
    else
        listener->handleLivewire(data + 2, size - 2, now);
    const int count = listener->copyStreams(out, StreamAnnouncementListener::kMaxStreams);
    if (count < 0 || count > StreamAnnouncementListener::kMaxStreams)
        std::abort();
    int ofKind[2] = {};
    for (int i = 0; i < count; ++i) {
        if (std::memchr(out[i].name, '\0', sizeof(out[i].name)) == nullptr)
            std::abort();
        if (out[i].kind != 0 && out[i].kind != 1)
            std::abort();
        if (out[i].streamNumber < 0 || out[i].streamNumber > 65535)
            std::abort();
        ++ofKind[out[i].kind];
    }
    if (ofKind[0] > StreamAnnouncementListener::kMaxPerKind || ofKind[1] > StreamAnnouncementListener::kMaxPerKind)
        std::abort();
    return 0;
}
