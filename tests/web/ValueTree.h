#pragma once
// A small parameter set behind a web host, for the value requests: one
// setting of each class the requests answer, a button that counts its
// presses, and the set's Model as the owner.

#include "app/Model.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/ParamTypes.h"
#include "params/StructureParams.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/PSecretString.h"
#include "web/WebHost.h"

#include <atomic>
#include <string>

namespace webtest {

/// A Model whose one action counts the presses of the tree's button.
class CountingModel : public Model {
public:
    void press(int view) {
        ++presses;
        lastView = view;
        actionRefusal = refuseWith;
    }
    int presses = 0;
    int lastView = -1;
    /// What the press says when it refuses (empty: it does its work).
    std::string refuseWith;
};

/// Ids of the tree's parameters.
enum TreeId : int {
    kRootId = 12000,
    kVolumeId = 12001,  ///< float 0 .. 1, default 1
    kOnId = 12002,      ///< bool, default off
    kPortId = 12003,    ///< int 1 .. 65535, default 8080
    kModeId = 12004,    ///< enumeration Off / Soft / Hard, default Off
    kNoteId = 12005,    ///< text
    kKeyId = 12006,     ///< secret text
    kPasswordId = 12007, ///< password text
    kButtonId = 12008,
    kWatchedFileId = defid::NOSAVEPARAM_PollQksFileName, ///< the watched file's name
};

inline constexpr OptionEntry kModes[] = {{0, "Off", "Off"}, {1, "Soft", "Soft"}, {2, "Hard", "Hard"}};

/// The tree, built into `set`.
inline void buildValueTree(ParSet& set, int& counter) {
    ParamOwner* m = set.model;
    char* tb = set.textBuffer();
    set.registerParam(new PSubLevel(m, tb, kRootId, {"Root"}, 0), counter);
    set.registerParam(new PFloat(m, tb, kVolumeId, TYPE_FLOAT, 2, {}, {1, "Soundcard - Normal output"},
                                 {1, "Volume"}, {"Volume|%.2f"}, false, false, 0, 1, 1, 1, 1, 1),
                      counter);
    set.registerParam(new PBool(m, tb, kOnId, false, 0, {}, {1, "Web"}, {1, "On"}, {"On|%s"}, false), counter);
    set.registerParam(new PInt(m, tb, kPortId, TYPE_INT, 1, 65535, 65535, 8080, {}, {1, "Web"}, {1, "Port"},
                               {"Port|%lld"}),
                      counter);
    set.registerParam(new PEnum(m, tb, kModeId, TYPE_ENUM, kModes, false, 3, 1, 0, {}, {1, "Web"}, {1, "Mode"},
                                {"Mode|%s"}, false),
                      counter);
    set.registerParam(new PString(m, tb, kNoteId, 100, "", {}, {1, "Texts"}, {1, "Note"}, {"Note|%s"}), counter);
    set.registerParam(new PSecretString(m, tb, kKeyId, 100, "", {}, {1, "Codec"}, {1, "Key"}, {"Key|%s"}), counter);
    auto* password = new PString(m, tb, kPasswordId, 100, "", {}, {1, "Web"}, {1, "Password"}, {"Password|%s"});
    password->password = true;
    set.registerParam(password, counter);
    set.registerParam(new PButton(m, tb, kButtonId, static_cast<ModelAction>(&CountingModel::press), {"Press"}),
                      counter);
    set.registerParam(new PString(m, tb, kWatchedFileId, 200, "", {}, {1, "Schedule"}, {1, "Watched file"},
                                  {"Watched file|%s"}),
                      counter);
    set.settingsEnd = set.size();
}

/// A web host over the tree; the other host operations do nothing.
class TreeHost : public web::WebHost {
public:
    explicit TreeHost(const ParSet::TreeBuilder& build = buildValueTree) : set(nullptr, &model, build) {
        model.paramSet = &set;
    }
    ~TreeHost() override { model.paramSet = nullptr; }
    /// Whether the program is ready for presses (false: still starting).
    bool isReady = true;

    std::recursive_mutex& lock() override { return set.settingsLock; }
    bool ready() override { return isReady; }
    std::string settingsText(int) override { return {}; }
    std::string downloadFileName() override { return "x.qks"; }
    bool loadUpload(int, const std::string&) override { return false; }
    std::string uploadFolder() override { return {}; }
    std::string presetsFolder() override { return "/nonexistent/"; }
    bool rescanPresets(const std::string&) override { return false; }
    std::string saveSettingsFile() override {
        ++saves;
        return {};
    }
    void markOptionListsChanged(int) override {}
    bool hvdMode() override { return false; }
    bool settingsRunServerOn(std::uint16_t) override { return settingsRunServer; }
    bool commandLineWhitelist() override { return whitelistFromCommandLine; }
    Param* param(int id) override { return set.param(id); }
    const std::vector<Param*>& orderedParams() override { return set.ordered(); }
    void prepareView(int view) override { prepared = view; }
    void finishValueRequest() override { ++finished; }
    std::string layoutText() override { return layout; }

    std::string layout;
    bool settingsRunServer = true;
    bool whitelistFromCommandLine = false;

    template <typename T> T& get(int id) { return dynamic_cast<T&>(*set.param(id)); }

    CountingModel model;
    ParSet set;
    std::atomic<int> prepared{-1};
    std::atomic<int> finished{0};
    std::atomic<int> saves{0};
};

} // namespace webtest
