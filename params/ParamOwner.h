#pragma once
// What a parameter asks of its owner: the redraw queue, popups and messages,
// help, the current page, the live displays, the view levels, the changed
// flag, the scope choices, the owner's actions and its parameter set.
//
// The parameter classes hold their owner through this interface; the
// application's Model implements it.

#include "params/ParamAction.h"
#include "params/definitions/DefinitionRow.h"

#include <atomic>
#include <cstdint>
#include <string>

class Param;
class ParSet;
class PresetEntry;
class PresetStore;

class ParamOwner {
public:
    virtual ~ParamOwner() = default;

    // --- Services -------------------------------------------------------------
    /// Queues `param` for redraw (the parameter set its queued flag first).
    /// Returns 0 on success, the lock error otherwise.
    virtual int queueParamUpdate(Param* param) = 0;
    /// Registers a live display parameter (meters, curves, spectra).
    virtual void addDisplayParam(Param* param) = 0;
    /// Registers a popup parameter (application thread, while the set is built).
    virtual void addPopupParam(Param* param) = 0;
    /// Shows or hides the popup of `id` with `state`.
    virtual void showPopup(int id, int state) = 0;
    /// Shows the message popup of `id`.
    virtual void showMessage(int id) = 0;
    /// Shows (state 1) or hides (0) the message of `id`.
    virtual void showMessage(int id, int state) = 0;
    /// Shows the help text of `param`.
    virtual void showParamHelp(Param* param) = 0;
    /// Tells the operator `text` in the general message popup: what became
    /// of something they asked for (a typed value refused, for one).
    virtual void showNotice(const char* text) = 0;
    /// Makes `page` the page shown in the main window; with `store` it is
    /// also remembered in the settings.
    virtual void setCurrentPage(Param* page, bool store) = 0;
    /// Shortens the options of a scope action to the current page's group and
    /// the three whole-settings groups.
    virtual void updateScopeChoices(Param* scopeAction) = 0;
    /// Runs the synchronisation passes and publishes the settings.
    virtual void updateParSet() = 0;
    /// The processing sample rate.
    virtual float getSampleRate() const = 0;
    /// The owner's operation for a button kind of the definition tables (null
    /// for ButtonAction::None).
    virtual ModelAction actionFor(ButtonAction kind) const = 0;
    /// The stored presets; null when the owner has none.
    virtual PresetStore* presetStore() = 0;

    // --- Fields shared with the parameter classes and views -------------------
    /// Set by anyone who changed a parameter; cleared by updateParSet.
    std::atomic<std::uint8_t> changed{0};
    /// Number of parameters with at least one bound widget.
    std::atomic<std::uint32_t> viewedParamCount{0};
    /// 4096 at construction; 2^PARAM_QualityLatency_BlockSize once a frame ran.
    std::uint32_t blockSize = 4096;
    /// Display delay per view in seconds (-1 none).
    float viewLevel[31] = {};
    /// The owner's parameter set (null while it has none).
    ParSet* paramSet = nullptr;
    /// Set once the owner is initialised.
    std::uint8_t initialised = 0;
    /// The preset browser's slot entries, per view (not owned).
    PresetEntry* presetSlots[32] = {};
    /// Why the last action run refused to do its work (empty: it did it).
    /// Emptied before every action; read under the settings lock, which
    /// every action holds while it runs, by whoever pressed it.
    std::string actionRefusal;
};
