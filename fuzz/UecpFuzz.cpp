// What a UECP or ASCII client sends, on arbitrary bytes: frames (stuffing,
// CRC, addresses, element lengths) and command lines go to an RDS encoder,
// whose scheduler then builds groups from whatever the client set. The
// first byte chooses UECP or ASCII and the address filter; the rest arrives
// in receives of the sizes the second byte gives.
#include "app/UecpServer.h"
#include "engine/Common.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

struct Rig {
    platform::FakeClock clock;
    RdsGroupScheduler scheduler{clock, SystemTimeSource::instance(), {false, ""}};
    std::unique_ptr<RDS> rds = std::make_unique<RDS>(&scheduler);
    UecpSettingsRecord record;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static Rig* rig = new Rig; // one encoder for the run: state carries over, as on air
    rig->record.addressCheck = (data[0] & 2) != 0;
    rig->record.psn = data[0] >> 4;
    UecpSession session(0, *rig->rds, rig->record);
    const std::size_t chunk = std::max<std::size_t>(data[1], 1);
    for (std::size_t at = 2; at < size; at += chunk) {
        const std::size_t n = std::min({chunk, size - at, UecpSession::kReceive});
        if (data[0] & 1)
            session.receiveAscii(reinterpret_cast<const char*>(data + at), n);
        else
            session.receiveUecp(data + at, n);
    }
    for (int bit = 0; bit < 104 * 8; ++bit)
        rig->scheduler.nextBit();
    return 0;
}
