#include "web/ValueProtocol.h"

#include "dsp/PhaseRotation.h"
#include "params/PFloatVariants.h"

#include "ValueTree.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/InstanceDisplaySources.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PDisplayText.h"
#include "params/WaveParams.h"
#include "WebClient.h"
#include "platform/LastActivity.h"
#include "web/HttpRequest.h"
#include "web/HttpServer.h"
#include "web/WidgetScripts.h"
#include "web/ClassicPages.h"
#include "support/FakeSampleRing.h"
#include "support/PeerSkip.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using webtest::TreeHost;

constexpr int kRemoteView = 29;

struct Parts {
    std::vector<std::string> parts;
    std::vector<bool> finals;
    std::string all() const {
        std::string s;
        for (const std::string& p : parts) {
            s += p;
        }
        return s;
    }
};

std::string json(TreeHost& host, std::string_view text, int view = kRemoteView, Parts* parts = nullptr,
                 bool* webChange = nullptr) {
    Parts local;
    Parts& out = parts != nullptr ? *parts : local;
    const web::ValueOutcome o = web::answerJson(host, view, text, [&](const void* d, std::size_t n, bool final) {
        out.parts.emplace_back(static_cast<const char*>(d), n);
        out.finals.push_back(final);
    });
    if (webChange != nullptr) {
        *webChange = o.webChange;
    }
    return out.all();
}

TEST(UrlDecode, EscapesPlusAndAShortPercent) {
    const std::pair<const char*, const char*> cases[] = {
        {"%2f%2F", "//"}, {"a+b", "a b"}, {"%7B%22x%22%7D", "{\"x\"}"}, {"%zz", std::string("\0", 1).c_str()},
        {"50%", "50%"},   {"5%4", "5%4"}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        const std::string expected = std::strcmp(in, "%zz") == 0 ? std::string("\0", 1) : std::string(out);
        EXPECT_EQ(web::urlDecode(in), expected) << in;
    }
}

TEST(JsonValues, SetsAValueAndAnswersOneEntry) {
    TreeHost host;
    bool change = false;
    const std::string reply = json(host, "{\"12003\":{\"forced\":\"1\",\"new_value\":\"9000\"}}", kRemoteView, nullptr, &change);
    EXPECT_EQ(host.get<PInt>(webtest::kPortId).getValue(5), 9000);
    EXPECT_TRUE(change);
    EXPECT_EQ(host.model.changed.load(), 1); // the passes run after the request
    EXPECT_EQ(reply.rfind("{ \"12003\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"9000\", \"text\": \"Port|", 0), 0u)
        << reply;
    EXPECT_EQ(reply.substr(reply.size() - 6), "\" } }\n");

    // URL-encoded, two objects: only the one with a new value changes.
    json(host, "%7B%2212001%22:%7B%22new_value%22:%220.5%22%7D,%2212002%22:%7B%22forced%22:%221%22%7D%7D");
    EXPECT_FLOAT_EQ(host.get<PFloat>(webtest::kVolumeId).getValue(5), 0.5f);
    EXPECT_FALSE(host.get<PBool>(webtest::kOnId).getValue(5));
    const std::string volume = json(host, "{\"12001\":{}}", kRemoteView, nullptr, &change);
    EXPECT_NE(volume.find("\"value\": \"0.500000\""), std::string::npos) << volume;
    EXPECT_FALSE(change); // reading is no change

    // Out of range or no number: refused, the value stays.
    json(host, "{\"12003\":{\"new_value\":\"70000\"}}");
    json(host, "{\"12001\":{\"new_value\":\"nan\"}}");
    json(host, "{\"12001\":{\"new_value\":\"2\"}}");
    EXPECT_EQ(host.get<PInt>(webtest::kPortId).getValue(5), 9000);
    EXPECT_FLOAT_EQ(host.get<PFloat>(webtest::kVolumeId).getValue(5), 0.5f);
}

// A level in decibels whose slider ends are rounded to whole decibels and
// whose top is "off" (a band's limit level: 1024 .. 2097152 against 32768,
// off from 2050000): a view takes every value a settings file takes, the
// defined lowest below the rounded slider end and the off value above it
// included.
TEST(JsonValues, ALevelTakesFromAViewEveryValueASettingsFileTakes) {
    constexpr int kLimitId = 12009;
    TreeHost host([](ParSet& set, int& counter) {
        webtest::buildValueTree(set, counter);
        auto* limit = new PFloatDb(set.model, set.textBuffer(), kLimitId, 2, {}, {1, "Web"}, {1, "Limit"},
                                   {"Limit|%+.2f dB"}, 1024, 2097152, 33554432, 2097152, 5, 32768, 1);
        limit->setHighEndText("off", 2050000);
        set.registerParam(limit, counter);
        set.settingsEnd = set.size();
    });
    auto& limit = host.get<PFloatDb>(kLimitId);
    struct Case {
        const char* text;
        float expected; ///< 0: refused (the view leaves the value, the file takes the factory off)
    };
    const Case cases[] = {
        {"1024", 1024.0f},       // the defined lowest, below the slider's rounded end
        {"8192", 8192.0f},       // inside the slider's range
        {"2097152", 2097152.0f}, // off (the factory value), above the slider's rounded end
        {"1000", 0.0f},          // below the defined lowest
        {"40000000", 0.0f},      // above the defined highest
    };
    const auto same = [&](float expected, const char* what, const char* text) {
        if (expected >= 2050000.0f)
            EXPECT_FALSE(limit.isOn()) << what << " " << text << ": " << limit.getValue(5);
        else
            EXPECT_FLOAT_EQ(limit.getValue(5), expected) << what << " " << text;
    };
    for (const Case& c : cases) {
        limit.setValue(65536.0f);
        json(host, "{\"12009\":{\"new_value\":\"" + std::string(c.text) + "\"}}");
        same(c.expected != 0.0f ? c.expected : 65536.0f, "view", c.text);
        limit.setValue(65536.0f);
        limit.setFromSaveText(0, c.text);
        same(c.expected != 0.0f ? c.expected : 2097152.0f, "file", c.text);
    }
}

