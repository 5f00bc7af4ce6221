// The state-driven warnings over the real parameter set and processing
// instance: each popup (and its "Potential issues" message) appears on the
// frame after its condition arises in the instance and goes again when the
// condition ends; the buffer warnings stay until the operator closes them.
// The language warning follows a change from the standard language only.
#include "app/CommonInstance.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "audio_io/InstanceIo.h"
#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/OldSamples.h"
#include "engine/chain/ChainSettings.h"
#include "app/Version.h"
#include "params/HelpTextTable.h"
#include "params/PPopup.h"
#include "params/ParamValues.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "platform/Fft.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class ModelWarningsTest : public ::testing::Test {
protected:
    ModelWarningsTest() : cwd(dir.path()), home(dir.path().string()) {
        EXPECT_TRUE(platform::initFftSpecs());
        model.factories.makeInstance = [](const InstanceSetup& setup) {
            return std::unique_ptr<ProcessingInstance>(
                std::make_unique<CommonInstance>(setup, false, false));
        };
        model.factories.makeParameterSet = [](ProcessingInstance& instance, Model& m) {
            return std::unique_ptr<ParameterSetAccess>(std::make_unique<ParSetAccess>(instance, m));
        };
        model.initialize(InstanceSetup{}, nullptr);
        set = model.paramSet;
        model.updateParSet();
        frame();
    }
    ~ModelWarningsTest() override { model.release(); }

    Common& common() { return *model.processing->common(); }
    DisplayHistories& histories() { return *common().histories; }
    Param* param(const char* identifier) { return set->param(paramIdFromIdentifier(identifier)); }
    void setting(const char* identifier, double value) {
        ASSERT_NE(param(identifier), nullptr) << identifier;
        setParamNumber(param(identifier), value);
        model.updateParSet();
    }
    /// Blocks of silence at `rate` through the instance (its plan follows them).
    void blocks(float rate) {
        float samples[2] = {0.0f, 0.0f};
        for (int f = 0; f < 3 * 4096; ++f)
            model.processing->processInterleaved(samples, f % 1024 == 0, 1, nullptr, rate);
    }
    /// One frame of the web view's preparation.
    void frame() { model.prepareParSet(3); }
    bool shown(const char* identifier) {
        auto* popup = dynamic_cast<PPopup*>(param(identifier));
        return popup != nullptr && popup->listed;
    }
    /// Fills the ring the warning detectors read (the pre-gain input) with `level`.
    void inputLevel(float level) {
        for (int k : {2, 3}) {
            OldSamples* ring = histories().pastRings[k];
            ASSERT_NE(ring, nullptr);
            for (int i = 0; i < ring->length(); ++i)
                ring->write(level * 32768.0f);
            ring->alignedStart = static_cast<std::uint32_t>(ring->writeIndex.load() + 256);
        }
    }
    /// `updates` display updates of ten seconds each with these block values and loads.
    void displayUpdates(int updates, const ChainDisplayValues* values = nullptr, float load = 0.0f) {
        histories().baseRate = 48000.0f;
        for (int u = 0; u < updates; ++u) {
            DisplayUpdateArgs a;
            a.frames = 480000;
            a.chain = values;
            for (float& t : a.threadLoad)
                t = load;
            histories().update(a);
        }
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd;
    testsupport::ScopedHome home;
    Model model;
    ParSet* set = nullptr;
};

