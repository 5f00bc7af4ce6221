#pragma once
// A network port setting (the web interface port, a codec destination's
// port). The decimal field of an integer setting, but a port outside
// 1..65535 is refused with a message instead of being clamped or kept:
// typed in a view it changes nothing, read from a file it leaves the
// factory default.

#include "params/PInt.h"

class PPort : public PDec {
public:
    static constexpr long long kFirstPort = 1;
    static constexpr long long kLastPort = 65535;

    PPort(ParamOwner* owner, char* textBuffer, int id, long long sliderFullScale, long long defaultValue,
          const ShortCodeRecord& codes, const NamePairRecord& section, const NamePairRecord& key,
          const ParamNamesRecord& names);

    bool setFromText(const char* text) override;
    long long parseText(int index, const char* text) override;
    bool setValue(long long port) override;

    /// Whether `port` is a usable port number.
    static bool isValidPort(long long port) { return port >= kFirstPort && port <= kLastPort; }

private:
    void reportRefused(const char* text) const;
};
