// The RDS pages: the builder's stretch and its loops, the settings that
// reach the encoder and come back, and the rules every pass shares.

#include "engine/Common.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "params/ListParams.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParamTypes.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/definitions/RdsDefinitions.h"
#include "params/options/OptionTables.h"
#include "params/options/StartupFlags.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/RdsRows.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include "DistinctValues.h"
#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace rds_pages;

struct Fixture : paramtest::InstanceSet {
    void put(int id, double v) {
        ASSERT_NE(param(id), nullptr) << id;
        setParamNumber(param(id), v);
    }
    void putText(int id, const char* text) {
        ASSERT_NE(param(id), nullptr) << id;
        setParamText(param(id), text);
    }
    bool visible(int id) { return param(id) != nullptr && param(id)->visible; }
    RdsGroupScheduler& scheduler() { return *common->rdsScheduler; }
    RdsProgram& program() { return scheduler().program(); }
    void passD() { paramsToModel(*set, *common); }
    void allPasses() {
        paramsToModel(*set, *common);
        modelToParams(*set, *common);
        updateAvailability(*set, *common);
        updateDependents(*set, *common);
    }
};

// The stretch in the tree: its length, where the loops put their elements,
// the keys files rely on.
TEST(RdsPages, TheStretchHoldsTheLoopsInTheBuildersOrder) {
    Fixture f;
    ParSet& set = *f.set;
    const int first = set.orderOf(ID_SUBLEVEL_RDS_CURRENTDISPLAY);
    ASSERT_EQ(set.ordered()[first - 1]->id, OUTPUT_FM_RDS_BOTH);
    EXPECT_EQ(set.orderOf(PARAM_RDS_RESET_COUNTERS) - first + 1, 734);
    EXPECT_EQ(rdsPageRows().size(), 734u);
    // The same-programme grid, column by column of 16.
    const int grid = set.orderOf(kGridSameFirst);
    EXPECT_EQ(set.ordered()[grid + 13]->id, 5917);           // 87.6 MHz opens the second column
    EXPECT_EQ(set.ordered()[grid + 12 * 13 + 12]->id, 6120); // 107.9 MHz closes column 12
    EXPECT_EQ(set.ordered()[grid + 204]->id, 6107);          // 106.6 MHz is the last one made
    // Nine other networks, never a tenth; the counters down the columns.
    EXPECT_NE(set.param(kEonFieldFirst[0] + 8), nullptr);
    EXPECT_EQ(set.param(kEonFieldFirst[0] + 9), nullptr);
    const int counters = set.orderOf(ID_OPEN_RDS_GROUPCOUNT_A) + 1;
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(set.ordered()[counters + p]->id, kCountAFirst + 4 * p);
    EXPECT_EQ(set.ordered()[counters + 4]->id, kCountAFirst + 1);
    // Keys as written so far.
    struct Key {
        int id;
        const char* key;
        bool saved;
    };
    const Key keys[] = {
        {kEonFieldFirst[0], "EON Enable   0", true},
        {kEonFieldFirst[0] + 8, "EON Enable   8", true},
        {transportId(2), "UCP/UDP 2", true},
        {kMultipleMainFirst, "RDS AF B Multiple 1 Main", true},
        {kGridSameFirst, "AF same 87.5", true},
        {PARAM_FM_RDS_Advanced_nonUECP, "Advanced RDS", true},
        {PARAM_FM_RDS_Advanced, "Advanced RDS UECP", true},
        {PARAM_FM_RDS_TA, "RDS TA", false},
        {PARAM_dravell_block_access_to_slow_labeling_groups,
         "UECP block access to EWS and ECC (Dravell)", false},
    };
    for (const Key& k : keys) {
        Param* p = set.param(k.id);
        ASSERT_NE(p, nullptr) << k.key;
        EXPECT_STREQ(p->getKeyName(0), k.key);
        EXPECT_STREQ(p->getSectionName(), "FM Transmitter") << k.key;
        EXPECT_EQ(p->isSaved(), k.saved) << k.key;
    }
    for (int k = 0; k < kServers; ++k) {
        EXPECT_EQ(f.value(portId(k)), 4001) << k;
        // Each input's connection light says which input it is.
        EXPECT_EQ(std::string(set.param(connectedId(k))->getViewText(0, 0)).substr(0, 20),
                  "UECP input " + std::to_string(k + 1) + " is conn");
    }
    EXPECT_EQ(f.value(PARAM_LISTMANAGER_EON), 1);
}

