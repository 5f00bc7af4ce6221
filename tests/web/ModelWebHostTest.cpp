/*
 * Checks that web::loadKeepingSecrets brings back a secret which a load has cleared and the file
 * does not mention. Three loads run in turn on one host, so each starts from the key the previous
 * one left.
 */
#include "web/ModelWebHost.h"

#include "ValueTree.h"
#include "params/SettingsFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(SettingsUpload, AFileWithoutTheStreamKeyKeepsTheCurrentKey) {
    webtest::TreeHost host;
    testsupport::TempDir dir;
    auto& key = host.get<PSecretString>(webtest::kKeyId);
    auto& note = host.get<PString>(webtest::kNoteId);
    // The load resets its scope first (the key included), then reads the file.
    const auto resetAndLoad = [&](const std::string& path) {
        return web::loadKeepingSecrets(host.set, path, [&] {
            key.setValue(const_cast<char*>(""));
            note.setValue(const_cast<char*>(""));
            SettingsMap map;
            readSettingsFile(false, path.c_str(), map, nullptr);
            note.setFromSaveText(0, getSettingsValue(map, "Texts", "Note", "").c_str());
            // The "\n" default marks an absent entry: an empty "Key=" still reaches
            // setFromSaveText, while a missing one leaves the key at the reset "".
            if (const std::string k = getSettingsValue(map, "Codec", "Key", "\n"); k != "\n") {
                key.setFromSaveText(0, k.c_str());
            }
            return true;
        });
    };
    key.setValue(const_cast<char*>("current-key"));

    const std::string withoutKey = dir.file("download.qks");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load reads it.
    std::ofstream(withoutKey) << "[Texts]\nNote=from the file\n";
    EXPECT_TRUE(resetAndLoad(withoutKey));
    EXPECT_STREQ(key.getValue(5), "current-key");
    EXPECT_STREQ(note.getValue(5), "from the file"); // everything else as the file says

    // A file that names a key (an empty one too) sets it.
    const std::string withKey = dir.file("full.qks");
    std::ofstream(withKey) << "[Codec]\nKey=new-key\n";
    resetAndLoad(withKey);
    EXPECT_STREQ(key.getValue(5), "new-key");
    // Opening truncates the file, dropping "new-key"; the host still holds that value, so "" below
    // must come from the file.
    std::ofstream(withKey) << "[Codec]\nKey=\n";
    resetAndLoad(withKey);
    EXPECT_STREQ(key.getValue(5), "");
}

} // namespace
