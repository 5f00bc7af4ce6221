#pragma once
// What the web server needs of the application: the model lock, the settings
// text of a scope, loading an uploaded file, the folders and the autosave.
// ModelWebHost implements it over the application's Model; tests use fakes.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Param;

namespace web {

class WebHost {
public:
    virtual ~WebHost() = default;
    /// The model lock every request that reads or changes parameters holds
    /// (the parameter set's settings lock).
    virtual std::recursive_mutex& lock() = 0;
    /// True while the model, its parameter set and the processing instance exist.
    virtual bool ready() = 0;
    /// The settings text of save scope `scope` (the stream key left out).
    virtual std::string settingsText(int scope) = 0;
    /// The dated file name of a download (author and name of the current preset).
    virtual std::string downloadFileName() = 0;
    /// Resets `scope` and loads the file at `path` into it; false when nothing loaded.
    virtual bool loadUpload(int scope, const std::string& path) = 0;
    /// The folder for uploaded settings files (ends in "/"; empty: none).
    virtual std::string uploadFolder() = 0;
    /// The presets folder (ends in "/").
    virtual std::string presetsFolder() = 0;
    /// The first lines the settings loader would refuse in `text`, taken as
    /// a preset of this program (empty: it takes it); model lock held.
    virtual std::vector<std::string> presetRefusals(const std::string& text) { return {}; }
    /// Rescans the preset list; true when it lists the file at `path`.
    virtual bool rescanPresets(const std::string& path) = 0;
    /// Writes all settings to the settings file; the path written, empty when
    /// there is no settings file or the write failed.
    virtual std::string saveSettingsFile() = 0;
    /// Marks every option list changed for `view` (a new session's view).
    virtual void markOptionListsChanged(int view) = 0;
    /// The style-sheet variant switch of the program.
    virtual bool hvdMode() = 0;
    /// Whether the settings alone run the web server on `port` (the web
    /// interface switched on with that port); false while a port given on
    /// the command line runs it.
    virtual bool settingsRunServerOn(std::uint16_t port) { return true; }
    /// Whether the server admits by a whitelist given on the command line
    /// rather than the settings' one.
    virtual bool commandLineWhitelist() { return false; }

    // --- The value requests (all under lock()) --------------------------------
    /// The parameter with `id`; null when there is none.
    virtual Param* param(int id) { return nullptr; }
    /// Every parameter in tree order (empty when there is no parameter set).
    virtual const std::vector<Param*>& orderedParams() {
        static const std::vector<Param*> none;
        return none;
    }
    /// Brings the parameters up to date for `view` before a value request.
    virtual void prepareView(int view) {}
    /// After a value request: runs the synchronisation passes when a
    /// parameter changed.
    virtual void finishValueRequest() {}
    /// The display delay live displays of `view` are refreshed with.
    virtual float displayValue(int view) { return 0.0f; }

    // --- The client's scripts and layout ----------------------------------------
    /// The interface layout of the parameter tree as JSON text (empty without one).
    virtual std::string layoutText() { return {}; }
    /// Whether the processing runs the low-latency chain.
    virtual bool lowLatencyChain() { return false; }
    /// The name of the preset in use ("" when none is known).
    virtual std::string currentPresetName() { return {}; }
};

} // namespace web
