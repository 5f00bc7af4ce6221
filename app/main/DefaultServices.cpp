// The services this program is built with, each subsystem that plugs into
// the application core: the processing instance (an instance that cannot be
// built leaves the program without processing), the parameter set, the
// preset reader, the decoder filter, the sound cards (PortAudio), the web
// server, the UECP servers and the main window.

#include "app/main/DefaultServices.h"

#include "app/AnnouncementHooks.h"
#include "app/CommonInstance.h"
#include "app/LowpassStreamFilter.h"
#include "app/ParSetAccess.h"
#include "app/PortAudioSoundCards.h"
#include "app/UecpServer.h"
#include "audio_io/StreamAnnouncementListener.h"
#include "gui/MainWindowAccess.h"
#include "params/options/StartupFlags.h"
#include "web/ModelWebHost.h"

AppServices defaultServices() {
    AppServices services;
    services.model.makeInstance = [](const InstanceSetup& setup) {
        auto instance = std::make_unique<CommonInstance>(setup, lowLatencyEnabled.load() != 0,
                                                         hvdMode.load() != 0);
        return instance->valid() ? std::unique_ptr<ProcessingInstance>(std::move(instance))
                                 : nullptr;
    };
    services.model.makeParameterSet = [](ProcessingInstance& instance, Model& model) {
        // One listener for the process, started and stopped by the settings.
        static AnnouncementHooks announcements(StreamAnnouncementListener::instance());
        return std::unique_ptr<ParameterSetAccess>(
            std::make_unique<ParSetAccess>(instance, model, &announcements));
    };
    services.model.readPresetInfo = [](PresetEntry& entry) {
        return ParSetAccess::readPresetInformation(entry);
    };
    services.makeDecoderFilter = [](float lower, float upper, float* fftWork) {
        return LowpassStreamFilter::make(lower, upper, fftWork);
    };
    services.makeSoundCards = [] {
        return std::unique_ptr<SoundCardAccess>(std::make_unique<PortAudioSoundCards>());
    };
    services.makeWebServer = [](Model& model, std::uint16_t port, const char* whitelist,
                                WebSessionStore* sessions) -> std::unique_ptr<WebServerAccess> {
        if (sessions == nullptr) {
            return nullptr;
        }
        // Every local address; the whitelist decides who is served: the
        // command line's, or (null) the instance's setting, copied afresh at
        // every accepted connection.
        return web::makeModelWebServer(model, port, whitelist, *sessions, 0);
    };
    services.startUecpServer = [](int index, bool udp, int port, ProcessingInstance& instance) {
        return startUecpServer(index, udp, port, instance);
    };
    services.makeMainWindow = [](Model& model, Lumivox& app) {
        return gui::makeMainWindow(model, app);
    };
    return services;
}
