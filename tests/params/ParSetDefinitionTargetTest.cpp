#include "params/definitions/ParSetDefinitionTarget.h"

#include "engine/Common.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/StructureParams.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/PHashedPassword.h"
#include "params/definitions/PPort.h"
#include "params/definitions/PSecretString.h"
#include "params/options/StartupFlags.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the settings writer writes of a set: per element that is saved and has
// a section, its section, key and text.
std::vector<std::pair<std::string, std::string>> writtenKeys(ParSet& set) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (Param* p : set.ordered())
        if (p->getSectionName() != nullptr && p->getSectionName()[0] != '\0' && p->isSaved())
            keys.emplace_back(p->getSectionName(), p->getKeyName(0));
    return keys;
}

TEST(ParSetDefinitionTarget, BuildsTheTreeInTheThreeConfigurations) {
    struct Case {
        paramtest::Configuration configuration;
        int size;
    };
    const Case cases[] = {
        {paramtest::kDefault, 7353}, {paramtest::kMarkerFile, 7331}, {paramtest::kHvd, 6599}};
    for (const Case& c : cases) {
        ScopedStartupFlags flags(c.configuration.flags);
        ParSet set(nullptr, nullptr);
        EXPECT_EQ(set.size(), c.size) << c.configuration.name;
        for (int position = 0; position < set.size(); ++position) {
            const Param* p = set.ordered()[position];
            ASSERT_EQ(set.param(p->id), p);
            EXPECT_EQ(set.orderOf(p->id), position);
        }
    }
}

// Where an id names another element than the one at a tree position, a
// setting can be written to one element and read from another. Over a set
// built over a processing instance, as the program builds it, in every
// configuration: each element's id names that very element, at that very
// position, and each group's stretch holds exactly its elements.
TEST(ParSetDefinitionTarget, EachIdNamesTheElementAtItsPositionInAProgramsSet) {
    ASSERT_TRUE(platform::initFftSpecs());
    for (const paramtest::Configuration& configuration : paramtest::kConfigurations) {
        const char* const name = configuration.name;
        ScopedStartupFlags flags(configuration.flags);
        paramtest::InstanceSet instance;
        ParSet& set = *instance.set;
        std::vector<int> groupEnds;
        int end = 0;
        for (const std::int32_t length : set.groupLengths)
            groupEnds.push_back(end += length);
        std::string wrong;
        for (int position = 0; position < set.size(); ++position) {
            const Param* p = set.ordered()[static_cast<std::size_t>(position)];
            if (set.param(p->id) == p && set.orderOf(p->id) == position)
                continue;
            const auto group = std::upper_bound(groupEnds.begin(), groupEnds.end(), position) -
                               groupEnds.begin();
            const Param* named = set.param(p->id);
            wrong += " position " + std::to_string(position) + " (group " + std::to_string(group + 1) +
                     ") " + paramIdentifier(p->id) + " " + std::to_string(p->id) + ": the id names " +
                     (named == nullptr ? std::string("nothing")
                                       : "position " + std::to_string(set.orderOf(p->id))) +
                     ";";
        }
        EXPECT_EQ(wrong, "") << name;
    }
}

TEST(ParSetDefinitionTarget, ClassesRecordsAndAdjustments) {
    ParSet set(nullptr, nullptr);
    EXPECT_NE(dynamic_cast<PSubLevel*>(set.param(defid::ID_TOPLEVEL)), nullptr);
    EXPECT_STREQ(set.param(defid::ID_TOPLEVEL)->definitionNames.names[0], "Lumivox");
    auto* x = dynamic_cast<PFloat*>(set.param(defid::PARAM_MainWindowPos_X));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getValue(5), -1000.0f);
    EXPECT_STREQ(x->getSectionName(), "Lumivox Configuration");
    EXPECT_STREQ(x->getKeyName(0), "Main Window position X");
    EXPECT_STREQ(x->getShortCode1(), "GlobWPX");
    EXPECT_FALSE(x->translatable);
    EXPECT_FALSE(x->isResetByScope());

    auto* mode = dynamic_cast<PEnum*>(set.param(defid::PARAM_OperatingMode));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getValue(5), 1);
    EXPECT_STREQ(mode->getSaveText(0), "Basic");
    EXPECT_TRUE(mode->setFromSaveText(0, "Extreme Tweaker"));
    EXPECT_EQ(mode->getValue(5), 4);

    auto* webHeader = set.param(10051);
    EXPECT_TRUE(webHeader->exclusiveView);
    EXPECT_EQ(webHeader->exclusiveViewIndex, 0);
    auto* port = dynamic_cast<ValueParam<long long>*>(set.param(525));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->getValue(5), 8080);
    EXPECT_TRUE(port->isEditableInView(0));
    EXPECT_FALSE(port->isEditableInView(3));

    // Two-name key records: files use the second name.
    EXPECT_STREQ(set.param(3837)->getKeyName(0), "Use SCA Input as external RDS input");
    EXPECT_STREQ(set.param(3837)->getKeyRecord(0)->name,
                 "Use secondary input for external RDS input");
    // Remembered answers are written once their popup has given them its options.
    EXPECT_TRUE(set.param(defid::PARAM_close_dontshow)->isSaved());
    EXPECT_FALSE(set.param(defid::PARAM_close_dontshow)->available);
    // The login text is masked and never written; the codec secrets likewise.
    for (int id : {int(defid::NOSAVEPARAM_PASSWORD_LOGIN), 11284, 11286}) {
        auto* s = dynamic_cast<PString*>(set.param(id));
        ASSERT_NE(s, nullptr) << id;
        EXPECT_TRUE(s->password) << id;
        EXPECT_FALSE(s->isSaved()) << id;
    }
    // The active schedule switches start off (no active entry).
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(dynamic_cast<PBool*>(set.param(11650 + i))->getValue(5));
}

