#pragma once
// The helper jobs live with the blocks that post them (dsp/HelperJobs.h).
#include "dsp/HelperJobs.h"
