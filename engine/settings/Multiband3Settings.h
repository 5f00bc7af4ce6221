#pragma once
// The multiband record lives with its block (dsp/Multiband3Settings.h).
#include "dsp/Multiband3Settings.h"