TEST(JsonValues, ErrorsBecomeEntriesOfTheOneReplyObject) {
    TreeHost host;
    const std::pair<const char*, const char*> cases[] = {
        {"", "{  }\n"},
        {"{\"99999\":{}}", "{ \"99999\": \"ERROR_UNKNOWN_ID\" }\n"},
        {"{\"-5\":{}}", "{ \"-5\": \"ERROR_UNKNOWN_ID\" }\n"},
        {"{{}}", "{ \"ERROR_NO_ID_SENT\", \"ERROR_NOT_ALL_BRACKETS_MATCHED\" }\n"},
        {"}", "{ \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n"},
        {"{{{{{{{{", "{ \"ERROR_TOO_MANY_OPENING_BRACKETS\", \"ERROR_NOT_ALL_BRACKETS_MATCHED\" }\n"},
        {"{\"12002\":{\"new_value\"", "{ \"ERROR_NOT_ALL_BRACKETS_MATCHED\" }\n"},
        {"{\"12002\":{\"x", "{ \"ERROR_REACHED_END_WITHOUT_CLOSING_QUITE\", \"ERROR_NOT_ALL_BRACKETS_MATCHED\" }\n"},
        {"{\"12002\"::", "{ \"ERROR_SEMICOLON_FOUND_WITHOUT_KEY\", \"ERROR_NOT_ALL_BRACKETS_MATCHED\" }\n"},
        {"{\"12002\",", "{ \"ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY\", \"ERROR_NOT_ALL_BRACKETS_MATCHED\" }\n"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(json(host, in), out) << in;
    }
    // An unknown key is named, the object still answered, and parsing stops after it.
    const std::string unknown = json(host, "{\"12002\":{\"colour\":\"red\"},\"12003\":{}}");
    EXPECT_EQ(unknown.rfind("{ \"UNKNOWN_KEY_RECEIVED\": \"colour\", \"12002\": {", 0), 0u) << unknown;
    EXPECT_EQ(unknown.find("12003"), std::string::npos);
}

TEST(JsonValues, OnlyEditableValuesChangeWhateverTheirType) {
    TreeHost host;
    auto& mode = host.get<PEnum>(webtest::kModeId);
    auto& on = host.get<PBool>(webtest::kOnId);
    mode.editableInView[5] = 0;
    on.editableInView[5] = 0;
    bool change = false;
    const std::string reply =
        json(host, "{\"12004\":{\"new_value\":\"Hard\"},\"12002\":{\"new_value\":\"1\"}}", 5, nullptr, &change);
    EXPECT_EQ(mode.getValue(5), 0);
    EXPECT_FALSE(on.getValue(5));
    EXPECT_NE(reply.find("\"12004\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"Off\""), std::string::npos)
        << reply;
    EXPECT_EQ(host.model.changed.load(), 0);
    // Another view may.
    json(host, "{\"12004\":{\"new_value\":\"Hard\"}}", 7);
    EXPECT_EQ(mode.getValue(5), 2);
    // A locked parameter refuses every view.
    on.passwordLocked = true;
    json(host, "{\"12002\":{\"new_value\":\"1\"}}", 7);
    EXPECT_FALSE(on.getValue(5));
}

// A list that keeps an unlisted choice a settings file named (a network
// interface this machine lacks) takes from a view only what it lists, or the
// held choice back; other names leave it as it was.
TEST(JsonValues, AListThatKeepsAnUnlistedChoiceTakesOnlyListedOnesFromAView) {
    TreeHost host;
    auto& mode = host.get<PEnum>(webtest::kModeId);
    mode.allowUnknown = true;
    mode.setFromSaveText(0, "eth7");
    ASSERT_TRUE(mode.unknownActive);
    const std::pair<const char*, const char*> cases[] = {
        {"eth9", "eth7"}, {"eth7", "eth7"}, {"Soft", "Soft"}, {"eth9", "Soft"}, {"eth7", "Soft"}, {"Off", "Off"},
    };
    for (const auto& [sent, kept] : cases) {
        json(host, std::string("{\"12004\":{\"new_value\":\"") + sent + "\"}}", 5);
        EXPECT_STREQ(mode.getSaveText(0), kept) << sent;
    }
}

TEST(JsonValues, WebViewsNameFilesOnlyInsideTheirFolder) {
    TreeHost host;
    auto& file = host.get<PString>(webtest::kWatchedFileId);
    const std::pair<const char*, bool> cases[] = {
        {"next.qks", true}, {"shows/next.qks", true}, {"/etc/passwd", false},
        {"../next.qks", false}, {"shows/../../x.qks", false}, {"..", false}, {"a..b.qks", true},
    };
    for (const auto& [name, accepted] : cases) {
        file.setValue(const_cast<char*>("before"));
        json(host, "{\"" + std::to_string(webtest::kWatchedFileId) + "\":{\"new_value\":\"" + name + "\"}}", 5);
        EXPECT_STREQ(file.getValue(5), accepted ? name : "before") << name;
        // The same through a typed update message.
        file.setValue(const_cast<char*>("before"));
        char id[16];
        std::snprintf(id, sizeof id, "%X,", static_cast<unsigned>(webtest::kWatchedFileId));
        std::string message = id + std::to_string(std::strlen(name));
        for (const char* c = name; *c; ++c) {
            message += "," + std::to_string(static_cast<unsigned char>(*c));
        }
        web::answerUpdate(host, 7, message + "/", [](const void*, std::size_t, bool) {});
        EXPECT_STREQ(file.getValue(5), accepted ? name : "before") << name << " (update)";
    }
    // Other texts take any name.
    json(host, "{\"12005\":{\"new_value\":\"/etc/passwd\"}}", 5);
    EXPECT_STREQ(host.get<PString>(webtest::kNoteId).getValue(5), "/etc/passwd");
}

TEST(JsonValues, TextsAreMaskedEscapedAndUtf8) {
    TreeHost host;
    host.get<PString>(webtest::kNoteId).setValue(const_cast<char*>("a\"b\\c<d\xE9\n"));
    host.get<PSecretString>(webtest::kKeyId).setValue(const_cast<char*>("stream-key-123"));
    host.get<PString>(webtest::kPasswordId).setValue(const_cast<char*>("hunter2"));
    const std::string reply = json(host, "{\"12005\":{},\"12006\":{},\"12007\":{}}");
    EXPECT_NE(reply.find("\"value\": \"a\\\"b\\\\c\\u003cd\xC3\xA9\\n\""), std::string::npos) << reply;
    EXPECT_EQ(reply.find("stream-key-123"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("hunter2"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"12007\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"\""), std::string::npos)
        << reply;
    // Every byte of the reply is valid UTF-8 (a browser drops the socket otherwise).
    for (std::size_t i = 0; i < reply.size(); ++i) {
        const auto c = static_cast<unsigned char>(reply[i]);
        if (c >= 0x80) {
            ASSERT_TRUE(c >= 0xC2 && c <= 0xC3 && i + 1 < reply.size()) << i;
            ASSERT_EQ(static_cast<unsigned char>(reply[i + 1]) & 0xC0, 0x80) << i;
            ++i;
        }
    }
}

// The displays the pages draw as text or as a caption: each read answers
// with the text the window shows, and the classic script marks a text that
// only names what follows it.
/// An RDS encoder with a programme name on air and no radio text.
struct OnAir final : RdsTextSource {
    bool takeTextChanged(int) override { return false; }
    std::int32_t updateCounter() const override { return 0; }
    std::int32_t currentIndex(int source) const override { return source == 0 ? 0 : -1; }
    std::int32_t fallbackNumber(int) const override { return 0; }
    bool longTexts(int) const override { return false; }
    const char* listEntry(int, std::int32_t) const override { return "LUMIVOX"; }
    const char* fallbackText(bool, std::int32_t) const override { return ""; }
    const char* plainText() const override { return ""; }
};

/// A BS412 limiter whose level ring holds 0.25 in its newest entry and 0.75 before it.
struct LimiterLevels final : Bs412Source {
    LimiterLevels() : level(kRingLength, 0.75f) {
        // The newest entry, the oldest of the 300 s the graph spans (four a
        // second, wrapped round the ring's start) and the one before it.
        level[kWrite] = 0.25f;
        level[PBs412::ringIndex(kWrite, 1199)] = 0.5f;
        level[PBs412::ringIndex(kWrite, 1200)] = 0.125f;
    }
    bool takeNewLevel() override { return false; }
    bool takeNewHistory() override { return false; }
    bool hasHistory() const override { return true; }
    std::int32_t writePosition() const override { return kWrite; }
    const float* ring(int k) const override { return k == 9 ? level.data() : nullptr; }
    static constexpr std::int32_t kWrite = 100;
    std::vector<float> level;
};

// The BS412 level graph answers 200 columns from the oldest entry the
// window draws to the newest, each with the level ring's value there.
TEST(JsonValues, TheLimitersLevelGraphAnswersItsRingFromOldestToNewest) {
    static LimiterLevels limiter;
    TreeHost host([](ParSet& set, int& counter) {
        webtest::buildValueTree(set, counter);
        set.registerParam(new PBs412(set.model, set.textBuffer(), 12200, &limiter, false, true, {"|"}), counter);
        set.settingsEnd = set.size();
    });
    const std::string reply = json(host, "{\"12200\":{}}");
    EXPECT_NE(reply.find("\"graph\": \"level\", \"range\": \"9.000000\", \"columns\": [[0.500],[0.750],"),
              std::string::npos) << reply;
    EXPECT_NE(reply.find(",[0.750],[0.250]] }"), std::string::npos) << reply.substr(reply.size() - 80);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '[') - 1, 200);
}

