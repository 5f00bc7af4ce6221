#pragma once
// Non-fatal consistency checks.
//
// A failed check appends "Korvan Lumivox: ASSERT failed: %s\n" to the exceptions
// log "Lumivox_Exceptions_Log.txt" in the working directory, puts the check's
// text into the last-activity text, counts the failure and returns: the caller
// goes on with a safe fallback.

/// Name of the exceptions log, relative to the working directory.
inline constexpr const char* kExceptionsLogName = "Lumivox_Exceptions_Log.txt";

/// Reports one failed check. Any thread; never throws, never stops the caller.
/// It opens, appends to and closes the log, so it is only for paths where a
/// check has failed, never the normal processing path.
void reportAssertion(const char* text);
