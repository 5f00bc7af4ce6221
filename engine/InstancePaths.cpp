/*
 * Builds each path by appending pieces to a fixed array, so text that runs out of room is cut and
 * never written past the end. InstancePaths::compute has to run first: it decides whether HOME is
 * used and leaves the result in homeDir, which InstanceFolders::compute reads. Only the settings
 * path depends on the instance number, so instances with the same HOME share the other paths.
 */
#include "engine/InstancePaths.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>

void boundedAppend(char* buffer, int size, int reserve, const char* text) {
    int n = 0;
    while (n < size && buffer[n] != '\0')
        ++n;
    // With size 256 and reserve 1, a buffer holding 250 characters has room for 4 more and ends at
    // 254. Without a terminator n reaches size, room turns negative and the buffer is only
    // terminated.
    const int room = (size - 1 - reserve) - n;
    if (room <= 0) {
        buffer[size - 1] = '\0';
        return;
    }
    int i = 0;
    while (i < room && text[i] != '\0') {
        buffer[n + i] = text[i];
        ++i;
    }
    buffer[n + i] = '\0';
}

namespace {
void copyBounded(char* dst, int size, const char* src) {
    dst[0] = '\0';
    boundedAppend(dst, size, 0, src);
}
} // namespace

void InstancePaths::compute(const char* home, int number) {
    if (number != -1)
        instanceNumber = number;
    // Comes before the first copy, because a null home sends every path below through the branch
    // without HOME.
    if (home != nullptr && std::strlen(home) > kMaxHomeLength) {
        std::fprintf(stderr,
                     "HOME is too long for the program's files (%zu characters, at most %zu): not used, the files "
                     "are kept in the working folder\n",
                     std::strlen(home), kMaxHomeLength);
        home = nullptr;
    }
    if (home) {
        copyBounded(rcPath, sizeof rcPath, home);
        copyBounded(homeDir, sizeof homeDir, home);
        boundedAppend(rcPath, sizeof rcPath, 0, "/");
    } else {
        rcPath[0] = codecLogName[0] = homeDir[0] = '\0';
    }
    rcFileName = kRcFileName;
    boundedAppend(rcPath, sizeof rcPath, 0, rcFileName);
    // The suffix comes off so the instance part can go in front of it: with HOME "/h", number 0
    // gives /h/.lumivox.rc again, and number 2 gives /h/.lumivox.instances/instance_003.rc.
    const std::size_t len = std::strlen(rcPath);
    if (len >= 3 && std::strcmp(rcPath + len - 3, ".rc") == 0)
        rcPath[len - 3] = '\0';
    if (instanceNumber >= 1) {
        boundedAppend(rcPath, sizeof rcPath, 0, ".instances");
        mkdir(rcPath, 0770); // an existing folder is fine; a failure shows when the file is opened
        char number3[16];
        std::snprintf(number3, sizeof number3, "%03d", instanceNumber + 1);
        boundedAppend(rcPath, sizeof rcPath, 0, "/instance_");
        boundedAppend(rcPath, sizeof rcPath, 0, number3);
    }
    boundedAppend(rcPath, sizeof rcPath, 0, ".rc");
    rcPath[sizeof rcPath - 1] = '\0';

    // A folder name cut short would name some other folder: without room for
    // the whole name the codec logs to no file at all.
    codecLogFolder[0] = '\0';
    if (home && std::strlen(home) + 1 + std::strlen(kCodecLogFolderName) < sizeof codecLogFolder) {
        copyBounded(codecLogFolder, sizeof codecLogFolder, home);
        boundedAppend(codecLogFolder, sizeof codecLogFolder, 0, "/");
        boundedAppend(codecLogFolder, sizeof codecLogFolder, 0, kCodecLogFolderName);
    }
    copyBounded(codecLogName, sizeof codecLogName, rcFileName);
    boundedAppend(codecLogName, sizeof codecLogName, 0, ".log");
    copyBounded(codecTlsName, sizeof codecTlsName, "Quadrel.tls");
    copyBounded(languageAtStart, sizeof languageAtStart, languageName);
}

void InstanceFolders::compute(const InstancePaths& paths) {
    const bool home = paths.homeDir[0] != '\0';
    for (char* text : {uploadFolder, basePath}) {
        text[0] = '\0';
        if (home) {
            // Here text is a pointer, so sizeof would give the pointer's size; 256 has to match
            // both arrays.
            boundedAppend(text, 256, 1, paths.homeDir);
            boundedAppend(text, 256, 1, "/");
        }
        boundedAppend(text, 256, 1, paths.rcFileName);
    }
    boundedAppend(uploadFolder, 256, 1, ".upload/");
    tlsPath[0] = '\0';
    // basePath already kept one character free, so reserve 0 copies it whole.
    boundedAppend(tlsPath, 256, 0, basePath);
    boundedAppend(tlsPath, 256, 1, ".tls");
    rdsFolder[0] = '\0';
    boundedAppend(rdsFolder, 256, 0, basePath);
    boundedAppend(rdsFolder, 256, 1, ".rds/");
    mkdir(rdsFolder, 0700); // an existing folder is fine; a failure refuses every file escape
}
