// The machinery the processing pages' builders use: every element kind and
// row field through the real target, the links resolved after the build,
// the settings end, and the first two groups building exactly as before.

#include "params/definitions/ParSetDefinitionTarget.h"

#include "app/ModelActions.h"
#include "engine/Common.h"
#include "engine/MeterHistory.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/CpuProbe.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/InstanceDisplaySources.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PFloatVariants.h"
#include "params/PInt.h"
#include "params/PPopup.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"
#include "params/WaveParams.h"
#include "params/ParamTypes.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionContext.h"
#include "params/definitions/PPort.h"
#include "params/options/StartupFlags.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Opened as binary so that line ends stay as they are for a byte comparison. A file that cannot be
// opened gives an empty string, which is why the caller tests for empty before comparing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts from the source directory fixed at build time, so the tests do not depend on the
// directory they are run from.
std::string dataFile(const char* name) {
    return std::string(LUMIVOX_SOURCE_DIR) + "/tests/params/data/" + name;
}

// Per element: position, id, class type, saved flag and the text it saves.
std::string treeDump(ParSet& set) {
    // One line per element in build order, so an id, class or default that changes shows up as
    // text, and the number of lines equals the number of elements.
    std::string out;
    char line[512];
    for (int i = 0; i < set.size(); ++i) {
        Param* p = set.ordered()[i];
        // An element without save keys has no text to ask for, so it gets an empty one. The later
        // null test covers an element that has keys but returns no text.
        const char* text = p->getSaveKeyCount() > 0 ? p->getSaveText(0) : "";
        std::snprintf(line, sizeof line, "%d %d %d %d %s\n", i, p->id, p->type, p->isSaved() ? 1 : 0,
                      text != nullptr ? text : "");
        out += line;
    }
    return out;
}

// Whether every line of `part` appears in `whole`, in the same order.
bool linesInOrder(const std::string& part, const std::string& whole) {
    // The place in the whole text from which the next line is searched. It only moves forward, and
    // that is what enforces the order.
    std::size_t at = 0;
    std::size_t start = 0;
    while (start < part.size()) {
        const std::size_t end = part.find('\n', start);
        // The newline is included, so "a=1" does not match the beginning of "a=10".
        const std::string line = part.substr(start, end - start + 1);
        at = whole.find(line, at);
        // A match has to begin a line as well: "b=1" found inside "ab=1" makes the result false.
        if (at == std::string::npos || (at > 0 && whole[at - 1] != '\n'))
            return false;
        // Continues behind the matched line, so a line that occurs twice in the part must also
        // occur twice in the whole.
        at += line.size();
        start = end == std::string::npos ? part.size() : end + 1;
    }
    return true;
}

// The reference files were written by the builders of the first two groups
// before the processing pages' machinery existed: later groups add their own
// lines, and the first two keep theirs, in their order, byte for byte.
TEST(DefinitionMachinery, GroupsOneAndTwoBuildAsBefore) {
    // The FFT setup comes before any set or instance is built, and the test stops here if it
    // fails.
    ASSERT_TRUE(platform::initFftSpecs());
    // The files hold the CPU choices of a machine with four or more
    // processors, where the preference (latency) runs two threads.
    if (platform::probeCpu().logicalProcessors < 4)
        GTEST_SKIP() << "the reference files hold the CPU choices of four or more processors";
    testsupport::TempDir home;
    // Built once and used by the third case only. Its files go into the temporary directory, which
    // is declared first and so is removed after the instance is gone.
    auto common = std::make_unique<Common>(nullptr, false, home.path().string().c_str());
    struct Case {
        const char* name;
        StartupFlags flags;
        Common* instance;
        const char* settings;
        const char* tree;
    };
    // The third case uses the same reference files as the first: building over a running instance
    // must not change ids, order, classes or default values.
    const Case cases[] = {
        {"default", StartupFlags{}, nullptr, "groups12-default.qks", "groups12-tree-default.txt"},
        {"--hvd", StartupFlags{true, false, false, false}, nullptr, "groups12-hvd.qks",
         "groups12-tree-hvd.txt"},
        {"over an instance", StartupFlags{}, common.get(), "groups12-default.qks",
         "groups12-tree-default.txt"},
    };
    for (const Case& c : cases) {
        // Declared before the set, because the elements are chosen from the flags while the set is
        // being built.
        ScopedStartupFlags flags(c.flags);
        ParSet set(c.instance, nullptr);
        const std::string saved = home.file(std::string("saved-") + c.settings);
        ASSERT_TRUE(saveSettings(set, saved.c_str(), ID_SAVE_TOTALINI, true)) << c.name;
        const std::string expected = readFile(dataFile(c.settings));
        // A missing reference file would read as empty, and empty text passes both comparisons
        // below. Without this check the test could succeed without comparing anything.
        ASSERT_FALSE(expected.empty()) << c.settings;
        // Looks for the lines in order instead of comparing whole files, since later groups put
        // lines of their own into the same settings file.
        EXPECT_TRUE(linesInOrder(expected, readFile(saved)))
            << c.name << ": the first two groups' settings changed";
        const std::string tree = readFile(dataFile(c.tree));
        const std::string dump = treeDump(set);
        // Compares only as many characters as the reference holds. The first two groups come first
        // in the tree, so whatever later groups append lies beyond that length.
        EXPECT_EQ(dump.compare(0, tree.size(), tree), 0)
            << c.name << ": ids, order, classes or defaults changed";
        // The whole-settings file ends at the processing pages' end marker,
        // where the update driver's clean-up ends too.
        EXPECT_EQ(set.settingsEnd, set.orderOf(ID_BEGIN_PROCESSING_END)) << c.name;
        EXPECT_EQ(set.cleanupCount, set.settingsEnd) << c.name;
        // The reference tree has one line per element, so its newlines give the combined length of
        // the first two groups.
        EXPECT_EQ(static_cast<std::size_t>(set.groupLengths[0] + set.groupLengths[1]),
                  static_cast<std::size_t>(std::count(tree.begin(), tree.end(), '\n')))
            << c.name;
    }
}

