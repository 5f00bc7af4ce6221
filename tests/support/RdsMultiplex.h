#pragma once
// A received FM multiplex carrying RDS, for the tests of the RDS synchroniser.

#include <vector>

namespace testsupport {

/// A multiplex at 192 kHz: the pilot and an RDS subcarrier whose biphase
/// symbols (one 1,187.5 Hz sine period a bit, sign by the bit) give the
/// 2,375 Hz clock tone in the squared envelope.
std::vector<float> rdsMultiplex(int samples, double carrierPhase = 0.3);

} // namespace testsupport
