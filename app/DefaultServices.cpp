// The services this program is built with. Each subsystem that plugs into
// the application core is wired here; one that is not yet part of the
// program stays empty and is not started (the processing instance falls back
// to the pass-through stand-in, the sound-card layer is PortAudio's).

#include "app/AppServices.h"
#include "app/PortAudioSoundCards.h"

AppServices defaultServices() {
    AppServices services;
    services.makeSoundCards = [] {
        return std::unique_ptr<SoundCardAccess>(std::make_unique<PortAudioSoundCards>());
    };
    return services;
}
