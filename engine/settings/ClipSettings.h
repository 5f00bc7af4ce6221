#pragma once
// The clipper's settings record lives with the block (dsp/ClipSettings.h).
#include "dsp/ClipSettings.h"