TEST(ParSetDefinitionTarget, FineStepRowsStepTheSliderFinelyAndKeepTheirTexts) {
    ParSet set(nullptr, nullptr);
    struct Case {
        int id;
        double value;
        const char* text;
        std::vector<std::int32_t> ticks;
    };
    // The buffer sizes (seconds shown in ms) and the composite level (dB).
    const Case cases[] = {
        {defid::PARAM_NORMALOUTPUT_BufferSize, 0.0253, "Buffer size / Diversity Delay|25.3 ms",
         {1, 1, 100}},
        {defid::PARAM_DSO_BufferSize, 0.0253, "Buffer size|25.3 ms", {1, 1, 100}},
        {defid::PARAM_DSO_Volume, 0.5123, "Composite output level|-5.81 dB (51.2%)", {1, 1, 5}},
    };
    for (const Case& c : cases) {
        auto* f = dynamic_cast<PFloat*>(set.param(c.id));
        ASSERT_NE(f, nullptr) << c.id;
        std::vector<std::int32_t> ticks(3);
        f->getTickSpacing(ticks[0], ticks[1], ticks[2]);
        EXPECT_EQ(ticks, c.ticks) << c.id;
        ASSERT_TRUE(setParamNumber(f, c.value));
        EXPECT_STREQ(f->getViewText(0, 0), c.text) << c.id;
    }
}

TEST(ParSetDefinitionTarget, FreshSetWritesTheTablesSectionsAndKeys) {
    ParSet set(nullptr, nullptr);
    const auto keys = writtenKeys(set);
    std::map<std::string, std::set<std::string>> bySection;
    for (const auto& [section, key] : keys)
        bySection[section].insert(key);
    // No section of a first name, a template without parameters, or the
    // low-latency page's while the feature is on but unwritten elements are absent.
    for (const char* absent : {"VeltaVSX Configuration", "Polling", "User rights", "AGC"})
        EXPECT_EQ(bySection.count(absent), 0u) << absent;
    EXPECT_TRUE(bySection["Lumivox Configuration"].count("Enable web interface"));
    EXPECT_TRUE(bySection["Lumivox Configuration"].count("Password"));
    EXPECT_FALSE(bySection["Lumivox Configuration"].count("Client width"));
    EXPECT_FALSE(bySection["Lumivox Configuration"].count("CPU FEATURES SSE2"));
    EXPECT_TRUE(bySection["Lumivox Dynamic Settings"].count("Schedule time 11"));
    EXPECT_FALSE(bySection["Lumivox Dynamic Settings"].count("Test scheduler 0"));
    EXPECT_TRUE(bySection["Preset info"].count("Config source"));
    EXPECT_TRUE(bySection["Common"].count("Latency (samples)"));
    EXPECT_TRUE(bySection["Korvan Quadrel"].count("Stream hash key"));
    EXPECT_FALSE(bySection["Korvan Quadrel"].count("Password (unsaved)"));
    EXPECT_TRUE(bySection["Korvan Quadrel"].count("Korvan Quadrel Port 99"));
    EXPECT_TRUE(bySection["FM Transmitter"].count("FM Transmitter Calibration - Volume 57000 Hz"));
    EXPECT_TRUE(bySection["Soundcard - Input"].count("Use as channel 1"));
    EXPECT_TRUE(bySection["Soundcard - Normal output"].count("Use as channel 1"));
    EXPECT_TRUE(bySection["Low latency output"].count("Latency (samples)"));
    // Every written pair is unique: keys never collide inside a section, but
    // for the one line the streaming stereo's two reductions share on purpose.
    std::set<std::pair<std::string, std::string>> unique(keys.begin(), keys.end());
    const auto shared = std::count(keys.begin(), keys.end(),
                                   std::pair<std::string, std::string>("Common", "Stream - Reduce stereo to"));
    EXPECT_EQ(shared, 2);
    EXPECT_EQ(unique.size() + 1, keys.size());
}

