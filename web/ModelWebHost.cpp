#include "web/ModelWebHost.h"

#include "app/Model.h"
#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"
#include "engine/Common.h"
#include "engine/ProcessingInstance.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/PresetEntry.h"
#include "params/SettingsIo.h"
#include "params/options/StartupFlags.h"
#include "web/HttpServer.h"

namespace web {

namespace {

/// Owns the host the server uses.
class ModelWebServer final : public WebServerAccess {
public:
    ModelWebServer(Model& model, std::uint16_t port, WebSessionStore& sessions, HttpServer::Options options)
        : host_(model), server_(host_, port, sessions, std::move(options)) {}
    std::uint16_t port() const override { return server_.port(); }
    int restartCount() const override { return server_.restartCount(); }
    void signalBlockReady() override { server_.signalBlockReady(); }
    void writePendingAutosave() override { server_.writePendingAutosave(); }

private:
    ModelWebHost host_;
    HttpServer server_;
};

} // namespace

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

bool ModelWebHost::loadUpload(int scope, const std::string& path) {
    model_.parameters->resetScopeId(scope, 3, true, false);
    const bool loaded = model_.parameters->loadSettingsInto(path.c_str(), scope, false);
    model_.changed = 1;
    model_.updateParSet();
    return loaded;
}

std::string ModelWebHost::uploadFolder() {
    return model_.instance != nullptr ? std::string(model_.instance->folders.uploadFolder) : std::string();
}

std::string ModelWebHost::presetsFolder() { return model_.presetsFolder(); }

bool ModelWebHost::rescanPresets(const std::string& path) {
    return model_.presetList != nullptr && model_.presetList->rescan(path.c_str()) != nullptr;
}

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

bool ModelWebHost::hvdMode() { return ::hvdMode.load() != 0; }

Param* ModelWebHost::param(int id) { return model_.paramSet != nullptr ? model_.paramSet->param(id) : nullptr; }

void ModelWebHost::prepareView(int view) { model_.prepareParSet(view); }

void ModelWebHost::finishValueRequest() {
    if (model_.changed.load() != 0) {
        model_.updateParSet();
    }
}

float ModelWebHost::displayValue(int view) {
    return view >= 0 && view < kViewCount ? model_.viewLevel[view] : 0.0f;
}

std::unique_ptr<WebServerAccess> makeModelWebServer(Model& model, std::uint16_t port, const char* whitelist,
                                                    WebSessionStore& sessions, std::uint32_t bindAddress) {
    HttpServer::Options options;
    options.bindAddress = bindAddress;
    if (whitelist != nullptr) {
        options.whitelistText = [text = std::string(whitelist)] { return text; };
    } else {
        options.whitelistText = [&model] {
            // A copy under the whitelist's own lock: the settings pass may
            // replace the text while a connection is accepted.
            return model.processing != nullptr ? model.processing->webWhitelist() : std::string();
        };
    }
    return std::make_unique<ModelWebServer>(model, port, sessions, std::move(options));
}

} // namespace web
