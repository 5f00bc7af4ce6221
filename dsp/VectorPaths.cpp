/*
 * Both path flags start at 0, so plain code runs until initialiseVectorPaths() is called.
 */
#include "dsp/VectorPaths.h"

std::atomic<std::uint8_t> vectorPathsEnabled{0};
std::atomic<std::uint8_t> processorHasSse2{0};
std::atomic<std::uint8_t> vectorSettingOn{1};
std::atomic<std::uint8_t> avx2SettingOn{1};
std::atomic<std::uint8_t> avx2PathsEnabled{0};
std::atomic<std::uint8_t> processorHasAvx2{0};