// Answers one block meter (Multiband3, number 11 of its meters) and nothing else.
class OneBlockMeter : public BlockMeterResolver {
public:
    // Adds meter and index to get the number asked for. Meter 9 with index 2 gives 11 and so the
    // history; meter 0 with index 2 gives 2 and null, which lets a test tell the two sides of a
    // display apart.
    MeterHistory* blockMeter(MeterBlock block, std::int32_t meter, std::int32_t index) override {
        asked.push_back(meter + index);
        return block == MeterBlock::Multiband3 && meter + index == 11 ? &history : nullptr;
    }
    MeterHistory history{};
    std::vector<int> asked;
};

// The first id of the test tables. Rows count up from here, so the row at index n has id 12900 + n
// unless a test changes it.
enum : std::int32_t { kFirst = 12900 };

// At namespace scope because popup rows refer to this table instead of listing the answers
// themselves. The order here is the order expected in the built question.
constexpr AnswerRow kAnswers[] = {
    {"Yes", ButtonAction::BandsYes2, 1},
    {"No", ButtonAction::BandsNo2, 0, false, "Always keep the frequencies"},
};

constexpr OptionEntry kChoices[] = {{0, "Ask", "Ask"}, {1, "Yes", "Yes"}, {2, "No", "No"}};

// A table of one row per kind and field, with the checks of the element it builds.
struct TableRow {
    // The check is kept beside its row because it can run only after the whole table is built,
    // when elements defined later exist and links are resolved.
    DefinitionRow row;
    std::function<void(ParSet&, Param*)> check;
};

class RowTable : public ::testing::Test {
protected:
    // Appends a row that is valid for its kind and returns it for the test to fill in. The
    // reference points into the vector, so it stays good only while the vector does not move its
    // rows.
    DefinitionRow& add(ElementKind kind, std::function<void(ParSet&, Param*)> check = {}) {
        rows_.push_back({DefinitionRow{}, std::move(check)});
        DefinitionRow& row = rows_.back().row;
        // The row is already in the vector, hence the 1 taken off: the first row gets kFirst
        // itself.
        row.id = kFirst + static_cast<std::int32_t>(rows_.size()) - 1;
        row.kind = kind;
        // The value format must fit what the element prints: a floating-point format for the float
        // kinds, a hexadecimal one for Hex and text for the rest. Tests that need another label
        // replace it.
        switch (kind) {
        case ElementKind::Float:
        case ElementKind::FloatInvDisp:
        case ElementKind::FloatRev:
            row.names = {"Element|%.1f"};
            break;
        case ElementKind::Hex:
            row.names = {"Element|%X"};
            break;
        default:
            row.names = {"Element|%s"};
        }
        // Kinds that hold a value get a short code and a key, which they need to be saved. Display
        // and structure kinds are left without them.
        if (isValueKind(kind)) {
            row.shortCode = "Test";
            row.key = "Key";
        }
        return row;
    }

