#pragma once
// The sending half of the codec: it owns the packet writer, which owns the
// UDP sender with its destinations, rate limiter and stream protection. The
// host's destination operations are forwarded to it, and the audio source
// writes the coded stream into its packet writer.

#include "codec/QuadrelController.h"
#include "codec/TRPSender.h"

#include <string>

namespace codec {

class alignas(64) QuadrelEncoderController : public virtual QuadrelController {
public:
    explicit QuadrelEncoderController(QuadrelContext& context);

    TRPSender& sender() { return sender_; }

    std::int32_t addDestination(const std::string& host, const std::string& port,
                                const std::string& interfaceName, bool qos) {
        return sender_.addDestination(host, port, interfaceName, qos);
    }
    bool setDestinationQoSEnabled(std::int32_t id, bool enabled) {
        return sender_.setDestinationQoSEnabled(id, enabled);
    }
    bool removeDestination(std::int32_t id) { return sender_.removeDestination(id); }
    void clearDestinations() { sender_.clearDestinations(); }

private:
    TRPSender sender_;
};

} // namespace codec