TEST_F(ModelWarningsTest, EachWarningFollowsItsCondition) {
    ChainDisplayValues values;
    struct Case {
        const char* popup;
        const char* message; // or null
        std::function<void()> on, off;
    };
    const Case cases[] = {
        {"PARAM_WARNING_BUT_DEE", nullptr,
         [&] { setting("PARAM_FM_NonLinearDeemphasis", 1); },
         [&] { setting("PARAM_FM_NonLinearDeemphasis", 0); }},
        // The internal sample-rate reduction at a 19 kHz bandwidth: the
        // chain's frames no longer match the input's blocks.
        {"PARAM_WARNING_DECLIPGUISRATE", nullptr,
         [&] {
             setting("PARAM_declipper_on", 1);
             common().reducedInternalRate = true;
             common().automaticBandwidth = false;
             common().fixedBandwidth = 19000;
             blocks(48000.0f);
         },
         [&] {
             common().reducedInternalRate = false;
             blocks(48000.0f);
         }},
        // A multiplex output at 22.05 kHz carries no stereo subcarrier.
        {"PARAM_WARNING_STRDS", nullptr,
         [&] {
             setting("PARAM_FM_Enabled", 1);
             setting("PARAM_FM_StereoEncoder", 1);
             common().multiplexForced = true;
             blocks(22050.0f);
         },
         [&] { blocks(48000.0f); }},
        // At 48 kHz the multiplex runs at 192 kHz, but an audio server at
        // 48 kHz keeps its route closed.
        {"PARAM_WARNING_STRDS", nullptr,
         [&] { common().io->multiplexRefusedRate = 48000; },
         [&] { common().io->multiplexRefusedRate = 0; }},
        {"PARAM_WARNING_NOINPUT", nullptr,
         [&] {
             inputLevel(0.0f);
             displayUpdates(7);
         },
         [&] {
             inputLevel(0.5f);
             displayUpdates(1);
         }},
        {"PARAM_WARNING_LOWINPU", "PARAM_MESSAGE_LOWINPU",
         [&] {
             inputLevel(0.1f);
             displayUpdates(400);
         },
         [&] {
             inputLevel(0.9f);
             displayUpdates(400);
         }},
        {"PARAM_WARNING_AGC", nullptr,
         [&] {
             inputLevel(0.5f);
             values.agc[0] = values.agc[1] = 1.0f;
             displayUpdates(300, &values);
         },
         [&] {
             values.agc[1] = 0.0f;
             displayUpdates(300, &values);
         }},
        {"PARAM_WARNING_NOISEGA", "PARAM_MESSAGE_NOISEGA",
         [&] {
             inputLevel(0.5f);
             values.gateLeft[3] = values.gateRight[5] = 1.0f;
             displayUpdates(300, &values);
         },
         [&] {
             values.gateRight[5] = 0.0f;
             displayUpdates(300, &values);
         }},
        {"PARAM_WARNING_BS412AC", nullptr,
         [&] {
             values.bs412HasHistory = values.useBs412 = true;
             values.bs412Newest = 0.5f;
             displayUpdates(300, &values);
         },
         [&] {
             values.bs412Newest = 1.0f;
             displayUpdates(300, &values);
         }},
        {"PARAM_WARNING_HIGHCPU", nullptr, [&] { displayUpdates(1, nullptr, 0.95f); },
         [&] { displayUpdates(1, nullptr, 0.5f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup);
        ASSERT_NE(param(c.popup), nullptr);
        EXPECT_FALSE(shown(c.popup));
        c.on();
        frame();
        EXPECT_TRUE(shown(c.popup));
        if (c.message != nullptr) {
            EXPECT_TRUE(param(c.message)->visible);
        }
        c.off();
        frame();
        EXPECT_FALSE(shown(c.popup));
        if (c.message != nullptr) {
            EXPECT_FALSE(param(c.message)->visible);
        }
    }
}

// A buffer problem that clears leaves its popup for the operator; the next
// problem shows it again after it was closed.
TEST_F(ModelWarningsTest, BufferWarningsStayUntilClosedAndReturnWithTheNextProblem) {
    for (const char* popup : {"PARAM_WARNING_NORBUFF", "PARAM_WARNING_FM_BUFF"}) {
        SCOPED_TRACE(popup);
        std::atomic<std::uint8_t>& flag = std::string(popup) == "PARAM_WARNING_NORBUFF"
                                              ? histories().warnOutputBuffer
                                              : histories().warnFmBuffer;
        flag = 1;
        frame();
        EXPECT_TRUE(shown(popup));
        // The display update finds the route in range (here: not in use) again.
        displayUpdates(1);
        EXPECT_EQ(flag.load(), 0);
        frame();
        EXPECT_TRUE(shown(popup));
        model.showPopup(paramIdFromIdentifier(popup), 0);
        flag = 1;
        frame();
        EXPECT_TRUE(shown(popup));
    }
}

// Loading a language at the start shows nothing; only a change from the
// standard language to another shows the translations warning: not one
// between two other languages, nor one back to the standard language.
TEST_F(ModelWarningsTest, TheTranslationsWarningFollowsAChangeFromTheStandardLanguage) {
    EXPECT_FALSE(shown("PARAM_WARNING_TRANSLA"));
    Param* language = param("PARAM_Language");
    ASSERT_NE(language, nullptr);
    struct Change {
        int to;
        bool warns;
    };
    const Change changes[] = {{1, true}, {2, false}, {0, false}, {2, true}, {1, false}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.to);
        setParamNumber(language, c.to);
        model.updateParSet();
        ASSERT_EQ(paramNumberOr(language, -1), c.to);
        EXPECT_EQ(shown("PARAM_WARNING_TRANSLA"), c.warns);
        model.showPopup(paramIdFromIdentifier("PARAM_WARNING_TRANSLA"), 0); // closed
    }
}

} // namespace

// Help opens the help popup in the window itself (no browser needed): the
// version, the README and the web interface's address; a control's help
// shows its name and its own text from the help-text table.
TEST_F(ModelWarningsTest, HelpShowsTheProgramsOwnHelpAndAControlsText) {
    auto* help = dynamic_cast<PPopup*>(param("ID_QkHelpBox"));
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(shown("ID_QkHelpBox"));
    model.openHelpAction(0);
    frame();
    EXPECT_TRUE(shown("ID_QkHelpBox"));
    EXPECT_EQ(help->title, "Help");
    EXPECT_EQ(help->text.rfind(std::string("Korvan Lumivox ") + kLumivoxVersion + ".", 0), 0u) << help->text;
    EXPECT_NE(help->text.find("README"), std::string::npos) << help->text;
    EXPECT_NE(help->text.find(":" + std::to_string(model.processing->webPort()) + "/"), std::string::npos)
        << help->text;
    EXPECT_EQ(help->text.find("example."), std::string::npos) << help->text;
    model.showPopup(paramIdFromIdentifier("ID_QkHelpBox"), 0);

    ASSERT_TRUE(helpTexts.hasText(PARAM_HardLimit));
    model.showParamHelp(set->param(PARAM_HardLimit));
    EXPECT_EQ(help->title, "Hard Limit output");
    EXPECT_EQ(help->text, helpTexts.text(PARAM_HardLimit));
}