    // Builds a set from the rows through the real target. The processing settings are prepared
    // first, because defaults are read from them while the rows are defined.
    void build() {
        processing_ = std::make_unique<ProcessingSettings>();
        ASSERT_TRUE(processing_->applyDefaults());
        processing_->lowpass.mainCutoff = 15000.0f; // the staged copy, not a fresh block
        // The target lives only while this function runs, so the faults, their texts and the
        // settings-end flag are copied to the fixture before it goes. The set is reached through
        // the parameter, since set_ has no value until construction is finished.
        set_ = std::make_unique<ParSet>(nullptr, nullptr, [this](ParSet& set, int& counter) {
            ParSetDefinitionTarget target(set, modelActionFor);
            // Set before the first row is defined, so that meter rows find the resolver when their
            // elements are created.
            target.blockMeters = &meters_;
            ConfigurationDefaults defaults;
            DefinitionContext context(target, counter, defaults, processing_.get());
            // The rows carry a key but no section, so the section has to be chosen before they are
            // defined.
            context.selectSection(kSectionPresets);
            for (TableRow& r : rows_)
                context.define(r.row);
            // Runs after the last row because a row may name an element that is defined later. It
            // returns the number of links that found no target.
            faults_ = target.resolveLinks();
            faultTexts_ = target.linkFaults();
            settingsEndSeen_ = target.settingsEndRegistered();
        });
    }

    // Tables have to stay within 200 rows. Growing past that would move the rows and leave the
    // references handed out by add() pointing at freed memory.
    std::vector<TableRow> rows_ = [] {
        std::vector<TableRow> v;
        v.reserve(200); // rows stay in place: elements and links point at them
        return v;
    }();
    std::unique_ptr<ProcessingSettings> processing_;
    std::unique_ptr<ParSet> set_;
    OneBlockMeter meters_;
    int faults_ = 0;
    std::vector<std::string> faultTexts_;
    bool settingsEndSeen_ = false;
};

// Makes a check that the element is a T or derived from it. A derived class passes as well, so the
// exact class is left to the type code comparison made for each row after the build.
template <typename T> std::function<void(ParSet&, Param*)> is() {
    return [](ParSet&, Param* p) { EXPECT_NE(dynamic_cast<T*>(p), nullptr) << "element " << p->id; };
}

