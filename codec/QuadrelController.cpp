#include "codec/QuadrelController.h"

#include <cstdlib>
#include <ctime>

namespace codec {

QuadrelController::QuadrelController(QuadrelContext& context) : context_(&context) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

} // namespace codec
