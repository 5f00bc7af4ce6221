#pragma once
// The program's version, shown in the banner and the about texts.

/// Version of this build: the project version the build was configured with.
inline constexpr const char* kLumivoxVersion = LUMIVOX_VERSION;