// The five passes walk the stretch to its end whatever the number of
// active other networks, in the normal tree and in HVD mode.
TEST(RdsPages, EveryPassWalksToTheEndWithOneAndNineActiveNetworks) {
    for (const bool hvd : {false, true}) {
        ScopedStartupFlags flags(StartupFlags{hvd, false, false, false});
        for (const int active : {1, 9}) {
            Fixture f;
            EXPECT_TRUE(f.set->visibilityFault.empty()) << f.set->visibilityFault;
            f.put(PARAM_LISTMANAGER_EON, active);
            EXPECT_NO_THROW(f.allPasses()) << hvd << " " << active;
            EXPECT_NO_THROW(applyLevelVisibilityPass(*f.set));
            EXPECT_TRUE(f.set->visibilityFault.empty()) << f.set->visibilityFault;
            EXPECT_EQ(f.value(PARAM_LISTMANAGER_EON), active);
        }
    }
}

TEST(RdsPages, GroupSequencesAsTheEncoderTakesThem) {
    struct Case {
        const char* text;
        bool extended;
        bool ok;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"0A 2A", false, true, {0, 4}},
        {"15B", false, true, {31}},
        {"1a,3b:4A", false, true, {2, 7, 8}},
        {"16A", false, false, {}},
        {"2 A", false, false, {}},
        {"A2", false, false, {}},
        {"2", false, false, {}},
        {"2A/3A", false, false, {}},
        {"2A;3A", false, false, {}},
        {"", false, true, {}},
        {"2A 0A 0B / 4A 1A", true, true, {4, 0, 1, -1, 8, 2}},
        {"4A 1A / 2A", true, true, {8, 2, -1, 4}},
    };
    for (const Case& c : cases) {
        std::vector<int> codes;
        EXPECT_EQ(parseRdsGroupSequence(c.text, c.extended, codes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(codes, c.codes) << c.text;
        }
    }
    std::string many;
    for (int i = 0; i < 1024; ++i)
        many += "0A ";
    std::vector<int> codes;
    EXPECT_FALSE(parseRdsGroupSequence(many, false, codes));
    EXPECT_TRUE(parseRdsGroupSequence(many.substr(0, 3 * 1023), false, codes));
    std::string extended;
    for (int i = 0; i < 32; ++i)
        extended += "0A ";
    EXPECT_FALSE(parseRdsGroupSequence(extended, true, codes));
}

TEST(RdsPages, ProgrammeItemNumber) {
    EXPECT_EQ(rdsProgrammeItemNumber(true, 31, 23, 59), 65019);
    EXPECT_EQ(rdsProgrammeItemNumber(true, 15, 10, 30), 31390);
    EXPECT_EQ(rdsProgrammeItemNumber(false, 31, 23, 59), -1);
}

