#include "codec/CodecState.h"

namespace codec {

void CodecState::clear() {
    // The member initialisers hold the initial values.
    *this = CodecState();
}

} // namespace codec
