/*
 * Puts a range check in front of each way into a decimal field: typed text, file text and plain
 * number reach the PDec code only after passing as a port from 1 to 65535. Otherwise the reason
 * goes to stderr.
 */
#include "params/definitions/PPort.h"

#include "params/ParamIds.h"

#include <cstdio>

// A default outside the range becomes port 1, so 0 or 70000 in a definition starts as 1.
PPort::PPort(ParamOwner* owner, char* textBuffer, int id, long long sliderFullScale,
             long long defaultValue, const ShortCodeRecord& codes, const NamePairRecord& section,
             const NamePairRecord& key, const ParamNamesRecord& names)
    : PDec(owner, textBuffer, id, kFirstPort, kLastPort, sliderFullScale,
           isValidPort(defaultValue) ? defaultValue : kFirstPort, codes, section, key, names) {}

namespace {

// The port a text names, or -1: digits only (after blanks), no sign.
long long portOf(const char* text) {
    if (text == nullptr)
        return -1;
    while (*text == ' ')
        ++text;
    if (*text < '0' || *text > '9')
        return -1;
    unsigned long long number = 0;
    // The cap keeps the cast below within range; 70000 passes here and fails later in isValidPort.
    if (!scanDigits(text, 10, number) || number > 1000000)
        return -1;
    return static_cast<long long>(number);
}

} // namespace

void PPort::reportRefused(const char* text) const {
    std::fprintf(stderr, "%s: port \"%.32s\" refused: a port is a number from 1 to 65535\n",
                 paramIdentifier(id), text != nullptr ? text : "");
}

bool PPort::setFromText(const char* text) {
    if (!isValidPort(portOf(text))) {
        reportRefused(text);
        return false;
    }
    return PDec::setFromText(text);
}

long long PPort::parseText(int index, const char* text) {
    if (!isValidPort(portOf(text))) {
        reportRefused(text);
        // A load has to yield some value, so a refused text gives the default.
        return defaultValue;
    }
    return PDec::parseText(index, text);
}

bool PPort::setValue(long long port) {
    if (!isValidPort(port)) {
        char text[24];
        std::snprintf(text, sizeof text, "%lld", port);
        reportRefused(text);
        return false;
    }
    return PDec::setValue(port);
}