// A wave answers the level of its latest samples: the 1,024 that end 256
// before the view's write position (a further 1,024 back for each whole
// 192 kHz above the first), never the ones beyond them or past the write
// position, which may be a whole ring old.
TEST(JsonValues, AWaveAnswersThePeakOfItsLatestSamples) {
    static testsupport::FakeRing ring(8192);
    TreeHost host([](ParSet& set, int& counter) {
        webtest::buildValueTree(set, counter);
        set.registerParam(new PWave(set.model, set.textBuffer(), 12220, TYPE_WAVE, &ring, nullptr,
                                    nullptr, false, false, false, {1, "Display"}, {1, "Wave span"},
                                    0.1f),
                          counter);
        set.settingsEnd = set.size();
    });
    const struct {
        float rate;
        std::int32_t write;
        std::int32_t inside;     // gets a quarter of full scale
        std::int32_t outside[3]; // get full scale
    } cases[] = {
        {48000.0f, 5000, 4000, {3719, 4744, 5100}},
        {48000.0f, 100, 8035, {7011, 100 - 256, 200}}, // the window wraps to the ring's end
        {192000.0f, 5000, 3720, {3719, 4744, 5100}},
        {384000.0f, 5000, 2696, {2695, 3720, 4800}},
    };
    for (const auto& c : cases) {
        std::fill(ring.data.begin(), ring.data.end(), 0.0f);
        ring.rate = c.rate;
        ring.write = c.write;
        ring.data[static_cast<std::size_t>(c.inside)] = -8192.0f;
        for (const std::int32_t at : c.outside)
            ring.data[static_cast<std::size_t>((at + 8192) % 8192)] = 32767.0f;
        const std::string reply = json(host, "{\"12220\":{}}");
        EXPECT_NE(reply.find("\"value\": \"0.250000\", \"value_db\": \"-12.041200\""),
                  std::string::npos)
            << c.rate << " Hz, write " << c.write << ": " << reply;
    }
    // Silence reads as the floor of -120 dB.
    std::fill(ring.data.begin(), ring.data.end(), 0.0f);
    EXPECT_NE(json(host, "{\"12220\":{}}")
                  .find("\"value\": \"0.000000\", \"value_db\": \"-120.000000\""),
              std::string::npos);
    EXPECT_EQ(ring.readers, 0) << "every read is registered and ended";
}