// One large table with a check beside each row. Several checks find other elements by their
// distance in the table, so a row inserted in the middle can break a check further down.
TEST_F(RowTable, EveryKindAndFieldBuildsThroughTheRealTarget) {
    add(ElementKind::Page).style = 1;
    {
        DefinitionRow& r = add(ElementKind::Peq, [](ParSet&, Param* p) {
            auto* peq = dynamic_cast<PPeq*>(p);
            ASSERT_NE(peq, nullptr);
            EXPECT_EQ(peq->oneSided, 1);
            EXPECT_EQ(peq->range, 24);
        });
        r.style = 1;
        // For an equaliser the length field carries the gain range, which the check above reads
        // back as 24.
        r.maxLength = 24;
        // The return type is written out because a lambda would otherwise return the curve by
        // value, and the row needs a reference into the settings.
        r.defaultRef.curve = [](const ProcessingSettings& s) -> const EqCurve& {
            return s.inputClipSettings.curve;
        };
    }
    add(ElementKind::MbBands, is<PMbBands>());
    add(ElementKind::PhaseRotator, is<PPhaseRotator>());
    add(ElementKind::Spectrum, is<PSpectrum>());
    add(ElementKind::Rf, is<PRf>()).display.index = 1;
    // The style number selects variants within one class, here the mode with four arrays. The
    // class alone would not show that it arrived, so the check reads the mode.
    add(ElementKind::DcWave, [](ParSet&, Param* p) {
        auto* wave = dynamic_cast<PDcWave*>(p);
        ASSERT_NE(wave, nullptr);
        EXPECT_TRUE(wave->isFourArrayMode());
        EXPECT_FALSE(wave->getOptionB());
    }).style = 1;
    add(ElementKind::Azimuth, is<PAzimuth>());
    add(ElementKind::Bs412, [](ParSet&, Param* p) {
        auto* bs = dynamic_cast<PBs412*>(p);
        ASSERT_NE(bs, nullptr);
        EXPECT_FALSE(bs->isHistoryGraph());
        EXPECT_TRUE(bs->isLevelGraph());
    }).style = 2;
    {
        DefinitionRow& r = add(ElementKind::FlagDisplay, is<PFlagDisplay>());
        r.typeCode = 30;
    }
    add(ElementKind::Rds, [](ParSet&, Param* p) {
        auto* rds = dynamic_cast<PRds*>(p);
        ASSERT_NE(rds, nullptr);
        EXPECT_EQ(rds->getKind(), 2);
    }).style = 2;
    add(ElementKind::BandpassMini, is<PBandpassMini>());
    add(ElementKind::FmMini, is<PFmMini>());
    add(ElementKind::SummaryMini, is<PSummaryMini>()).typeCode = 37;
    {
        // Left and right of band 2 of the Multiband3: meters 2 and 11.
        DefinitionRow& r = add(ElementKind::DisplayTwo, [this](ParSet&, Param* p) {
            auto* two = dynamic_cast<PDisplayTwo*>(p);
            ASSERT_NE(two, nullptr);
            // The left side asks for meter 0 + 2 = 2, which the resolver does not know; the right
            // side adds the offset 9 and gets 11. A display must accept one side without a source.
            EXPECT_EQ(two->sources[0], nullptr); // the resolver answers null: nothing shown
            EXPECT_EQ(two->sources[1], &meters_.history);
            EXPECT_EQ(two->scaleType, 1);
            EXPECT_EQ(two->range, 30);
        });
        r.meter.source = MeterSource::Block;
        r.meter.block = MeterBlock::Multiband3;
        r.meter.meter = 0;
        r.meter.index = 2;
        r.meter.secondOffset = 9;
        // The first four numbers are the scale type, range, start and primary step. The checks
        // here and at the next display read them back as 1, 30, -30 and 6.
        r.meter.scale = MeterScale{1, 30, -30, 6, 1};
    }
    add(ElementKind::DisplayDbs, [](ParSet&, Param* p) {
        auto* dbs = dynamic_cast<PDisplayDbs*>(p);
        ASSERT_NE(dbs, nullptr);
        EXPECT_EQ(dbs->start, -30);
        EXPECT_EQ(dbs->primaryStep, 6);
    }).meter.scale = MeterScale{1, 30, -30, 6, 1};
    {
        DefinitionRow& r = add(ElementKind::Meter, [this](ParSet&, Param* p) {
            auto* one = dynamic_cast<PDisplayOne*>(p);
            ASSERT_NE(one, nullptr);
            EXPECT_EQ(one->source, &meters_.history);
        });
        r.meter.source = MeterSource::Block;
        r.meter.block = MeterBlock::Multiband3;
        // Reaches meter 11 directly as 9 + 2, the same history that the two-sided display above
        // finds through its second offset.
        r.meter.meter = 9;
        r.meter.index = 2;
        r.meter.textMode = -1;
    }
    add(ElementKind::Wave, is<PWave>()).display = {DisplaySource::SetRing, 0, -1, false};
    add(ElementKind::Mpx, [](ParSet&, Param* p) {
        auto* mpx = dynamic_cast<PMpx*>(p);
        ASSERT_NE(mpx, nullptr);
        // For this kind the style field carries the upper frequency in hertz, not a variant
        // number.
        EXPECT_EQ(mpx->upperFrequency, 60000);
    }).style = 60000;
    add(ElementKind::Gonio, is<PGonio>()).display = {DisplaySource::SetRing, 0, 1, true};
    {
        DefinitionRow& remember = add(ElementKind::Enum, is<PEnum>());
        remember.options = kChoices;
        remember.identifier = "remembered answer";
    }
    // Taken after the row was added, so it is the id of the last row. The question further down
    // refers to it as the place where an answer is remembered.
    const std::int32_t rememberId = rows_.back().row.id;
    add(ElementKind::Popup, [](ParSet&, Param* p) {
        auto* notice = dynamic_cast<PWarning*>(p);
        ASSERT_NE(notice, nullptr);
        // The popup has no title and comes out as the small notice type. The row with a title
        // further down gets the full warning type.
        EXPECT_EQ(p->type, TYPE_WARNINGMINI);
        EXPECT_EQ(notice->text, "A small notice");
    }).popup = PopupSpec{nullptr, "A small notice", 300, 100};
    add(ElementKind::Question, [](ParSet& set, Param* p) {
        auto* q = dynamic_cast<PQuestion*>(p);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->title, "Bands");
        ASSERT_EQ(q->answers.size(), 2u);
        // The row names actions by enumerator, and the target turns them into functions through
        // the resolver it was given. The checks for null that follow matter, because two
        // unresolved actions would also compare equal.
        EXPECT_EQ(q->answers[0]->action, modelActionFor(ButtonAction::BandsYes2));
        EXPECT_EQ(q->answers[1]->action, modelActionFor(ButtonAction::BandsNo2));
        EXPECT_NE(q->answers[0]->action, nullptr);
        // The remembered setting lies two rows before the question, with the notice between them.
        // A row inserted there would make this subtraction point at the wrong element.
        EXPECT_EQ(q->rememberSetting, set.param(q->id - 2));
    }).popup = PopupSpec{"Bands", "Spread the bands?", 400, 200, rememberId, false, kAnswers};
    // Taken before the row is added, so it is the id the next row will get. The number row near
    // the end uses it as its popup.
    const std::int32_t warningId = kFirst + static_cast<std::int32_t>(rows_.size());
    add(ElementKind::Warning, [](ParSet&, Param* p) {
        auto* w = dynamic_cast<PWarning*>(p);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(p->type, TYPE_WARNING);
        EXPECT_TRUE(w->offerDontWarnAgain);
    }).popup = PopupSpec{"Careful", "It is loud", 400, 200, -1, true};
    add(ElementKind::EnumAction, is<PEnumAction>()).options = kChoices;
    {
        DefinitionRow& r = add(ElementKind::Link, [](ParSet&, Param* p) {
            auto* link = dynamic_cast<PLink*>(p);
            ASSERT_NE(link, nullptr);
            // The style value of 1 is what makes this link an upload link.
            EXPECT_EQ(link->upload, 1);
        });
        r.text = "/upload";
        r.style = 1;
    }
    {
        DefinitionRow& r = add(ElementKind::FloatInvDisp, is<PFloatInvDisp>());
        r.minimum = 0.1;
        r.maximum = 10;
        r.step = 0.1;
        r.defaultRef.literal = 1;
    }
    {
        DefinitionRow& r = add(ElementKind::FloatRev, [](ParSet&, Param* p) {
            auto* f = dynamic_cast<PFloatRev*>(p);
            ASSERT_NE(f, nullptr);
            // The kind alone selects the class; the direction comes from the kReversedSlider flag
            // and is therefore checked separately.
            EXPECT_EQ(f->reversed, 1);
        });
        r.flags = kReversedSlider;
        r.maximum = 10;
        r.step = 1;
    }
    // Whole-number fields keep room for the digits of their largest value:
    // two hexadecimal ones for a byte, five for a port, ten for a counter.
    {
        DefinitionRow& r = add(ElementKind::Hex, [](ParSet&, Param* p) {
            auto* h = dynamic_cast<PHex*>(p);
            ASSERT_NE(h, nullptr);
            // 255 is FF in hexadecimal, so two digits are enough, although the same number takes
            // three in decimal.
            EXPECT_EQ(h->extraDigits, 2);
        });
        r.maximum = 255;
        r.step = 255;
        r.defaultRef.literal = 16;
    }
    {
        DefinitionRow& r = add(ElementKind::Dec, [](ParSet&, Param* p) {
            auto* port = dynamic_cast<PPort*>(p);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(port->extraDigits, 5);
        });
        // The flag turns a plain decimal number into a port. The next row leaves it out and checks
        // that no port comes of it.
        r.flags = kPortNumber;
        r.maximum = 65535;
        r.step = 65535;
        r.defaultRef.literal = 8080;
    }
    {
        DefinitionRow& r = add(ElementKind::Dec, [](ParSet&, Param* p) {
            auto* counter = dynamic_cast<PDec*>(p);
            ASSERT_NE(counter, nullptr);
            EXPECT_EQ(dynamic_cast<PPort*>(p), nullptr);
            EXPECT_EQ(counter->extraDigits, 10);
        });
        // Larger than a 32-bit integer can hold, so a digit count worked out in 32 bits would not
        // give ten.
        r.maximum = 9999999999.0;
        r.step = r.maximum;
    }
    // A largest value that is a power of the radix takes one digit more.
    for (const auto& [kind, maximum] : {std::pair{ElementKind::Dec, 100.0}, std::pair{ElementKind::Hex, 256.0}}) {
        // 100 in decimal and 256 in hexadecimal, which is 100 there, both need three digits. Their
        // logarithms are exactly 2, so rounding the logarithm up would give one digit too few.
        DefinitionRow& r = add(kind, [](ParSet&, Param* p) {
            auto* n = dynamic_cast<PInt*>(p);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->extraDigits, 3) << n->maximum;
        });
        r.maximum = maximum;
        r.step = maximum;
    }
    // A copy stands a second time for an element; the id stays the first's.
    add(ElementKind::Copy, [](ParSet& set, Param* p) {
        // The copy carries the id of the equaliser, the second row. Looking that id up must still
        // give the equaliser, or links and saved values would reach the copy instead.
        EXPECT_NE(dynamic_cast<PCopy*>(p), nullptr);
        EXPECT_NE(set.param(kFirst + 1), p);
        EXPECT_NE(dynamic_cast<PPeq*>(set.param(kFirst + 1)), nullptr);
    }).id = kFirst + 1;
    add(ElementKind::Br, is<PBr>());
    add(ElementKind::Empty, is<PEmpty>());

    // Fields of a number: end texts, a processing default, a popup, a linked
    // display and a unit factor and offset, all naming elements defined later.
    const std::int32_t numberId = kFirst + static_cast<std::int32_t>(rows_.size());
    {
        // The two ids are captured by value, because the check runs after the build, when later
        // rows have long been added.
        DefinitionRow& r = add(ElementKind::Float, [warningId, numberId](ParSet& set, Param* p) {
            auto* f = dynamic_cast<PFloat*>(p);
            ASSERT_NE(f, nullptr);
            EXPECT_STREQ(f->lowEndText, "Off");
            EXPECT_FLOAT_EQ(f->lowEndValue, 20.0f);
            EXPECT_STREQ(f->highEndText, "Max");
            EXPECT_FLOAT_EQ(f->highEndValue, 20000.0f);
            // Both slots must hold the 15000 that build() put into the prepared settings. A
            // default read from a new block would miss it.
            EXPECT_FLOAT_EQ(f->getValue(5), 15000.0f);
            EXPECT_FLOAT_EQ(f->getValue(0), 15000.0f);
            EXPECT_EQ(f->popupId, warningId);
            EXPECT_EQ(f->linkedDisplay, 1);
            EXPECT_EQ(f->linkA, set.param(numberId + 1));
            EXPECT_EQ(f->linkB, set.param(numberId + 2));
            EXPECT_EQ(f->linkC, set.param(numberId + 3));
            // The 0.5 comes from the row itself, while the unit factor and the display offset
            // below are read from other elements.
            EXPECT_FLOAT_EQ(f->factorB, 0.5f);
            EXPECT_FLOAT_EQ(f->unitFactor, 1000.0f);
            EXPECT_FLOAT_EQ(f->displayOffset, 3.0f);
        });
        r.minimum = 20;
        r.maximum = 20000;
        r.step = 1;
        r.defaultRef.processing = [](const ProcessingSettings& s) {
            return static_cast<double>(s.lowpass.mainCutoff);
        };
        r.lowEnd = {"Off", 20};
        r.highEnd = {"Max", 20000};
        r.popupLink = warningId;
        // Three links with two factors between them. The ids belong to the rows of the loop that
        // follows, which do not exist yet at this point.
        r.linked = {numberId + 1, numberId + 2, 0.5, numberId + 3, 2.0, false};
        r.unitFactorFrom = numberId + 4;
        r.displayOffsetFrom = numberId + 5;
    }
    // These rows take the ids from numberId + 1 to numberId + 5, so their order matters. The first
    // three are the linked elements, 1000 is read as the unit factor and 3 as the display offset.
    for (double value : {2.0, 10.0, 40.0, 1000.0, 3.0}) {
        DefinitionRow& r = add(ElementKind::Float, is<PFloat>());
        r.maximum = 10000;
        r.step = 1;
        r.defaultRef.literal = value;
    }
    // A link to an id that no row registers is reported and left alone.
    const std::int32_t unlinkedId = kFirst + static_cast<std::int32_t>(rows_.size());
    {
        DefinitionRow& r = add(ElementKind::Float, [](ParSet&, Param* p) {
            auto* f = dynamic_cast<PFloat*>(p);
            ASSERT_NE(f, nullptr);
            // With the links unresolved, the element keeps its neutral values: no popup and a
            // factor of 1, so the number is still shown as it is.
            EXPECT_EQ(f->popupId, -1);
            EXPECT_FLOAT_EQ(f->unitFactor, 1.0f);
        });
        r.maximum = 1;
        r.step = 0.1;
        // Both ids lie well above the table, which starts at 12900 and has room for 200 rows, so
        // no row added later will take them by accident.
        r.popupLink = 14400;
        r.unitFactorFrom = 14401;
    }
    // Not saved: still read from files; not saved and not loadable: neither.
    add(ElementKind::Bool, [](ParSet&, Param* p) {
        EXPECT_FALSE(p->isSaved());
        EXPECT_TRUE(p->isLoadable(false));
    }).flags = kNotSaved;
    add(ElementKind::Bool, [](ParSet&, Param* p) {
        EXPECT_FALSE(p->isSaved());
        EXPECT_FALSE(p->isLoadable(false));
    }).flags = kNotSaved | kNotLoadable;
    // One button per Model action.
    for (int a = static_cast<int>(ButtonAction::BandsYes0); a < static_cast<int>(ButtonAction::Count);
         ++a) {
        // Goes through the enumerators from the first Model action up to Count, so an action added
        // between them gets its own row and fails here until it has a function.
        const auto action = static_cast<ButtonAction>(a);
        add(ElementKind::Button, [action](ParSet&, Param* p) {
            auto* button = dynamic_cast<PButton*>(p);
            ASSERT_NE(button, nullptr);
            // Checked apart from the comparison, since a missing function on both sides would pass
            // as equal.
            EXPECT_NE(button->action, nullptr) << static_cast<int>(action);
            EXPECT_EQ(button->action, modelActionFor(action)) << static_cast<int>(action);
        }).action = action;
    }
    // The settings end, then elements outside the whole-settings file.
    const std::int32_t endId = kFirst + static_cast<std::int32_t>(rows_.size());
    add(ElementKind::Marker, is<PBegin>()).flags = kSettingsEnd;
    // This marker makes the settings end differ from the last element, so a set that simply took
    // its size as the end would fail.
    add(ElementKind::Marker, is<PBegin>());

    build();
    // An assertion, because the loop uses one index for both the rows and the elements. The copy
    // counts as an element too, although it shares its id.
    ASSERT_EQ(set_->size(), static_cast<int>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Param* p = set_->ordered()[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // Compares the exact class code, which the casts in the checks do not do, and covers the
        // rows that have no check of their own.
        EXPECT_EQ(p->type, typeCodeOf(rows_[i].row));
        if (rows_[i].check)
            rows_[i].check(*set_, p);
    }
    EXPECT_TRUE(settingsEndSeen_);
    EXPECT_EQ(set_->settingsEnd, set_->orderOf(endId));
    // Both missing ids of the unlinked row are reported with the row's id.
    EXPECT_EQ(faults_, 2);
    ASSERT_EQ(faultTexts_.size(), 2u);
    for (const std::string& text : faultTexts_)
        EXPECT_NE(text.find("element " + std::to_string(unlinkedId)), std::string::npos) << text;
    // The faults come in a fixed order, the popup link before the unit factor.
    EXPECT_NE(faultTexts_[0].find("14400"), std::string::npos);
    EXPECT_NE(faultTexts_[1].find("14401"), std::string::npos);
}

