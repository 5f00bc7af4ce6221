#pragma once
// The web server's view of the application's Model.

#include "web/WebHost.h"

#include <cstdint>
#include <functional>
#include <memory>

class Model;
class ParSet;
class WebServerAccess;
struct WebSessionStore;

namespace web {

class ModelWebHost final : public WebHost {
public:
    explicit ModelWebHost(Model& model, bool commandLineWhitelist = false)
        : model_(model), commandLineWhitelist_(commandLineWhitelist) {}

    std::recursive_mutex& lock() override;
    bool ready() override;
    std::string settingsText(int scope) override;
    std::string downloadFileName() override;
    bool loadUpload(int scope, const std::string& path) override;
    std::string uploadFolder() override;
    std::string presetsFolder() override;
    std::vector<std::string> presetRefusals(const std::string& text) override;
    bool rescanPresets(const std::string& path) override;
    std::string saveSettingsFile() override;
    void markOptionListsChanged(int view) override;
    bool hvdMode() override;
    bool settingsRunServerOn(std::uint16_t port) override;
    bool commandLineWhitelist() override { return commandLineWhitelist_; }
    Param* param(int id) override;
    const std::vector<Param*>& orderedParams() override;
    void prepareView(int view) override;
    void finishValueRequest() override;
    float displayValue(int view) override;
    std::string layoutText() override;
    std::string currentPresetName() override;

private:
    Model& model_;
    const bool commandLineWhitelist_;
    std::string layout_;
    /// The listing `layout_` was generated for (a hash of every `listed` flag).
    std::uint64_t listing_ = 0;
    std::recursive_mutex noSetLock_;
};

/// Runs `load`, which resets a scope and loads the settings file at `path`
/// into it, so that every secret (the stream key) the file does not hold
/// keeps the value it had before: downloads leave the key out, and loading
/// such a file back must not wipe it. Returns what `load` returned.
bool loadKeepingSecrets(ParSet& set, const std::string& path, const std::function<bool()>& load);

/// The program's web server over `model`, listening on `bindAddress` (host
/// byte order; 0 = all addresses). The whitelist is `whitelist` when it is
/// not null, else the processing instance's setting, read at every connection.
std::unique_ptr<WebServerAccess> makeModelWebServer(Model& model, std::uint16_t port, const char* whitelist,
                                                    WebSessionStore& sessions, std::uint32_t bindAddress);

} // namespace web