// The phase rotator's curve answers its bins up to 10 kHz, and its tables
// are computed again only after a setting changed, not for every read.
TEST(JsonValues, ThePhaseRotatorsCurveIsComputedWhenItsSettingsChange) {
    static PhaseRotationSettings settings;
    static PhaseRotation analyser(&settings);
    static RotatorCurve curve(analyser);
    TreeHost host([](ParSet& set, int& counter) {
        webtest::buildValueTree(set, counter);
        set.registerParam(new PPhaseRotator(set.model, set.textBuffer(), 12210, &curve, {"|"}), counter);
        set.settingsEnd = set.size();
    });
    const auto phases = [&host] {
        const std::string reply = json(host, "{\"12210\":{}}");
        const std::size_t from = reply.find("\"phases\": [");
        return from == std::string::npos ? std::string() : reply.substr(from, reply.find(']', from) - from);
    };
    Param& rotator = *host.set.param(12210);
    // A computation marks every view changed (the window redraws the curve then).
    settings.rotations = 3.0f;
    const std::string first = phases();
    EXPECT_TRUE(rotator.takeChanged(kRemoteView));
    // 10 kHz of 44.1 kHz at 4,096 points: 928 bins.
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 927) << first.substr(0, 80);
    EXPECT_EQ(phases(), first);
    EXPECT_FALSE(rotator.takeChanged(kRemoteView)) << "read again without a change: not computed again";
    settings.rotations = 2.0f;
    const std::string second = phases();
    EXPECT_TRUE(rotator.takeChanged(kRemoteView));
    EXPECT_NE(second, first);
}

TEST(JsonValues, StatusDisplaysAnswerWhatTheWindowShowsAndCaptionsAreMarked) {
    enum : int { kCpu = 12100, kBand, kResampler, kCaption, kStatus, kHiss, kAsio, kRds, kErrors, kMeter, kGroup, kEmptyGroup };
    // A loudness meter (the window names it) and a meter of another kind.
    constexpr int kLoudness = 14441;
    static DisplayByte hissData;
    static OnAir onAir;
    TreeHost host([](ParSet& set, int& counter) {
        webtest::buildValueTree(set, counter);
        ParamOwner* m = set.model;
        char* tb = set.textBuffer();
        auto* cpu = new PSummaryMini(m, tb, kCpu, TYPE_SOUNDCARDMINI);
        cpu->integer = -6;
        cpu->number = 0.42f;
        set.registerParam(cpu, counter);
        auto* band = new PBandpassMini(m, tb, kBand);
        band->highPass = 30;
        band->lowPass = 20000;
        band->transmitterLowPass = 15000;
        band->source = 2;
        set.registerParam(band, counter);
        set.registerParam(new PResample(m, tb, kResampler, {"Resampling|"}), counter);
        set.registerParam(new PDisplayText(m, tb, kCaption, 20, "", {"Band 1|"}), counter);
        set.registerParam(new PDisplayText(m, tb, kStatus, 20, "Off.", {"Status|%s"}), counter);
        set.registerParam(new PFlagDisplay(m, tb, kHiss, TYPE_FMHISS, &hissData, {"|"}), counter);
        auto* asio = new PAsioBufferInfo(m, tb, kAsio, {"|"});
        asio->setValues(1.0f / 48000.0f, 256, 480, 960.0f);
        set.registerParam(asio, counter);
        set.registerParam(new PRds(m, tb, kRds, &onAir, 2), counter);
        auto* errors = new PKorvanKoekError(m, tb, kErrors);
        for (const char* message : {"Key missing", "Bad frame", "Key missing"})
            errors->addMessage(message);
        set.registerParam(errors, counter);
        for (const int id : {kLoudness, static_cast<int>(kMeter)}) {
            auto* meter = new PDisplayOne(m, tb, id, 1, 30, -30, 6, 1, nullptr, false, true, 4, nullptr, 0, false,
                                          {"|"});
            // A reading of -16.4 LUFS, an amplitude of 10^(-16.4 / 20).
            for (auto& v : meter->values)
                v[1] = 0.15136f;
            set.registerParam(meter, counter);
        }
        // Group headers as the meter overview's pass leaves them: one of
        // five band columns with a scale's width beside them, one whose
        // block has no bands.
        for (const int id : {static_cast<int>(kGroup), static_cast<int>(kEmptyGroup)}) {
            auto* header = new PHr(m, tb, id, {"Group|"});
            header->span = id == kGroup ? 5 : 0;
            header->layoutWidth = id == kGroup ? 7 : 0;
            set.registerParam(header, counter);
        }
        set.settingsEnd = set.size();
    });
    hissData.set(0);
    const auto read = [&host](int id) { return json(host, "{\"" + std::to_string(id) + "\":{}}"); };
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {kCpu, "\"text\": \"CPU 42%\""},
        {kBand, "\"text\": \"30 Hz \xC2\xBB 20000 Hz (FM: 15000 Hz)\""},
        {kResampler, "\"text\": \"Not resampling\""},
        {kCaption, "\"value\": \"\", \"text\": \"Band 1|\""},
        {kStatus, "\"value\": \"Off.\", \"text\": \"Status|Off.\""},
        {kHiss, "\"text\": \"FM hiss analysis: waiting for data\""},
        {kAsio, "\"text\": \"Granularity 256 samples\\nLatency 30.0 ms (10.0 processing + 20.0 buffering)\""},
        {kRds, "\"text\": \"LUMIVOX\\n(no radio text)\""},
        // The entries, then the list as the window words it.
        {kErrors, "{ \"0\": { \"count\": 2, \"text\": \"Key missing\" }, \"1\": { \"count\": 1, \"text\": \"Bad "
                  "frame\" }, \"text\": \"Key missing (\xC3\x97" "2)\\nBad frame\" }"},
        {kLoudness, "\"reading\": \"-16.4 LUFS\""},
        // A header: the columns its group takes (at least one) and the width it reserves.
        {kGroup, "\"columns\": \"5\", \"layoutWidth\": \"7\""},
        {kEmptyGroup, "\"columns\": \"1\", \"layoutWidth\": \"0\""},
    };
    for (const auto& c : cases) {
        const std::string reply = read(c.id);
        EXPECT_NE(reply.find(c.text), std::string::npos) << reply;
        EXPECT_EQ(reply.find("ERROR_UNSUPPORTED_PARAMETER_TYPE"), std::string::npos) << reply;
    }
    // Only the meters the window names have a reading; an empty list says so.
    EXPECT_EQ(read(kMeter).find("reading"), std::string::npos) << read(kMeter);
    dynamic_cast<PKorvanKoekError*>(host.set.param(kErrors))->clearEntries(-1);
    EXPECT_NE(read(kErrors).find("{ \"text\": \"No errors\" }"), std::string::npos) << read(kErrors);
    // The hiss remover's analysis counts each frame its block delivered.
    hissData.set(1);
    EXPECT_NE(read(kHiss).find("live, 1 updates"), std::string::npos);
    EXPECT_NE(read(kHiss).find("live, 1 updates"), std::string::npos) << "no new frame, no new count";

    std::string script;
    web::ClassicScriptContext context;
    context.view = kRemoteView;
    web::writeClassicWidgetScript(host.set.ordered(), context, [&script](std::string_view part) { script += part; });
    EXPECT_NE(script.find("WIDGET[" + std::to_string(kCaption) + "].label_only = true;"), std::string::npos);
    EXPECT_EQ(script.find("WIDGET[" + std::to_string(kStatus) + "].label_only"), std::string::npos);
    EXPECT_NE(script.find("WIDGET[14441].caption = \"Momentary (400 ms)\";"), std::string::npos);
    EXPECT_EQ(script.find("WIDGET[" + std::to_string(kMeter) + "].caption"), std::string::npos);
}

