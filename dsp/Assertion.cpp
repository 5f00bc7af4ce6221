#include "dsp/Assertion.h"

#include "platform/LastActivity.h"

#include <cstdio>

void reportAssertion(const char* text) {
    if (!text) {
        text = "";
    }
    try {
        // The log is opened for every report so no handle stays open. When it
        // cannot be opened the failure is still counted and shown in the
        // last-activity text: a silent report would hide the fault entirely.
        if (std::FILE* log = std::fopen(kExceptionsLogName, "a")) {
            std::fprintf(log, "Korvan Lumivox: ASSERT failed: %s\n", text);
            std::fclose(log);
        }
        recordFailure(text);
    } catch (...) {
    }
}