// A context without processing settings must take its defaults from a block of its own. The set is
// built by hand here because build() always passes the prepared settings.
TEST_F(RowTable, ProcessingDefaultsComeFromAFreshBlockWithoutAnInstance) {
    DefinitionRow& r = add(ElementKind::Float);
    r.maximum = 200000;
    r.step = 1;
    r.defaultRef.processing = [](const ProcessingSettings& s) {
        return static_cast<double>(s.lowpass.mainCutoff);
    };
    ParSet set(nullptr, nullptr, [this](ParSet& set, int& counter) {
        // No action resolver is given, as the table holds no buttons.
        ParSetDefinitionTarget target(set);
        ConfigurationDefaults defaults;
        DefinitionContext context(target, counter, defaults); // no processing settings given
        context.selectSection(kSectionPresets);
        context.define(rows_.front().row);
    });
    ProcessingSettings fresh;
    ASSERT_TRUE(fresh.applyDefaults());
    // The expected value comes from a second block made the same way, so the test keeps working
    // when the standard cutoff changes.
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(set.param(kFirst))->getValue(0), fresh.lowpass.mainCutoff);
}

TEST(DefinitionMachinery, InstanceBlockMetersFollowTheDisplayUpdatesNumbering) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir home;
    auto common = std::make_unique<Common>(nullptr, false, home.path().string().c_str());
    // The names of blocks and the running numbers must lead to the same history. The comparisons
    // are between pointers, so equal contents in two different meters would not be enough.
    InstanceDisplaySources sources(common.get());
    // The right bar of band 0 of the Multiband3 is meter 111; the BS.412
    // total power 261; the last voice-detection meter 316.
    EXPECT_EQ(sources.blockMeter(MeterBlock::Multiband3, 9, 0), sources.meter(111));
    EXPECT_EQ(sources.blockMeter(MeterBlock::Bs412, 20, 0), sources.meter(261));
    EXPECT_EQ(sources.blockMeter(MeterBlock::VoiceDetection, 0, 6), sources.meter(316));
    // The sudden-drop activity of band 4, right channel.
    EXPECT_EQ(sources.blockMeter(MeterBlock::Multiband3SuddenDrop, 9, 4), sources.meter(330));
    // The comparisons above would also hold if both sides were null, so one of the meters is shown
    // to exist.
    EXPECT_NE(sources.meter(111), nullptr);
    // Outside a block's own meters, or a block without meters: nothing.
    EXPECT_EQ(sources.blockMeter(MeterBlock::StereoDelay, 2, 0), nullptr);
    EXPECT_EQ(sources.blockMeter(MeterBlock::Agc, -1, 0), nullptr);
    EXPECT_EQ(sources.blockMeter(MeterBlock::None, 0, 0), nullptr);
    // Without an instance there are no histories, so even a valid block and meter give null.
    InstanceDisplaySources none(nullptr);
    EXPECT_EQ(none.blockMeter(MeterBlock::Multiband3, 0, 0), nullptr);
}

