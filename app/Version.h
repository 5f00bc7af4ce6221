#pragma once
// The program's version, shown in the banner and the about texts.

/// Version of this build (kept in step with the project version).
inline constexpr const char* kLumivoxVersion = "0.1.0";