TEST(JsonValues, ButtonsArePressedEachTimeTheyAreNamed) {
    TreeHost host;
    const std::string reply = json(host, "{\"12008\":{},\"12008\":{}}", 9);
    EXPECT_EQ(host.model.presses, 2);
    EXPECT_EQ(host.model.lastView, 9);
    EXPECT_EQ(reply.rfind("{ \"12008\": { \"enabled\": \"1\", \"active\": \"1\", \"text\": \"Press", 0), 0u) << reply;
    host.get<PButton>(webtest::kButtonId).editableInView[9] = 0;
    EXPECT_NE(json(host, "{\"12008\":{}}", 9).find("\"enabled\": \"0\""), std::string::npos);
    EXPECT_EQ(host.model.presses, 2);
    // Classes without a JSON form say so.
    EXPECT_EQ(json(host, "{\"12000\":{}}"), "{ \"12000\": \"ERROR_UNSUPPORTED_PARAMETER_TYPE\" }\n");
}

// A press answers why its action refused, or that it did not; a button
// that is not pressed (the program still starting, the button unavailable
// or not editable) answers no refusal at all.
TEST(JsonValues, APressAnswersItsActionsRefusal) {
    TreeHost host;
    host.model.refuseWith = "No stream key made from the password";
    EXPECT_NE(json(host, "{\"12008\":{}}", 9).find("\"refusal\": \"No stream key made from the password\""),
              std::string::npos);
    host.model.refuseWith.clear();
    EXPECT_NE(json(host, "{\"12008\":{}}", 9).find("\"refusal\": \"\""), std::string::npos)
        << "the next press that did its work says so";
    host.isReady = false; // still starting: not pressed, so nothing to refuse
    EXPECT_EQ(json(host, "{\"12008\":{}}", 9).find("refusal"), std::string::npos);
    host.isReady = true;
    auto& button = host.get<PButton>(webtest::kButtonId);
    button.available = false; // its feature is off
    EXPECT_EQ(json(host, "{\"12008\":{}}", 9).find("refusal"), std::string::npos);
    button.available = true;
    button.editableInView[9] = 0;
    EXPECT_EQ(json(host, "{\"12008\":{}}", 9).find("refusal"), std::string::npos);
    EXPECT_EQ(host.model.presses, 2);
}

TEST(JsonValues, LargeRepliesGoOutInParts) {
    TreeHost host;
    std::string request;
    for (int i = 0; i < 8000; ++i) {
        request += "{\"12003\":{}}";
    }
    Parts parts;
    const std::string reply = json(host, request, kRemoteView, &parts);
    ASSERT_GE(parts.parts.size(), 2u);
    for (std::size_t i = 0; i < parts.parts.size(); ++i) {
        EXPECT_EQ(parts.finals[i], i + 1 == parts.parts.size());
        EXPECT_LE(parts.parts[i].size(), web::kJsonPartBytes + 200);
    }
    EXPECT_EQ(reply.rfind("{ \"12003\"", 0), 0u);
    EXPECT_EQ(reply.substr(reply.size() - 3), " }\n");
}

struct UpdateReply {
    std::vector<std::uint16_t> words;
    int parts = 0;
    bool change = false;
};

UpdateReply update(TreeHost& host, std::string_view messages, int view = kRemoteView) {
    UpdateReply r;
    const web::ValueOutcome o = web::answerUpdate(host, view, messages, [&](const void* d, std::size_t n, bool) {
        const auto* w = static_cast<const std::uint16_t*>(d);
        r.words.insert(r.words.end(), w, w + n / 2);
        ++r.parts;
    });
    r.change = o.webChange;
    return r;
}

TEST(UpdateMessages, RecordsEndWith9999AndUnknownIdsAreCounted) {
    TreeHost host;
    const UpdateReply empty = update(host, "");
    EXPECT_EQ(empty.parts, 1);
    EXPECT_TRUE(empty.words.empty());

    // 2EE2 = 12002: the remote view always gets the record.
    const UpdateReply one = update(host, "2EE2/");
    ASSERT_FALSE(one.words.empty());
    EXPECT_EQ(one.words.back(), 9999);
    ASSERT_GT(one.words.size(), 4u);
    EXPECT_EQ(one.words[3], webtest::kOnId); // the record's id word

    const std::uint32_t errors = errorCount.load();
    const UpdateReply unknown = update(host, "FFFF/2EE2/");
    EXPECT_EQ(errorCount.load(), errors + 1);
    EXPECT_NE(lastErrorText().find("HttpServer: Got unknown widget ID: 65535"), std::string::npos);
    EXPECT_EQ(unknown.words, one.words); // the rest of the request is served

    // Lower-case letters are bad characters, skipped: "2ee2" reads as id 0x22.
    EXPECT_TRUE(update(host, "2ee2/").words.empty());
    EXPECT_NE(lastErrorText().find("unknown widget ID: 34"), std::string::npos);

    // Typed text (its length, then its characters) changes the setting: a web change.
    const UpdateReply typed = update(host, "2EE5,2,104,105/", 7);
    EXPECT_TRUE(typed.change);
    EXPECT_STREQ(host.get<PString>(webtest::kNoteId).getValue(5), "hi");
    EXPECT_FALSE(update(host, "2EE5/", 7).change);
}

} // namespace