// A settings file reaches the encoder, comes back through pass C, and a pass
// with nothing changed hands nothing over again.
TEST(RdsPages, ASettingsFileReachesTheEncoderAndComesBack) {
    Fixture f;
    const std::string file = f.home.file("rds.qks");
    {
        std::ofstream out(file);
        out << "[FM Transmitter]\nRDS PI=54210\nRDS PS text=LUMIVOX\nRDS PTY=10\nRDS TP=1\n"
               "RDS TA=1\nRDS Music=0\nRDS RadioText Enabled=1\nRDS RadioText text=Hello\n"
               "RDS Alternative frequency 1=88.0\nAF same 90.1=1\nUCP/UDP 2=UDP\n"
               "UECP Port 1=4005\nEON PI   3=49921\nEnable UECP=1\n";
    }
    f.scheduler().textChanged[0].store(0);
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI)); // runs pass D
    RdsProgram& program = f.program();
    EXPECT_EQ(program.pi.load(), 0xD3C2);
    EXPECT_EQ(program.pty.load(), 10);
    EXPECT_TRUE(program.tp.load());
    EXPECT_FALSE(program.ta.load()) << "a traffic announcement is never restored from a file";
    EXPECT_FALSE(program.musicSpeech.load());
    EXPECT_TRUE(f.scheduler().radioTextOn.load());
    EXPECT_EQ(f.common->rds->configuredText(0), "LUMIVOX");
    EXPECT_EQ(f.common->rds->configuredText(1), "Hello");
    EXPECT_EQ(program.afCodes[0].load(), 5); // 88.0 MHz
    EXPECT_EQ(program.networkSame[0][26].load(), 1);
    EXPECT_TRUE(f.common->uecpSettings->servers[2].udp.load());
    EXPECT_EQ(f.common->uecpSettings->servers[1].port.load(), 4005);
    EXPECT_TRUE(f.common->uecpSettings->servers[0].enabled.load());
    EXPECT_EQ(f.scheduler().eon().pi[RdsEon::kEntries - RdsEon::kConfigured + 3].load(), 0xC301);
    EXPECT_NE(f.scheduler().textChanged[0].load(), 0) << "the PS went to its slot";

    // Pass C shows what the encoder was given; another pass D restarts no slot.
    f.put(PARAM_FM_RDS_PI, 0x1234);
    f.putText(NOSAVEPARAM_RdsPS, "OTHER");
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_FM_RDS_PI), 0xD3C2);
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_RdsPS)), "LUMIVOX");
    f.scheduler().textChanged[0].store(0);
    f.passD();
    EXPECT_EQ(f.scheduler().textChanged[0].load(), 0);
    EXPECT_EQ(program.pi.load(), 0xD3C2);
}

// TA only with TP; the indicator shows while a timed announcement runs.
TEST(RdsPages, TrafficAnnouncementOnlyWithTrafficProgramme) {
    Fixture f;
    f.put(PARAM_FM_RDS_TA_TIMEOUT_ON, 1);
    f.put(PARAM_FM_RDS_TA_TIMEOUT_VALUE, 10);
    f.put(PARAM_FM_RDS_TA, 1);
    f.allPasses();
    EXPECT_FALSE(f.program().ta.load());
    EXPECT_FALSE(f.visible(PARAM_FM_RDS_TA_DISPLAY));
    EXPECT_FALSE(f.param(PARAM_FM_RDS_TA)->available);
    f.put(PARAM_FM_RDS_TP, 1);
    const auto before = std::chrono::steady_clock::now();
    f.allPasses();
    EXPECT_TRUE(f.program().ta.load());
    // Ten seconds to go from the pass that started it (11,875 RDS bits at
    // 1,187.5 bit/s), less the time the passes took on a busy machine.
    const double bitsLeft = static_cast<double>(f.scheduler().taRemainingMicros()) * 1187.5e-6;
    const double bitsSince =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() * 1187.5;
    EXPECT_LE(bitsLeft, 11875.0);
    EXPECT_GE(bitsLeft, 11875.0 - bitsSince - 60.0);
    EXPECT_TRUE(f.visible(PARAM_FM_RDS_TA_DISPLAY));
    EXPECT_FALSE(f.param(PARAM_FM_RDS_TA_DISPLAY)->available);
    // Without the time-out the announcement runs until switched off.
    f.put(PARAM_FM_RDS_TA, 0);
    f.put(PARAM_FM_RDS_TA_TIMEOUT_ON, 0);
    f.allPasses();
    f.put(PARAM_FM_RDS_TA, 1);
    f.allPasses();
    EXPECT_TRUE(f.program().ta.load());
    EXPECT_EQ(f.scheduler().taRemainingMicros(), 0);
    EXPECT_FALSE(f.visible(PARAM_FM_RDS_TA_DISPLAY));
}