// A display factor of 0 (or one that is not finite) cannot turn a typed
// number into a value: the text is refused, counted, and the value stays.
TEST(DefinitionMachinery, TypedValuesAFactorCannotConvertAreRefused) {
    // Two elements, a plain number and one in decibels, because each class converts typed text in
    // its own way.
    ParSet set(nullptr, nullptr, [](ParSet& set, int& counter) {
        ParSetDefinitionTarget target(set);
        ConfigurationDefaults defaults;
        DefinitionContext context(target, counter, defaults);
        context.selectSection(kSectionPresets);
        DefinitionRow number;
        number.id = kFirst;
        number.kind = ElementKind::Float;
        number.key = "Number";
        number.names = {"Number|%.1f"};
        number.minimum = -100;
        number.maximum = 100;
        number.step = 0.1;
        number.defaultRef.literal = 5;
        context.define(number);
        // Starts as a copy of the first row, so only the id, class code, range and default differ.
        // The class code 4 is what makes this a decibel element.
        DefinitionRow db = number;
        db.id = kFirst + 1;
        db.typeCode = 4;
        db.minimum = 0.01;
        db.maximum = 10;
        db.defaultRef.literal = 1;
        context.define(db);
    });
    auto* number = dynamic_cast<PFloat*>(set.param(kFirst));
    auto* db = dynamic_cast<PFloatDb*>(set.param(kFirst + 1));
    ASSERT_NE(number, nullptr);
    ASSERT_NE(db, nullptr);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (PFloat* p : {static_cast<PFloat*>(number), static_cast<PFloat*>(db)}) {
        const float before = p->getValue(5);
        for (float factor : {0.0f, inf, -inf, nan}) {
            p->unitFactor = factor;
            // The counter is shared by the class and runs on through both elements and the four
            // factors, so each round notes its start and expects exactly three more.
            const auto refused = PFloat::refusedTypedValues.load();
            // A typed number is divided by the factor. "0" with factor 0 gives no number and "2"
            // an infinite one, but "2" with an infinite factor gives a harmless-looking 0. Testing
            // only the result would let that through, so the factor itself has to be judged.
            for (const char* typed : {"0", "2", "-3"}) {
                EXPECT_FALSE(p->setFromText(typed)) << p->id << " factor " << factor << " " << typed;
                EXPECT_EQ(p->getValue(5), before) << p->id;
            }
            EXPECT_EQ(PFloat::refusedTypedValues.load(), refused + 3) << factor;
        }
        // Puts the neutral factor back, so the last checks start from a usable element.
        p->unitFactor = 1.0f;
    }
    // A usable factor converts as before.
    number->unitFactor = 2.0f;
    // 12 divided by the factor 2 gives 6, and -8 gives -4. Both lie within the range of -100 to
    // 100, so this shows that valid input still works after the refusals.
    EXPECT_TRUE(number->setFromText("12"));
    EXPECT_FLOAT_EQ(number->getValue(5), 6.0f);
    EXPECT_TRUE(number->setFromText("-8"));
    EXPECT_FLOAT_EQ(number->getValue(5), -4.0f);
}

} // namespace
