/*
 * Binds the web server to the running model: the server asks its host for settings, presets,
 * folders and layout, and the host answers from the model's parameter set, processing and preset
 * list. Those parts may be absent, so many answers fall back to an empty or neutral value, while
 * settingsText and loadUpload need ready() to have held under lock(). An uploaded preset is first
 * checked by presetRefusals, which leaves the live settings alone, and then listed through
 * rescanPresets. An uploaded scope instead goes through loadUpload straight into the live
 * settings.
 */
#include "web/ModelWebHost.h"

#include "app/LayoutGenerator.h"
#include "app/Model.h"
#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"
#include "engine/Common.h"
#include "engine/ProcessingInstance.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/PresetEntry.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "params/SettingsReport.h"
#include "params/definitions/PSecretString.h"
#include "params/options/StartupFlags.h"
#include "web/HttpServer.h"

#include <vector>

namespace web {

namespace {

/// Owns the host the server uses.
class ModelWebServer final : public WebServerAccess {
public:
    ModelWebServer(Model& model, std::uint16_t port, bool commandLineWhitelist, WebSessionStore& sessions,
                   HttpServer::Options options)
        : host_(model, commandLineWhitelist), server_(host_, port, sessions, std::move(options)) {}
    std::uint16_t port() const override { return server_.port(); }
    int restartCount() const override { return server_.restartCount(); }
    void signalBlockReady() override { server_.signalBlockReady(); }
    void writePendingAutosave() override { server_.writePendingAutosave(); }
    bool listening() const override { return server_.listening(); }
    std::uint32_t bindAddress() const override { return server_.bindAddress(); }
    int listenFailures() const override { return server_.listenFailures(); }
    std::string listenFailure() const override { return server_.listenFailure(); }

private:
    // Declared before the server, which keeps a reference to it: members are destroyed in reverse
    // order, so the server is gone before its host.
    ModelWebHost host_;
    HttpServer server_;
};

} // namespace

// The settings' own lock guards web access too, so a request and other holders of that lock
// exclude each other. Which mutex comes back depends on whether a set exists. It is recursive, so
// layoutText() can take it again under a caller that already holds it.
std::recursive_mutex& ModelWebHost::lock() {
    return model_.paramSet != nullptr ? model_.paramSet->settingsLock : noSetLock_;
}

bool ModelWebHost::ready() {
    return model_.paramSet != nullptr && model_.processing != nullptr && model_.parameters != nullptr;
}

std::string ModelWebHost::settingsText(int scope) {
    std::string text;
    buildSettingsText(*model_.paramSet, text, scope, false);
    return text;
}

std::string ModelWebHost::downloadFileName() {
    if (model_.presetList == nullptr) {
        return makeDatedPresetFileName("", "", "", -1);
    }
    const PresetEntry& info = model_.presetList->currentInfo;
    return makeDatedPresetFileName("", info.getAuthor(), info.getName(), -1);
}

// Takes the secret settings' texts before `load` runs, then puts back those whose keys the file
// lacks. The file is read a second time for this, so it must still exist after the load. The
// result is that of `load`; the texts are put back even when it failed.
bool loadKeepingSecrets(ParSet& set, const std::string& path, const std::function<bool()>& load) {
    struct Kept {
        Param* param;
        std::vector<std::string> texts;
    };
    std::vector<Kept> kept;
    for (Param* p : set.ordered()) {
        if (p == nullptr || !(p->secret || PSecretString::isSecret(p))) {
            continue;
        }
        Kept k{p, {}};
        for (int i = 0; i < p->getSaveKeyCount(); ++i) {
            const char* text = p->getSaveText(i);
            k.texts.emplace_back(text != nullptr ? text : "");
        }
        kept.push_back(std::move(k));
    }
    const bool loaded = load();
    if (kept.empty()) {
        return loaded;
    }
    SettingsMap file;
    readSettingsFile(false, path.c_str(), file, nullptr);
    // A text no settings value can hold marks a key the file does not have.
    const std::string absent(1, '\n');
    // Decided per key, not per parameter. With saved texts "a" and "b" and a file that has only
    // the first key, index 0 keeps what the load made of it and index 1 gets "b" again. A key
    // present with an empty value counts as present, so the old secret does not return.
    for (const Kept& k : kept) {
        for (int i = 0; i < static_cast<int>(k.texts.size()); ++i) {
            const NamePairRecord* section = k.param->getSectionRecord();
            const NamePairRecord* key = k.param->getKeyRecord(i);
            if (section != nullptr && key != nullptr && getSettingsValue(file, *section, *key, absent) == absent) {
                k.param->setFromSaveText(i, k.texts[static_cast<std::size_t>(i)].c_str());
            }
        }
    }
    return loaded;
}

bool ModelWebHost::loadUpload(int scope, const std::string& path) {
    const bool loaded = loadKeepingSecrets(*model_.paramSet, path, [&] {
        // The reset comes inside the callback, after the secrets were copied; done earlier, it
        // could clear them before they are kept.
        model_.parameters->resetScopeId(scope, 3, true, false);
        return model_.parameters->loadSettingsInto(path.c_str(), scope, false);
    });
    // The multiband displays would otherwise show the history of the old settings.
    model_.processing->clearMultibandDisplayHistories();
    // Done after a failed load as well, because the reset has already run by then.
    model_.changed = 1;
    model_.updateParSet();
    return loaded;
}

// Empty without an instance, on which the scope upload stops before writing anything.
std::string ModelWebHost::uploadFolder() {
    return model_.instance != nullptr ? std::string(model_.instance->folders.uploadFolder) : std::string();
}

std::string ModelWebHost::presetsFolder() { return model_.presetsFolder(); }

namespace {
/// Refused lines an upload's reply shows at most.
constexpr std::size_t kShownRefusals = 5;
} // namespace

std::vector<std::string> ModelWebHost::presetRefusals(const std::string& text) {
    // An empty list means the preset is accepted, so a missing set has to answer with a line of
    // its own.
    if (model_.paramSet == nullptr)
        return {"Settings: no parameter set to check the preset against"};
    SettingsMap map;
    parseSettingsText(text.data(), text.size(), map);
    return SettingsFileReport(text).presetRefusals(*model_.paramSet, map, kShownRefusals);
}

// The preset upload deletes the stored file when this is false.
bool ModelWebHost::rescanPresets(const std::string& path) {
    return model_.presetList != nullptr && model_.presetList->rescan(path.c_str()) != nullptr;
}

// Returns the path written, or an empty string when nothing was saved.
std::string ModelWebHost::saveSettingsFile() {
    if (model_.paramSet == nullptr || model_.processing == nullptr) {
        return {};
    }
    const std::string path = model_.processing->settingsFilePath();
    if (path.empty() || !saveSettings(*model_.paramSet, path.c_str(), ID_SAVE_TOTALINI, true)) {
        return {};
    }
    return path;
}

void ModelWebHost::markOptionListsChanged(int view) {
    if (model_.paramSet == nullptr) {
        return;
    }
    for (Param* p : model_.paramSet->ordered()) {
        if (p != nullptr) {
            p->markOptionsChanged(view);
        }
    }
}

// The leading :: reaches the global; the bare name would find this method.
bool ModelWebHost::hvdMode() { return ::hvdMode.load() != 0; }

bool ModelWebHost::settingsRunServerOn(std::uint16_t port) {
    const ProcessingInstance* inst = model_.processing.get();
    // With no processing instance there are no settings to contradict the running server, so the
    // answer is true. Otherwise a server on 8080 gets false once the settings name port 8081 or
    // turn the web interface off.
    return inst == nullptr || (inst->webInterfaceEnabled() && inst->webPort() == port);
}

Param* ModelWebHost::param(int id) { return model_.paramSet != nullptr ? model_.paramSet->param(id) : nullptr; }

const std::vector<Param*>& ModelWebHost::orderedParams() {
    return model_.paramSet != nullptr ? model_.paramSet->ordered() : WebHost::orderedParams();
}

void ModelWebHost::prepareView(int view) { model_.prepareParSet(view); }

void ModelWebHost::finishValueRequest() {
    if (model_.changed.load() != 0) {
        model_.updateParSet();
    }
}

float ModelWebHost::displayValue(int view) {
    // Views outside 0 to kViewCount - 1 read as 0 instead of indexing past the array.
    return view >= 0 && view < kViewCount ? model_.viewLevel[view] : 0.0f;
}

std::string ModelWebHost::layoutText() {
    std::lock_guard<std::recursive_mutex> hold(lock());
    if (model_.paramSet == nullptr)
        return {};
    // The layout holds what the tree lists now: it is generated again when
    // the listing changed since the last one (a pass, the password lock or
    // a layout lock lists or unlists pages and settings).
    std::uint64_t listing = 1469598103934665603ull;
    // Mixes 1 for a listed and 2 for an unlisted parameter, in order, so listed-unlisted and
    // unlisted-listed give different values. The product wraps at 64 bits, as unsigned arithmetic
    // may.
    for (const Param* p : model_.paramSet->ordered())
        listing = (listing ^ (p->listed ? 1u : 2u)) * 1099511628211ull;
    // The empty test forces the first generation whatever `listing_` holds.
    if (layout_.empty() || listing != listing_) {
        layout_ = generateLayoutText(*model_.paramSet);
        listing_ = listing;
    }
    // The copy is made before the lock is released, so a later regeneration cannot change the
    // caller's text.
    return layout_;
}

std::string ModelWebHost::currentPresetName() {
    const char* name = model_.presetList != nullptr ? model_.presetList->currentName() : nullptr;
    return name != nullptr ? name : "";
}

std::unique_ptr<WebServerAccess> makeModelWebServer(Model& model, std::uint16_t port, const char* whitelist,
                                                    WebSessionStore& sessions, std::uint32_t bindAddress) {
    HttpServer::Options options;
    options.bindAddress = bindAddress;
    // A given whitelist, even an empty one, is copied and stays fixed for the server's life.
    // Without one, the text is fetched from the settings at each accepted connection, so edits
    // apply without a restart; the model must outlive the server.
    if (whitelist != nullptr) {
        options.whitelistText = [text = std::string(whitelist)] { return text; };
    } else {
        options.whitelistText = [&model] {
            // A copy under the whitelist's own lock: the settings pass may
            // replace the text while a connection is accepted.
            return model.processing != nullptr ? model.processing->webWhitelist() : std::string();
        };
    }
    return std::make_unique<ModelWebServer>(model, port, whitelist != nullptr, sessions, std::move(options));
}

} // namespace web