// The content settings step back only while a received multiplex actually
// drives the encoder (the block entry synchronised the last block to it):
// the external-RDS choice alone, at a rate that cannot carry it, leaves them.
TEST(RdsPages, ContentSettingsStepBackWhileTheEncoderFollowsAReceivedMultiplex) {
    Fixture f;
    f.put(PARAM_FM_Enabled, 1);
    f.put(PARAM_FM_RdsEncoder, 1);
    const auto editable = [&] {
        f.allPasses();
        return f.param(ID_OPEN_RDS_AF_A_FREQS)->available;
    };
    EXPECT_TRUE(editable());
    f.common->externalRdsInput = true;
    EXPECT_TRUE(editable());
    f.common->rdsSyncRan = true;
    EXPECT_FALSE(editable());
    EXPECT_TRUE(f.param(OUTPUT_FM_RDS_PS)->available); // the readouts stay
    f.common->rdsSyncRan = false;
    EXPECT_TRUE(editable());
}

// A setting that a switch of the pages opens follows the switch only while
// the switch itself is offered: with the encoder off, or following a received
// multiplex, every switched setting steps back though its switch stays on.
TEST(RdsPages, SwitchedSettingsStepBackWithTheirSwitches) {
    struct Opened {
        int setting, by;
    };
    const Opened opened[] = {
        {NOSAVEPARAM_RdsRadioText, PARAM_FM_RDS_RadioTextEnabled},
        {NOSAVEPARAM_RdsPtynText, PARAM_FM_RDS_PTYNEnabled},
        {PARAM_FM_RDS_TA, PARAM_FM_RDS_TP},
        {PARAM_FM_RDS_TA_TIMEOUT_VALUE, PARAM_FM_RDS_TA_TIMEOUT_ON},
        {PARAM_FM_RDS_ECC, PARAM_FM_RDS_ECC_ON},
        {PARAM_FM_RDS_LAN, PARAM_FM_RDS_LAN_ON},
        {PARAM_FM_RDS_EWS, PARAM_FM_RDS_EWS_ON},
        {PARAM_FM_RDS_PIN_HOUR, PARAM_FM_RDS_PIN_ON},
        {PARAM_FM_RDS_EXGS, PARAM_FM_RDS_GS_ON},
        {PARAM_UECP_Port, PARAM_UECP_Enable},
        {PARAM_UECP_TCPUDP_2, PARAM_UECP_Enable_2},
        {NOSAVEPARAM_UECP_CONNECTED_1, PARAM_UECP_Enable_1},
        {PARAM_UECP_UseStandardRdsSettingsWhenClosed, PARAM_UECP_Enable},
        {ID_OPEN_UECP_MORE_PORTS_3, PARAM_UECP_Enable_3},
        {PARAM_UECP_EonFilterOnPSN, PARAM_UECP_EonPsnSelection_on},
    };
    struct State {
        const char* what;
        bool encoder, received, offered;
    };
    const State states[] = {
        {"encoder on", true, false, true},
        {"encoder off", false, false, false},
        {"following a received multiplex", true, true, false},
    };
    for (const State& st : states) {
        Fixture f;
        f.put(PARAM_FM_Enabled, 1);
        f.put(PARAM_FM_RdsEncoder, st.encoder);
        f.common->rdsSyncRan = st.received;
        for (const Opened& o : opened)
            f.put(o.by, 1);
        f.put(PARAM_FM_RDS_TA_TIMEOUT_ON, 1);
        f.put(PARAM_UECP_Mode, 0); // UECP, which the network filter needs
        f.allPasses();
        f.allPasses();
        for (const Opened& o : opened) {
            EXPECT_EQ(f.param(o.by)->available, st.offered) << st.what << ", switch " << o.by;
            EXPECT_EQ(f.param(o.setting)->available, st.offered)
                << st.what << ", setting " << o.setting;
        }
    }
}

