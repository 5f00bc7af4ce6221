#include "dsp/CompressorCommonSettings.h"

CompressorCommonSettings::CompressorCommonSettings() {
    // EqCurve's own constructor has run init(); the compressor asks for 12
    // points and starts the change counter at 1, so the first use rebuilds.
    weightingCurve.init();
    weightingCurve.curveLength = 12;
    weightingCurve.curveVersion = 1;
}