TEST(ParSetDefinitionTarget, PasswordIsStoredOnlyAsItsHash) {
    ParSet set(nullptr, nullptr);
    auto* password = dynamic_cast<PHashedPassword*>(set.param(defid::PARAM_PASSWORD));
    ASSERT_NE(password, nullptr);
    EXPECT_STREQ(password->getSaveText(0), "");
    EXPECT_TRUE(password->matches(""));
    EXPECT_FALSE(password->setFromText("this text is longer than twenty"));
    ASSERT_TRUE(password->setFromText("secret"));
    const std::string saved = password->getSaveText(0);
    EXPECT_EQ(saved.find("secret"), std::string::npos);
    EXPECT_TRUE(PHashedPassword::isHash(saved.c_str()));
    EXPECT_TRUE(password->matches("secret"));
    EXPECT_FALSE(password->matches("Secret"));
    EXPECT_FALSE(password->matches(""));
    // A hash read back stays as it is; an older file's clear password is hashed.
    ASSERT_TRUE(password->setFromSaveText(0, "older"));
    EXPECT_TRUE(PHashedPassword::isHash(password->getSaveText(0)));
    EXPECT_TRUE(password->matches("older"));
    password->setFromSaveText(0, saved.c_str());
    EXPECT_EQ(std::string(password->getSaveText(0)), saved);
    EXPECT_TRUE(password->matches("secret"));
    EXPECT_STRNE(password->getDisplayText(), "secret");
}

} // namespace

namespace {

TEST(ParSetDefinitionTarget, StreamKeyIsReadableOnlyInTheMainWindow) {
    ParSet set(nullptr, nullptr);
    auto* key = dynamic_cast<PSecretString*>(set.param(5350));
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(PSecretString::isSecret(key));
    EXPECT_FALSE(PSecretString::isSecret(set.param(11284)));
    char hex[] = "00112233445566778899aabbccddeeff";
    key->setValue(hex);
    EXPECT_STREQ(key->getSaveText(0), hex); // receivers need it: the file keeps it
    EXPECT_STREQ(key->getText(0), hex);
    EXPECT_NE(std::string(key->getValueText(0, 0)).find(hex), std::string::npos);
    for (int view : {3, 17, 30}) {
        EXPECT_STREQ(key->getText(view), "") << view;
        EXPECT_EQ(std::string(key->getValueText(view, 0)).find(hex), std::string::npos) << view;
    }
    EXPECT_STREQ(key->getDisplayText(), "*");
    EXPECT_FALSE(key->isEditableInView(0)); // changed only by its two buttons
}

} // namespace

namespace {

// The stream version returns to its first option ("1", value 0) when it
// becomes unavailable, not to its factory default.
TEST(ParSetDefinitionTarget, AnUnavailableStreamVersionReturnsToVersionOne) {
    ParSet set(nullptr, nullptr);
    auto* version = dynamic_cast<PEnum*>(set.paramNamed("PARAM_QDRL_Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->value, 3);
    EXPECT_EQ(version->alternativeDefault, 0);
    EXPECT_TRUE(version->resetToDefaultWhenUnavailable);
}

TEST(ParSetDefinitionTarget, DefaultsComeFromTheProcessingInstance) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir home;
    auto common = std::make_unique<Common>(nullptr, false, home.path().string().c_str());
    common->webPort = 8090;
    common->setWhitelist("10.0.0.0/8");
    std::snprintf(common->schedule.times[3], sizeof common->schedule.times[3], "sat 12:00");
    common->schedule.currentIndex = 3;
    ParSet set(common.get(), nullptr);
    EXPECT_EQ(dynamic_cast<ValueParam<long long>*>(set.param(525))->getValue(5), 8090);
    EXPECT_STREQ(dynamic_cast<PString*>(set.param(4121))->getValue(5), "10.0.0.0/8");
    EXPECT_STREQ(dynamic_cast<PString*>(set.param(11500 + 3))->getValue(5), "sat 12:00");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dynamic_cast<PBool*>(set.param(11650 + i))->getValue(5), i == 3) << i;
}

} // namespace

namespace {

TEST(ParSetDefinitionTarget, PortsOutsideTheRangeAreRefused) {
    ParSet set(nullptr, nullptr);
    for (int id : {525, 4417, 4417 + 99}) {
        auto* port = dynamic_cast<PPort*>(set.param(id));
        ASSERT_NE(port, nullptr) << id;
        const long long factory = port->getValue(5);
        for (const char* bad : {"0", "65536", "99999", "-5", "port"}) {
            EXPECT_FALSE(port->setFromText(bad)) << bad;
            EXPECT_EQ(port->getValue(5), factory) << bad;
        }
        EXPECT_TRUE(port->setFromText("8081"));
        EXPECT_EQ(port->getValue(5), 8081);
        port->setFromSaveText(0, "70000");
        EXPECT_EQ(port->getValue(5), factory); // a bad file value gives the factory default
        port->setFromSaveText(0, "65535");
        EXPECT_EQ(port->getValue(5), 65535);
        EXPECT_FALSE(port->setValue(0));
        EXPECT_EQ(port->getValue(5), 65535);
    }
    // The AES67 stream number is no port: it keeps its own range.
    EXPECT_EQ(dynamic_cast<PPort*>(set.param(4013)), nullptr);
}

} // namespace