// Slow-labelling codes and the programme item number go out once per change.
TEST(RdsPages, CodesArePushedOncePerChange) {
    Fixture f;
    RdsProgram& program = f.program();
    f.put(PARAM_FM_RDS_ECC, 0xE1);
    f.put(PARAM_FM_RDS_ECC_ON, 1);
    f.passD();
    EXPECT_EQ(program.slowLabelling[0].load(), 0xE1);
    f.put(PARAM_FM_RDS_ECC_ON, 0);
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(program.slowLabelling[0].load(), -1) << "switched off: not sent";
    program.slowLabelling[0].store(7);
    f.allPasses();
    EXPECT_EQ(program.slowLabelling[0].load(), 7) << "no change: nothing pushed";

    f.put(PARAM_FM_RDS_PIN_ON, 1);
    f.put(PARAM_FM_RDS_PIN_DAY, 31);
    f.put(PARAM_FM_RDS_PIN_HOUR, 23);
    f.put(PARAM_FM_RDS_PIN_MINUTE, 59);
    updateAvailability(*f.set, *f.common);
    EXPECT_EQ(program.pin.load(), 65019);
    EXPECT_EQ(program.slowLabellingBurst.load(), 4);
    program.slowLabellingBurst.store(0);
    f.put(PARAM_FM_RDS_PIN_MINUTE, 58);
    f.put(PARAM_FM_RDS_PIN_MINUTE, 59); // changed back: the same number again
    f.passD();
    EXPECT_EQ(program.pin.load(), 65019);
    EXPECT_EQ(program.slowLabellingBurst.load(), 0) << "an unchanged PIN is not repeated";
    f.put(PARAM_FM_RDS_PIN_ON, 0);
    f.passD();
    EXPECT_EQ(program.pin.load(), -1);
}

// Which lists and rows show.
TEST(RdsPages, ListsAndFilterRowsShowWhatIsInUse) {
    Fixture f;
    const auto af = [&](int n) { return f.visible(kAltFreqFirst + n - 1); };
    EXPECT_TRUE(af(1));
    EXPECT_FALSE(af(2));
    f.put(kAltFreqFirst + 0, 10);
    f.put(kAltFreqFirst + 2, 20);
    modelToParams(*f.set, *f.common);
    updateDependents(*f.set, *f.common);
    for (int n = 1; n <= 25; ++n)
        EXPECT_EQ(af(n), n <= 4) << n;
    EXPECT_FALSE(f.visible(kMultipleMainFirst));
    f.put(PARAM_FM_RDS_AFAB, 2);
    updateDependents(*f.set, *f.common);
    for (int n = 1; n <= 25; ++n)
        EXPECT_FALSE(af(n)) << n;
    for (int m = 0; m < 5; ++m) {
        EXPECT_TRUE(f.visible(kMultipleMainFirst + m)) << m;
        EXPECT_TRUE(f.visible(kMultipleRegionalFirst + m)) << m;
    }
    // Filter rows: each further row once the row before filters.
    f.put(siteFilterId(1), 1);
    updateDependents(*f.set, *f.common);
    const bool expected[4] = {true, true, true, false};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(f.visible(siteFilterId(j)), expected[j]) << j;
        EXPECT_EQ(f.visible(siteAddressId(j)), expected[j]) << j;
    }
    EXPECT_FALSE(f.visible(encoderFilterId(1)));
}

