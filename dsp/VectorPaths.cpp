#include "dsp/VectorPaths.h"

std::atomic<std::uint8_t> vectorPathsEnabled{0};
std::atomic<std::uint8_t> processorHasSse2{0};