namespace {

/// The server over the small tree, on a free loopback port and a fake clock.
class TreeServer : public ::testing::Test {
public:
    TreeServer() : port(webtest::freePort()) {
        web::HttpServer::Options o;
        o.bindAddress = INADDR_LOOPBACK;
        o.clock = &clock;
        o.whitelistText = [] { return std::string("127.0.0.1"); };
        server = std::make_unique<web::HttpServer>(host, port, store, std::move(o));
        for (int i = 0; i < 200 && !server->listening(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::string get(std::string_view request) {
        const int fd = webtest::connectTo(port);
        webtest::sendAll(fd, request);
        std::string reply = webtest::readAll(fd);
        ::close(fd);
        return reply;
    }

    TreeHost host;
    platform::FakeClock clock;
    WebSessionStore store;
    std::uint16_t port;
    std::unique_ptr<web::HttpServer> server;
};

TEST_F(TreeServer, WidgetScriptNamesTheSessionAndEveryWidgetKind) {
    const std::string first = get("GET /objects.js HTTP/1.0\r\n\r\n");
    EXPECT_EQ(first.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\n"
                          "Cache-Control: hmax-age=3600\r\n\r\nlet WEBSOCKETS_SUPPORTED = true ;\n\nlet GUI_INDEX = \"",
                          0),
              0u)
        << first;
    const std::size_t at = first.find("GUI_INDEX = \"") + 13;
    const std::string session = first.substr(at, first.find('"', at) - at);
    EXPECT_NE(session, "0");
    EXPECT_NE(first.find("T[12001]=7;T[12002]=8;T[12003]=7;T[12004]=12;T[12005]=11;"), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 2), ";\n");
    // The session's own number comes back; a gone one gets the 409 reply.
    EXPECT_NE(get("GET /objects.js?" + session + " HTTP/1.0\r\n\r\n").find("GUI_INDEX = \"" + session + "\""),
              std::string::npos);
    EXPECT_EQ(get("GET /objects.js?77 HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\n"
              "Access-Control-Allow-Origin: *\r\n\r\nSession is no longer active");
    // The settings run the server: nothing for the client to say; run by
    // the command line's port and whitelist, it names the port.
    EXPECT_NE(first.find("\nconst SERVER_ORIGIN = {commandLinePort: 0, commandLineWhitelist: false};\n"),
              std::string::npos);
    host.settingsRunServer = false;
    host.whitelistFromCommandLine = true;
    EXPECT_NE(get("GET /objects.js HTTP/1.0\r\n\r\n")
                  .find("\nconst SERVER_ORIGIN = {commandLinePort: " + std::to_string(port) +
                        ", commandLineWhitelist: true};\n"),
              std::string::npos);
}

// The classic script: per parameter one constructor call with its labels
// split at the bar, its state and value for the session's view; a password
// never shows its text; texts are escaped for the script string; the
// script runs (node, when there is one) and fills WIDGET.
TEST_F(TreeServer, ClassicWidgetScriptCallsOneConstructorPerParameter) {
    const std::string reply = get("GET /old_objects.js HTTP/1.0\r\n\r\n");
    ASSERT_EQ(reply.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\n", 0), 0u)
        << reply;
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.rfind("var WEBSOCKETS_SUPPORTED = true ;\n\nvar GUI_INDEX = \"", 0), 0u);
    for (const char* call : {"AddHeader(12000,T,T,\"Root\",\"\");\n",
                             "AddBool(12002,T,T,\"On\",\"",
                             "AddEnum(12004,T,T,\"Mode\",\"Off\",0,0);\n",
                             "AddString(12005,T,T,\"Note\",T,F,0,\"\",100);\n",
                             "AddString(12007,T,T,\"Password\",T,T,0,\"\",100);\n",
                             "AddButton(12008,"}) {
        EXPECT_NE(body.find(call), std::string::npos) << call << "\n" << body;
    }
    EXPECT_NE(body.find("AddSlider(12001,T,T,\"Volume\",\""), std::string::npos);
    EXPECT_NE(body.find(",1.000000,1.000000,"), std::string::npos); // the volume at its top
    EXPECT_EQ(body.substr(body.size() - 3), "}\n\n"); // no band links: their bars are not in this tree

    // A text reaches the script escaped.
    host.get<PString>(webtest::kNoteId).setFromText("say \"hi\"</script>\n");
    const std::string again = get("GET /old_objects.js HTTP/1.0\r\n\r\n");
    EXPECT_NE(again.find("\"say \\\"hi\\\"\\x3c/script\\x3e\\n\""), std::string::npos) << again;

    if (std::system("command -v node >/dev/null 2>&1") == 0) {
        testsupport::TempDir dir;
        const std::string script = dir.file("old_objects.js");
        std::ofstream(script) << again.substr(again.find("\r\n\r\n") + 4);
        const std::string check = "node -e \"const W=new Function(require('fs').readFileSync('" + script +
                                  "','latin1')+';return WIDGET;')();process.exit(W[12000].labels==='Root'&&"
                                  "W[12001].type===7&&W[12002].type===8?0:1)\"";
        EXPECT_EQ(std::system(check.c_str()), 0);
    } else {
        EXPECT_FALSE(testsupport::peersRequired()) << "node is required under CI=true to run the script";
    }

    // The layout route answers with the host's layout, or not at all.
    EXPECT_EQ(get("GET /layout.json HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 404", 0), 0u);
    host.layout = "{\"pages\":[]}";
    const std::string layout = get("GET /layout.json HTTP/1.0\r\n\r\n");
    EXPECT_EQ(layout.substr(layout.find("\r\n\r\n") + 4), host.layout);
}

// The classic frames: the settings page of a page of the tree with its
// column width from the frame's width, one script-written box per control;
// page numbers are digits up to 14,502 only and sessions must be known.
TEST_F(TreeServer, ClassicSettingsFrameWritesTheChosenPage) {
    const std::string page = get("GET /right/12000,0?0 HTTP/1.0\r\n\r\n");
    ASSERT_EQ(page.rfind("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("<TITLE>Korvan Lumivox settings overview</TITLE>"), std::string::npos);
    EXPECT_NE(page.find("div.box { position: relative; left: 5px; width: 222px;"), std::string::npos); // no width: 224
    EXPECT_NE(page.find("document.write(BoxIn(12002, 'panel2', \"On\", 2, 'enabled', false, 100, 50) + "
                        "WidgetBool(12002, 0, 'off', \"On\", 0) + BoxOut());"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("WidgetEnum(12004, '<option value=\"0\" selected>Off</option><option value=\"1\">Soft"),
              std::string::npos);
    EXPECT_NE(page.find("WidgetString(12007, '')"), std::string::npos); // a password never shows
    EXPECT_NE(page.find("</BODY>\n</HTML>\n"), std::string::npos);
    // No headers, no column count: the frame's width, capped at 400.
    EXPECT_NE(get("GET /right/12000,800?0 HTTP/1.0\r\n\r\n").find("div.box { position: relative; left: 5px; width: 398px;"),
              std::string::npos);
    EXPECT_NE(get("GET /right/12000,300?0 HTTP/1.0\r\n\r\n").find("div.box { position: relative; left: 5px; width: 298px;"),
              std::string::npos);

    for (const char* bad : {"/right/14503,800?0", "/right/12a,800?0", "/left/-1?0"})
        EXPECT_EQ(get(std::string("GET ") + bad + " HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 404", 0), 0u) << bad;
    EXPECT_EQ(get("GET /right/12000,800?77 HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 409", 0), 0u);
    const std::string menu = get("GET /left/12000?0 HTTP/1.0\r\n\r\n");
    EXPECT_NE(menu.find("<title>Korvan Lumivox web interface - index</title>"), std::string::npos) << menu;
    EXPECT_NE(menu.find("</body>\n</html>\n"), std::string::npos);
}

TEST(ClassicWidgets, ChoicesAndLabelsAreEscapedAndActionsStayOffPages) {
    webtest::TreeHost host;
    std::atomic<bool> stopping{false};
    web::ClassicPages pages(host, stopping);
    static const OptionEntry options[] = {{0, "a", "Say \"hi\""}, {1, "b", "<b>"}};
    PEnum choice(&host.model, host.set.textBuffer(), 12100, TYPE_ENUM, options, false, 2, 1, 1, {}, {1, "S"},
                 {1, "K"}, {"It's|%s"}, false);
    const std::string html = pages.widgetHtml(choice, choice, 3);
    EXPECT_NE(html.find("<option value=\"0\">Say &#34;hi&#34;</option><option value=\"1\" selected>&lt;b&gt;</option>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("\"It&#39;s\""), std::string::npos) << html;
    PEnum reset(&host.model, host.set.textBuffer(), 10371, TYPE_ENUMACTION, options, false, 2, 1, 0, {}, {1, "S"},
                {1, "K"}, {"Reset|%s"}, false);
    EXPECT_EQ(pages.widgetHtml(reset, reset, 3), "");

    // A menu entry is the page's name: a name has no bar and needs none.
    PSubLevel io(&host.model, host.set.textBuffer(), 12101, {"I/O"}, 1);
    std::string entry;
    testing::internal::CaptureStderr();
    pages.writeMenuEntry([&](std::string_view part) { entry += part; }, io, 3, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(entry.find("><font color=#FFFFFF>&nbsp;&nbsp;&nbsp;I/O&nbsp;"), std::string::npos) << entry;

    struct Case {
        const char* in;
        std::size_t capacity;
        const char* out;
    };
    for (const Case& c : {Case{"a\"b'c", 64, "a&#34;b&#39;c"}, Case{"1\n2\r", 64, "1\\n2\\r"},
                          Case{"<&>\\", 64, "&lt;&amp;&gt;&#92;"}, Case{"ab\"", 7, "ab"}, Case{"abcd", 3, "ab"},
                          Case{"abc", 0, ""}}) {
        EXPECT_EQ(web::escapeHtmlText(c.in, c.capacity), c.out) << c.in;
    }
}

TEST(ClassicPages, HeadersColumnCountsShareTheFrameWidth) {
    // A page of three headers split by break markers; the middle header
    // spans `middle` columns and takes `reserved` pixels of layout width.
    // The frame's width, less a pixel per column (or the header's layout
    // width where larger) and 9 pixels of spacing per column, is shared by
    // the columns (a box is two pixels narrower than its column).
    struct Case {
        int middle;
        int reserved;
        const char* box;
    };
    for (const Case& c : {Case{1, 0, "width: 254px;"}, Case{2, 0, "width: 188px;"}, Case{1, 54, "width: 237px;"}}) {
        webtest::TreeHost host([&c](ParSet& set, int& counter) {
            ParamOwner* m = set.model;
            char* tb = set.textBuffer();
            set.registerParam(new PSubLevel(m, tb, webtest::kRootId, {"Root"}, 0), counter);
            for (int i = 0; i < 3; ++i) {
                auto* hr = new PHr(m, tb, 12010 + 2 * i, {"Group|"});
                hr->span = i == 1 ? c.middle : 1;
                hr->layoutWidth = i == 1 ? c.reserved : 0;
                set.registerParam(hr, counter);
                set.registerParam(new PBool(m, tb, 12020 + i, false, 0, {}, {1, "S"}, {1, "K"}, {"On|%s"}, false),
                                  counter);
                if (i < 2) {
                    set.registerParam(new PBr(m, tb, 12011 + 2 * i, {""}), counter);
                }
            }
            set.settingsEnd = set.size();
        });
        std::atomic<bool> stopping{false};
        web::ClassicPages pages(host, stopping);
        pages.currentPage = webtest::kRootId;
        std::string page;
        pages.writeSettingsPage([&page](std::string_view part) { page += part; }, 800, true, 0, 3, 1);
        EXPECT_NE(page.find(std::string("div.box { position: relative; left: 5px; ") + c.box), std::string::npos)
            << c.middle << "/" << c.reserved << ": " << page.substr(0, 3000);
    }
}

TEST(JsString, EscapesWhatCouldEndTheStringOrTheScriptAndKeepsTheLimit) {
    struct Case {
        const char* in;
        std::size_t limit;
        const char* out;
    };
    for (const Case& c : {Case{"plain", 200, "plain"}, Case{"a\"b'c\\d", 200, "a\\\"b\\'c\\\\d"},
                          Case{"<b>&", 200, "\\x3cb\\x3e\\x26"}, Case{"1\n2\t\x01", 200, "1\\n2\\t\\x01"},
                          Case{"\xe9t\xe9", 200, "\xe9t\xe9"}, Case{"abc\"", 4, "abc"}, Case{"abcdef", 4, "abcd"}}) {
        EXPECT_EQ(web::escapeJsString(c.in, c.limit), c.out) << c.in;
    }
}

/// The value requests through the server: plain HTTP, WebSocket frames and
/// the autosave they start.
TEST_F(TreeServer, ValueRequestsOverHttpAndWebSocketFrames) {
    const std::string plain = get("GET /json-1/%7B%2212003%22:%7B%22new_value%22:%221234%22%7D%7D HTTP/1.0\r\n\r\n");
    EXPECT_EQ(plain.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
                          "{ \"12003\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1234\"",
                          0),
              0u)
        << plain;
    EXPECT_EQ(host.prepared, 29);
    EXPECT_GE(host.finished, 1);
    EXPECT_EQ(get("GET /update-1/ HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n");

    const int fd = webtest::openWebSocket(port);
    ASSERT_GE(fd, 0);
    // JSON: one text frame, no code bytes.
    webtest::sendAll(fd, webtest::maskedFrame(0x81, "/json-1/{\"12002\":{\"new_value\":\"1\"}}"));
    const webtest::Frame reply = webtest::readFrame(fd);
    EXPECT_EQ(reply.first, 0x81);
    const std::string& text = reply.payload;
    EXPECT_EQ(text.rfind("{ \"12002\": {", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 3), " }\n");
    EXPECT_TRUE(host.get<PBool>(webtest::kOnId).getValue(5));
    // An update with no messages: an empty final binary part, coded 0.
    webtest::sendAll(fd, webtest::maskedFrame(0x82, "/update-1/"));
    EXPECT_EQ(webtest::readSome(fd, 4), std::string("\x82\x02\x00\x00", 4));
    ::close(fd);

    // The changes made over the web are saved by the autosave (60 s later).
    EXPECT_EQ(host.saves.load(), 0);
    clock.advanceMillis(60'000);
    for (int i = 0; i < 200 && host.saves.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(host.saves.load(), 1);
}

} // namespace

namespace {

/// Eight WebSocket pages and fifty plain clients at once for `duration`,
/// with blocks signalled as the audio worker does: every request is
/// answered, every value set reads back in its own answer, and the server
/// never comes near its re-creation.
void runLoad(TreeServer& t, std::chrono::seconds duration) {
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> failures{0};
    std::atomic<int> worstRestartCount{0};
    std::mutex whatLock;
    std::string what;
    const auto failed = [&](const std::string& why) {
        ++failures;
        std::lock_guard<std::mutex> hold(whatLock);
        if (what.size() < 2000) {
            what += why + "\n";
        }
    };
    std::thread blocks([&] {
        while (!stop) {
            t.server->signalBlockReady();
            worstRestartCount = std::max(worstRestartCount.load(), t.server->restartCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto until = std::chrono::steady_clock::now() + duration;
    std::vector<std::thread> clients;
    for (int page = 0; page < 8; ++page) {
        clients.emplace_back([&, page] {
            const int fd = webtest::openWebSocket(t.port);
            if (fd < 0) {
                failed("page " + std::to_string(page) + ": no WebSocket");
                return;
            }
            for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
                const std::string value = std::to_string(1000 + page * 1000 + n % 1000);
                webtest::sendAll(fd, webtest::maskedFrame(0x81, "/json-1/{\"12003\":{\"new_value\":\"" + value + "\"}}"));
                const webtest::Frame f = webtest::readFrame(fd);
                if (f.first != 0x81 || f.payload.find("\"value\": \"" + value + "\"") == std::string::npos) {
                    failed("page " + std::to_string(page) + ": " + std::to_string(f.first) + " " + f.payload);
                    break;
                }
                webtest::sendAll(fd, webtest::maskedFrame(0x82, "/update-1/2EE2/"));
                if (webtest::readFrame(fd).first != 0x82) {
                    failed("page " + std::to_string(page) + ": no update frame");
                    break;
                }
                answered += 2;
            }
            webtest::sendAll(fd, webtest::maskedFrame(0x88, ""));
            webtest::readAll(fd, std::chrono::milliseconds(2000));
            ::close(fd);
        });
    }
    for (int client = 0; client < 50; ++client) {
        clients.emplace_back([&, client] {
            for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
                const std::string value = client % 2 == 0 ? "Soft" : "Hard";
                const std::string reply =
                    t.get("GET /json-1/%7B%2212004%22:%7B%22new_value%22:%22" + value + "%22%7D%7D HTTP/1.0\r\n\r\n");
                if (reply.find("\"value\": \"" + value + "\"") == std::string::npos || reply.back() != '\n') {
                    failed("client " + std::to_string(client) + ": " + reply);
                    break;
                }
                ++answered;
            }
        });
    }
    for (std::thread& c : clients) {
        c.join();
    }
    stop = true;
    blocks.join();
    EXPECT_EQ(failures.load(), 0) << what;
    EXPECT_GT(answered.load(), 58);
    EXPECT_LT(worstRestartCount.load(), 601);
    EXPECT_EQ(t.server->webSocketCount(), 0);
}

TEST_F(TreeServer, ManyPagesAndClientsAtOnceAreAllAnswered) { runLoad(*this, std::chrono::seconds(3)); }

TEST_F(TreeServer, LoadSoakOfAMinute) { runLoad(*this, std::chrono::seconds(60)); }

} // namespace