// 75 µs gives the North American lists, with one options change each.
TEST(RdsPages, ThePreemphasisRegionSwapsTheLists) {
    // The region is the time chosen, also while pre-emphasis is switched off
    // and the time is not offered.
    for (const bool preemphasis : {true, false}) {
        SCOPED_TRACE(preemphasis ? "pre-emphasis on" : "pre-emphasis off");
        Fixture f;
        auto* pty = dynamic_cast<PEnum*>(f.param(PARAM_FM_RDS_PTY));
        auto* af = dynamic_cast<PEnum*>(f.param(kAltFreqFirst));
        auto* tuning = dynamic_cast<PEnum*>(f.param(PARAM_FM_RDS_AFB_TUNINGFREQ));
        ASSERT_TRUE(pty && af && tuning);
        EXPECT_STREQ(pty->options[4].label, "Sport");
        f.put(PARAM_FM_RDS_PTY, 4);
        f.put(PARAM_FM_PreemphasisEnabled, preemphasis);
        f.allPasses();
        pty->takeOptionsChanged(0);
        af->takeOptionsChanged(0);
        f.put(PARAM_FM_PreemphasisTime, 1);
        f.allPasses();
        EXPECT_STREQ(pty->options[4].label, "Talk");
        EXPECT_EQ(f.value(PARAM_FM_RDS_PTY), 4) << "the number stays";
        EXPECT_STREQ(af->options[kRdsAltFreqRowCount - 1].label, "1720");
        EXPECT_EQ(tuning->options, kRdsAltFreqEuropeOptions.data());
        EXPECT_TRUE(pty->takeOptionsChanged(0));
        EXPECT_TRUE(af->takeOptionsChanged(0));
        f.allPasses();
        EXPECT_STREQ(pty->options[4].label, "Talk");
        EXPECT_FALSE(pty->takeOptionsChanged(0)) << "a list in place is not replaced again";
        EXPECT_FALSE(af->takeOptionsChanged(0));
    }
}

// The servers' address settings: a bad entry is refused, never widened.
TEST(RdsPages, ServerBindingRefusesBadEntries) {
    Fixture f;
    UecpSettingsRecord& record = *f.common->uecpSettings;
    std::string address, list;
    f.passD();
    record.copyBinding(0, address, list);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(list, "127.0.0.1/32");
    f.putText(whitelistId(0), "10.0.0.0/8 192.168.1.5");
    f.passD();
    record.copyBinding(0, address, list);
    EXPECT_EQ(list, "10.0.0.0/8 192.168.1.5");
    for (const char* bad : {"10.0.0.0/33", "300.1.1.1", "10.0.0.0/8 x"}) {
        f.putText(whitelistId(0), bad);
        f.passD();
        record.copyBinding(0, address, list);
        EXPECT_EQ(list, "10.0.0.0/8 192.168.1.5") << bad;
        EXPECT_EQ(paramText(f.param(whitelistId(0))), "10.0.0.0/8 192.168.1.5") << bad;
    }
    f.putText(bindAddressId(3), "localhost");
    f.passD();
    record.copyBinding(3, address, list);
    EXPECT_EQ(address, "127.0.0.1");
    // Ports outside 1..65535 are refused.
    for (const char* port : {"0", "65536", "99999"})
        EXPECT_FALSE(dynamic_cast<PInt*>(f.param(portId(1)))->setFromText(port)) << port;
    EXPECT_EQ(f.value(portId(1)), 4001);
}

// An other network's send-PIN switch and its traffic bursts are apart.
TEST(RdsPages, SendPinLeavesTheTrafficBurstsAlone) {
    Fixture f;
    RdsEon& eon = f.scheduler().eon();
    const int record = RdsEon::kEntries - RdsEon::kConfigured + 2;
    f.passD();
    f.put(kEonFieldFirst[5] + 2, 0); // entry 2: send PIN off
    f.passD();
    EXPECT_FALSE(eon.pinOn[record].load());
    EXPECT_TRUE(eon.taOn[record].load()) << "its 14B bursts stay on";
    // The entry changed, so the list holds it as in use.
    auto* list = dynamic_cast<PListManager*>(f.param(PARAM_LISTMANAGER_EON));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->inUse[2], 1);
    EXPECT_EQ(list->inUse[1], 0);
}

} // namespace

