#pragma once
// Where the later subsystems plug into the application core.
//
// Each member builds one service the application core uses but does not own
// the code of. An empty member means the service is not part of this program
// (or of this test) and is not started; the core then runs without it.
// The program fills them where it wires its services (defaultServices()).

#include "app/ModelFactories.h"
#include "app/NetworkServers.h"
#include "app/ParameterSetAccess.h"
#include "app/SoundCardAccess.h"
#include "app/WindowAccess.h"
#include "engine/ProcessingInstance.h"

#include <cstdint>
#include <functional>
#include <memory>

class Lumivox;
class Model;
class StreamFilter;

/// The services the application object builds.
struct AppServices {
    ModelFactories model;
    /// The process-wide sound-card layer; empty = no sound cards.
    std::function<std::unique_ptr<SoundCardAccess>()> makeSoundCards;
    /// A web server on `port` with `whitelist` (the command line's; null: the
    /// instance's setting, read at every connection); empty = no web interface.
    std::function<std::unique_ptr<WebServerAccess>(Model&, std::uint16_t port,
                                                   const char* whitelist, WebSessionStore*)>
        makeWebServer;
    /// Starts UECP server `index` (0..3); empty = no UECP servers.
    std::function<std::unique_ptr<UecpServerAccess>(int index, bool udp, int port,
                                                    ProcessingInstance&)>
        startUecpServer;
    /// A streaming FFT band filter passing `lower` to `upper` Hz (0 = low-pass)
    /// for the multiplex decoder; empty = no decoder.
    std::function<std::unique_ptr<StreamFilter>(float lower, float upper, float* fftWork)>
        makeDecoderFilter;
    /// The main window with its native event loop; empty = no window host.
    std::function<std::unique_ptr<WindowAccess>(Model&, Lumivox&)> makeMainWindow;
};

