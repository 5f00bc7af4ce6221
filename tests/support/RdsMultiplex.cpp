/*
 * Builds the signal sample by sample from a fixed random seed, so equal arguments give equal
 * output.
 */
#include "support/RdsMultiplex.h"

#include <cmath>
#include <random>

namespace testsupport {

std::vector<float> rdsMultiplex(int samples, double carrierPhase) {
    std::vector<float> x(samples);
    std::mt19937 rng(3);
    int bit = 1;
    const double rate = 192000.0;
    for (int i = 0; i < samples; ++i) {
        const double t = i / rate;
        const long symbol = static_cast<long>(t * 1187.5);
        // A symbol lasts about 161.7 samples, so the bit drawn at sample 0 holds until sample 162.
        if (i == 0 || static_cast<long>((i - 1) / rate * 1187.5) != symbol)
            bit = (rng() & 1) ? 1 : -1;
        // The sine crosses zero where symbols meet, so a sign change makes no jump.
        const double m = bit * std::sin(2 * M_PI * 1187.5 * t);
        x[i] = static_cast<float>(3000.0 * std::sin(2 * M_PI * 19000.0 * t) +
                                  2000.0 * m * std::sin(2 * M_PI * 57000.0 * t + carrierPhase));
    }
    return x;
}

} // namespace testsupport
