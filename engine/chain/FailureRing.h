#pragma once
// The failure ring lives beside the helper jobs (dsp/FailureRing.h).
#include "dsp/FailureRing.h"