namespace {

// The other-networks list shows, moves and clears whole entries.
TEST(RdsPages, TheNetworkListShowsMovesAndClearsWholeEntries) {
    Fixture f;
    const auto field = [](int k, int entry) { return kEonFieldFirst[k] + entry; };
    EXPECT_TRUE(f.visible(field(2, 0)));
    EXPECT_FALSE(f.visible(field(2, 1))) << "past the count at build time";
    auto* list = dynamic_cast<PListManager*>(f.param(PARAM_LISTMANAGER_EON));
    ASSERT_NE(list, nullptr);
    f.put(PARAM_LISTMANAGER_EON, 3);
    for (int entry = 0; entry < kEonEntries; ++entry) {
        EXPECT_EQ(f.visible(field(11, entry)), entry < 3) << entry;
        EXPECT_EQ(f.value(field(0, entry)), entry < 3 ? 1 : 0) << entry;
    }
    f.put(field(2, 2), 0x1111);
    f.putText(field(3, 2), "NET2");
    list->actions.moveItem(2, 0);
    EXPECT_EQ(f.value(field(2, 0)), 0x1111);
    EXPECT_EQ(paramText(f.param(field(3, 0))), "NET2");
    list->actions.clearItem(2);
    EXPECT_EQ(f.value(field(2, 2)), 0);
    EXPECT_EQ(paramText(f.param(field(3, 2))), "");
    EXPECT_EQ(f.value(field(5, 2)), 1) << "send PIN is on by default";
}

} // namespace

namespace {

// Pass C leaves an active network switched off by the operator as it is.
TEST(RdsPages, PassCKeepsANetworkSwitchedOff) {
    Fixture f;
    f.put(PARAM_LISTMANAGER_EON, 2);
    f.put(kEonFieldFirst[0] + 1, 0);
    f.passD();
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(kEonFieldFirst[0] + 1), 0);
    EXPECT_EQ(f.value(kEonFieldFirst[0]), 1);
    EXPECT_FALSE(f.scheduler().eon().configuredOn[1].load());
}

} // namespace

namespace {

// An other network's switch is the operator's: a save and a reload keep the
// networks switched off as they were, and a change of the list's count
// switches on only the network it brings in and off only the one it drops.
TEST(RdsPages, NetworksSwitchedOffStayOffThroughASaveAndTheListsCount) {
    const auto enable = [](int entry) { return kEonFieldFirst[0] + entry; };
    Fixture saved;
    saved.put(PARAM_LISTMANAGER_EON, 3);
    saved.put(enable(0), 0);
    saved.put(enable(2), 0);
    saved.allPasses();
    const std::string file = saved.home.file("rds.qks");
    ASSERT_TRUE(saveSettings(*saved.set, file.c_str(), ID_SAVE_TOTALINI, true));

    Fixture f;
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    const std::vector<int> loaded{0, 1, 0};
    for (int pass = 0; pass < 2; ++pass) {
        for (int entry = 0; entry < 3; ++entry)
            EXPECT_EQ(f.value(enable(entry)), loaded[entry]) << "pass " << pass << ", entry " << entry;
        f.allPasses();
    }
    for (int entry = 0; entry < 3; ++entry)
        EXPECT_EQ(f.scheduler().eon().configuredOn[entry].load(), loaded[entry] != 0) << entry;
    EXPECT_EQ(f.value(PARAM_LISTMANAGER_EON), 3);

    // Four networks: the fourth comes in switched on, the others keep theirs.
    f.put(PARAM_LISTMANAGER_EON, 4);
    f.allPasses();
    EXPECT_EQ(f.value(enable(3)), 1);
    EXPECT_TRUE(f.visible(enable(3)));
    // The operator removes the fourth (it leaves switched off) and inserts a
    // new second network: it comes in switched on, and the two behind it
    // move down with their own switches.
    auto* list = dynamic_cast<PListManager*>(f.param(PARAM_LISTMANAGER_EON));
    ASSERT_NE(list, nullptr);
    list->removeItem(3, 3);
    EXPECT_EQ(f.value(enable(3)), 0);
    EXPECT_FALSE(f.visible(enable(3)));
    list->insertItem(3, 1);
    f.allPasses();
    EXPECT_EQ(f.value(PARAM_LISTMANAGER_EON), 4);
    const std::vector<int> moved{0, 1, 1, 0};
    for (int entry = 0; entry < 4; ++entry)
        EXPECT_EQ(f.value(enable(entry)), moved[entry]) << entry;
}

} // namespace

