// Temporary: audio-over-IP devices arrive with SCLivewireInputDevice.
#include "audio_io/InstanceIo.h"
#include "audio_io/SCManager.h"

int scFindOrCreateNetworkDevice(SCManager&, bool, int, std::uint32_t, int, int, int, int, float) {
    return -1;
}

int InstanceIo::networkInputStatus(SCDeviceBase*) { return -3; }
