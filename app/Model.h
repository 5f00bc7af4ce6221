#pragma once
// The hub between the interfaces and the processing: owns the processing
// instance and the parameter set, keeps the redraw queue, the live displays
// and the popups, and runs the synchronisation of the parameter set into the
// processing.
//
// This declaration is the shared contract: parameter classes, the window and
// the web interface call these members. Bodies live in app/Model.cpp.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class Param;
class ParSet;
class Common;
class PresetList;
class Lumivox;

/// One per process, built before main; holds nothing until initialize().
class Model {
public:
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // --- Synchronisation -------------------------------------------------
    /// Runs the synchronisation passes and publishes the settings (any thread
    /// that holds the caller-side serialisation: frame tick, web worker, app thread).
    void updateParSet();
    /// Prepares the parameter set for a redraw of view `view`.
    void prepareParSet(int view);
    /// The frame step of the main window.
    void processParamChanges();

    // --- Services used by the parameter classes ---------------------------
    /// Queues `param` for redraw (the parameter set its queued flag first).
    /// Returns 0 on success, the lock error otherwise.
    int queueParamUpdate(Param* param);
    /// Registers a live display parameter (meters, curves, spectra).
    void addDisplayParam(Param* param);
    /// Registers a popup parameter (application thread, while the set is built).
    void addPopupParam(Param* param);
    /// Shows or hides the popup of `id` with `state`.
    void showPopup(int id, int state);
    /// Shows the message popup of `id`.
    void showMessage(int id);
    /// Shows the help text of `param`.
    void showParamHelp(Param* param);
    /// Makes `page` the page shown in the main window.
    void setCurrentPage(Param* page, bool flag);
    /// Refreshes the settings-group choices of the scope action `scopeAction`.
    void buildScopeChoices(Param* scopeAction);
    void updateScopeChoices(Param* scopeAction);

    /// The parameter of `id`, or null.
    Param* getParam(int id) const;

    // --- Accessors (valid while initialised) ------------------------------
    float getSampleRate() const;
    float getScreenUpdateRate() const;
    std::uint8_t getShowSliderButtons() const;
    std::uint8_t getDisplayMarginFlag() const;

    // --- Fields shared with the parameter classes and views ---------------
    /// Set by anyone who changed a parameter; cleared by updateParSet.
    std::atomic<std::uint8_t> changed{0};
    /// Number of parameters with at least one bound widget.
    std::atomic<std::uint32_t> viewedParamCount{0};
    /// 4096 at construction; 2^PARAM_QualityLatency_BlockSize once a frame ran.
    std::uint32_t blockSize = 4096;
    /// Display delay per view in seconds (-1 none).
    float viewLevel[31] = {};

    Common* instance = nullptr;
    ParSet* paramSet = nullptr;
    PresetList* presetList = nullptr;
    Lumivox* host = nullptr;
    Param* currentPage = nullptr;
    std::uint8_t initialised = 0;

    std::vector<Param*> redrawQueue;
    std::vector<Param*> liveDisplays;
    std::vector<Param*> popupParams;
    std::recursive_mutex redrawLock;
    std::recursive_mutex displayLock;
};
