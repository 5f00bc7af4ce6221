// The codec page's key actions on a built parameter set with the codec
// running: "Password to hash" leaves the password entry empty and out of the
// saved file, "Activate hash" refuses a short key with its reason and puts
// all 32 digits of a key in force, and a
// save and a fresh start on the saved file keep the key the codec protects
// the stream with.

#include "app/Model.h"
#include "codec/KorvanExternalCallbacks.h"
#include "engine/CodecGlue.h"
#include "engine/Common.h"
#include "params/PButton.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/SettingsIo.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include "StreamKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class Quiet : public codec::KorvanExternalCallbacks {
public:
    void onLogMessage(std::int32_t, const char*) override {}
};

/// A Model over a whole built set whose instance runs the codec.
struct CodecSet {
    explicit CodecSet(const std::string& home, bool codecOn = true) {
        options.codecEnabled = codecOn ? 1 : 0;
        options.callbacks = &quiet;
        common = std::make_unique<Common>(&options, false, home.c_str(), false);
        set = std::make_unique<ParSet>(common.get(), &model);
        model.paramSet = set.get();
        model.instance = common.get();
    }
    ~CodecSet() {
        model.paramSet = nullptr;
        model.instance = nullptr;
    }
    std::string text(int id) {
        Param* p = model.getParam(id);
        return p ? std::string(p->getSaveText(0)) : "<none>";
    }
    void enter(int id, const std::string& value) {
        auto* p = dynamic_cast<PString*>(model.getParam(id));
        ASSERT_NE(p, nullptr);
        std::string copy = value;
        p->setValue(copy.data());
        set->runPass(SyncPass::ParamsToModel);
    }
    std::string codecKey() {
        return common->codecGlue->codec().getSetting(
            codec::UserSettings::StringSetting::ProtectionKey);
    }

    Quiet quiet;
    InstanceStartOptions options;
    std::unique_ptr<Common> common;
    Model model;
    std::unique_ptr<ParSet> set;
};

TEST(StreamKeyActions, ThePasswordIsClearedAndUnsavedAndAChosenKeySurvivesARestart) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir home;
    const std::string password = "horsebattery", chosen = "00112233445566778899aabbccddeeff";
    const std::string derived = streamKeyFromPassword(password);
    ASSERT_EQ(derived.size(), 32u);
    std::string saved;
    {
        CodecSet a(home.path().string());
        ASSERT_NE(a.common->codecGlue, nullptr);
        a.enter(NOSAVEPARAM_QDRL_Password, password);
        ASSERT_EQ(std::string(a.common->codecSettings.password), password);
        a.model.makeStreamKeyFromPassword(0);
        EXPECT_EQ(a.text(NOSAVEPARAM_QDRL_Password), "");
        EXPECT_EQ(std::string(a.common->codecSettings.password), "");
        EXPECT_EQ(a.text(PARAM_QDRL_Key), derived);
        buildSettingsText(*a.set, saved, ID_SAVE_TOTALINI);
        EXPECT_EQ(saved.find(password), std::string::npos) << "the password is never saved";

        // A key of 16 digits is refused with its reason and stays in its entry.
        a.enter(NOSAVEPARAM_QDRL_Hash, chosen.substr(0, 16));
        a.model.activateStreamKey(0);
        EXPECT_EQ(a.model.actionRefusal,
                  "Stream key not activated: a key is 32 hexadecimal digits");
        EXPECT_EQ(a.text(NOSAVEPARAM_QDRL_Hash), chosen.substr(0, 16));
        EXPECT_EQ(a.text(PARAM_QDRL_Key), derived);
        EXPECT_EQ(a.codecKey(), derived);

        a.enter(NOSAVEPARAM_QDRL_Hash, chosen);
        a.model.actionRefusal.clear();
        a.model.activateStreamKey(0);
        EXPECT_EQ(a.model.actionRefusal, "");
        EXPECT_EQ(a.text(NOSAVEPARAM_QDRL_Hash), "");
        EXPECT_EQ(a.text(PARAM_QDRL_Key), chosen) << "all 32 digits";
        EXPECT_EQ(a.codecKey(), chosen);
        saved.clear();
        buildSettingsText(*a.set, saved, ID_SAVE_TOTALINI);
    }
    EXPECT_NE(saved.find(chosen), std::string::npos) << "the active key is saved whole";
    {
        CodecSet b(home.path().string());
        SettingsMap map;
        parseSettingsText(saved.data(), saved.size(), map);
        applySettings(*b.set, false, map, ID_SAVE_TOTALINI, "saved.qks");
        b.set->runPass(SyncPass::ParamsToModel);
        EXPECT_EQ(b.text(PARAM_QDRL_Key), chosen);
        EXPECT_EQ(std::string(b.common->codecSettings.key), chosen);
        b.common->codecGlue->settingsSync().sync();
        EXPECT_EQ(b.codecKey(), chosen) << "the restarted codec protects with the chosen key";
    }
}

// "RESET MEASUREMENTS" on the codec's statistics page reaches the codec; on
// an instance without one the press is refused with its reason.
TEST(CodecStatisticsActions, TheResetButtonRestartsTheCodecsMeasurement) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir home;
    for (const bool codecOn : {true, false}) {
        CodecSet a(home.path().string(), codecOn);
        auto* reset = dynamic_cast<PButton*>(a.model.getParam(NOSAVEPARAM_QDRL_STATS_RESET));
        ASSERT_NE(reset, nullptr);
        a.model.actionRefusal = "not pressed";
        reset->press(-1);
        if (codecOn) {
            EXPECT_EQ(a.model.actionRefusal, "") << "the codec took the reset";
            EXPECT_EQ(a.common->codecGlue->codec().getAverageBitrate(), -1.0f)
                << "a fresh measurement has no rate yet";
        } else {
            EXPECT_EQ(a.model.actionRefusal, "Measurements not reset: the codec is not running");
        }
    }
}

} // namespace
