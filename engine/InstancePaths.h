#pragma once
// Where a processing instance keeps its files: its settings file (one per
// instance, from HOME and the instance number), the composite codec's log and
// TLS names, the upload folder, the base path of the presets folder and the
// TLS path. Computed once when the instance is built. A HOME too long for
// every path built from it is not used (with a message): a cut path would
// name a folder outside HOME. The appends stay bounded all the same.

#include <cstddef>
#include <cstdint>

struct InstancePaths {
    static constexpr const char* kRcFileName = ".lumivox.rc";
    /// The composite codec's log folder, in HOME.
    static constexpr const char* kCodecLogFolderName = ".lumivox.logs";
    /// Longest HOME whose derived paths all fit: the presets folder
    /// HOME + "/.lumivox.rc.presets/" within 254 characters.
    static constexpr std::size_t kMaxHomeLength = 254 - 21;

    char rcPath[512] = {};
    char codecLogName[512] = {};
    /// HOME/.lumivox.logs, empty without HOME: the codec's logger creates it
    /// (owner access only) and keeps its files there and nowhere else.
    char codecLogFolder[512] = {};
    char languageAtStart[256] = {};
    char languageName[256] = {};
    char homeDir[256] = {};
    char codecTlsName[64] = {};
    const char* rcFileName = kRcFileName;
    std::uint8_t flagA = 0;
    std::uint8_t flagB = 1;
    std::int32_t instanceNumber = 0;

    /// Rules 1 to 4: the settings file (creating HOME/.lumivox.instances for
    /// instance 1 and up), the codec log and TLS names and the language copy.
    /// `home` is the value of HOME or null; one longer than kMaxHomeLength is
    /// refused on standard error and treated as null (paths relative to the
    /// working folder). `instanceNumber` -1 keeps 0.
    void compute(const char* home, int instanceNumber);
};

/// The three paths the instance itself keeps (256 characters each).
struct InstanceFolders {
    char basePath[256] = {};
    char uploadFolder[256] = {};
    char tlsPath[256] = {};
    /// The RDS text folder (base path + ".rds/"): the only folder the RDS
    /// text scripts' file escapes read from. Created (owner access) when
    /// missing.
    char rdsFolder[256] = {};

    /// Rule 5: upload folder, base path and TLS path from the home folder and
    /// the settings file name (the instance number plays no part); then the
    /// RDS text folder.
    void compute(const InstancePaths& paths);
};

/// Appends `text` to the terminated buffer `buffer` of `size` bytes, keeping
/// `reserve` bytes free besides the terminator (0 for the settings path, 1 for
/// the 256-byte texts); always leaves the buffer terminated.
void boundedAppend(char* buffer, int size, int reserve, const char* text);