namespace {

// Every saved setting of the RDS pages given a value of its own, with all
// nine other networks listed, keeps it through the passes, a save and a
// reload.
TEST(RdsPages, EverySavedSettingComesBackFromASavedFile) {
    Fixture saved;
    saved.put(PARAM_LISTMANAGER_EON, kEonEntries);
    std::vector<DefinitionRow> rows;
    for (const DefinitionRow& row : rdsPageRows()) {
        Param* p = saved.param(row.id);
        if (p != nullptr && p->isSaved() && p->isLoadable(true) &&
            (row.kind == ElementKind::Bool || row.kind == ElementKind::Enum ||
             row.kind == ElementKind::Int || row.kind == ElementKind::Hex ||
             row.kind == ElementKind::Float)) {
            rows.push_back(row);
            if (row.kind == ElementKind::Hex)
                rows.back().kind = ElementKind::Int; // the same range of whole numbers
        }
    }
    ASSERT_GT(rows.size(), 300u);
    const int n = static_cast<int>(rows.size());
    std::vector<double> given;
    for (int k = 0; k < n; ++k) {
        saved.put(rows[k].id, paramtest::valueFor(rows[k], saved.param(rows[k].id), k, n, 0.0));
        given.push_back(saved.value(rows[k].id)); // as the setter took it
    }
    saved.allPasses();
    const std::string file = saved.home.file("rds.qks");
    ASSERT_TRUE(saveSettings(*saved.set, file.c_str(), ID_SAVE_TOTALINI, true));

    Fixture f;
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    f.allPasses();
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(f.value(rows[k].id), given[k]) << rows[k].identifier;
}

} // namespace

// A value typed into a box of the RDS pages at the box's full width arrives
// whole, as a view sends it: the PI code's four digits (never the first
// three), a PS of eight characters, the longest text of each text box.
TEST(RdsPages, EveryBoxTakesAValueTypedToItsFullWidth) {
    Fixture f;
    ParSet& set = *f.set;
    const int first = set.orderOf(ID_SUBLEVEL_RDS_CURRENTDISPLAY);
    // As the web client sends them: a number box's text after the kind word 3.
    const auto typedIn = [&](Param& p, const std::string& text) {
        std::vector<std::int32_t> words{p.id};
        if (p.type != TYPE_STRING)
            words.push_back(3);
        words.push_back(static_cast<std::int32_t>(text.size()));
        for (char c : text)
            words.push_back(static_cast<unsigned char>(c));
        std::uint16_t out[16384];
        int pos = 0;
        p.processViewMessage(ViewContext{3}, words.data(), static_cast<int>(words.size()) - 1, out, &pos);
    };
    // The PI code of the issue: "C201" is 0xC201, not 0x0C20.
    Param& pi = *set.param(PARAM_FM_RDS_PI);
    typedIn(pi, "C201");
    EXPECT_EQ(f.value(PARAM_FM_RDS_PI), 0xC201);
    EXPECT_STREQ(dynamic_cast<ParamTextfield&>(pi).getText(3), "C201");

    int boxes = 0;
    for (int k = first; k < first + static_cast<int>(rdsPageRows().size()); ++k) {
        Param& p = *set.ordered()[k];
        if (!p.isEditableInView(3))
            continue;
        std::string text;
        if (p.type == TYPE_HEX || p.type == TYPE_DEC) {
            auto& n = dynamic_cast<PInt&>(p);
            // The largest value, in the box's own digits.
            char number[32];
            std::snprintf(number, sizeof number, p.type == TYPE_HEX ? "%llX" : "%lld", n.maximum);
            text = number;
            n.setValue(n.minimum);
        } else if (p.type == TYPE_STRING) {
            auto& s = dynamic_cast<PString&>(p);
            if (s.isPassword())
                continue;
            // Typed input stops at 2,048 characters, whatever the buffer holds.
            for (int c = 0; c < std::min(s.maxLength, 2048); ++c)
                text += static_cast<char>('A' + c % 26);
        } else {
            continue;
        }
        typedIn(p, text);
        EXPECT_EQ(std::string(dynamic_cast<ParamTextfield&>(p).getText(3)), text)
            << paramIdentifier(p.id);
        ++boxes;
    }
    EXPECT_GT(boxes, 20);
}
