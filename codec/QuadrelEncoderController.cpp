/*
 * Hands one context to both the virtual base and the sender; a further derived class must
 * initialise that base itself.
 */
#include "codec/QuadrelEncoderController.h"

namespace codec {

QuadrelEncoderController::QuadrelEncoderController(QuadrelContext& context)
    : QuadrelController(context), sender_(context) {}

} // namespace codec
