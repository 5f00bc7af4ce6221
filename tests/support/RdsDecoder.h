#pragma once
// Runs the RDS receiver script (tests/support/rds_decode.py, gr-rds) on a
// multiplex written as 192 kHz float32, for the tests that check RDS with a
// real receiver. Header-only: the test programs define LUMIVOX_SOURCE_DIR.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

/// The receiver's report on `samples` floats at `multiplex` (written to
/// `file`), or an empty string with `why` set: the receiver is not
/// installed, or it failed (PEER_UNAVAILABLE of support/PeerSkip.h).
inline std::string decodeRds(const float* multiplex, long samples, const std::string& file,
                             std::string& why) {
    if (std::system("/usr/bin/python3 -c 'import rds, gnuradio' >/dev/null 2>&1") != 0) {
        why = "the RDS receiver needs the Debian packages gnuradio and gr-rds";
        return {};
    }
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(multiplex),
                  static_cast<std::streamsize>(sizeof(float) * samples));
    }
    const std::string report = file + ".txt";
    const std::string command = "QT_QPA_PLATFORM=offscreen /usr/bin/python3 " LUMIVOX_SOURCE_DIR
                                "/tests/support/rds_decode.py '" +
                                file + "' > '" + report + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        why = "the RDS receiver script failed";
        return {};
    }
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
