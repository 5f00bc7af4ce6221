#pragma once
// The base class of every setting, meter, button, popup, page, header and
// marker.
//
// A Param has an identity (owner, id, type code, names), says where it
// may appear (31 view slots, user level, feature mask, availability), keeps
// per-view flags of what changed since each view last looked, and lists the
// widgets bound to it. Values live in ValueParam<T>.
//
// Threads: a Param takes no lock. It is used by the main window's frame, by
// web requests (one at a time, under the web server's lock) and by the
// application thread; the redraw queue it reaches is locked by the Model.
// The change flags are plain bytes set by whoever changes the parameter and
// cleared by the view that takes them.

#include <cstdint>
#include <vector>

#include "params/ParamNames.h"
#include "params/RecordBinding.h"
#include "params/ViewSlots.h"
#include "params/ViewStream.h"

class ParamOwner;
class ParamControlBase;
class LanguageTable;
struct ProcessingHooks;

/// What a parameter's value is, as the number and text reads of
/// params/ParamValues.h take it: fixed by the value class at construction,
/// so a read finds its value class without a cast through the class tree.
enum class ValueKind : std::uint8_t {
    Other,    ///< no value, or one that is neither a number nor a text
    Float,    ///< ValueParam<float>
    Int,      ///< ValueParam<int>
    Bool,     ///< ValueParam<bool>
    LongLong, ///< ValueParam<long long>
    Text,     ///< ValueParam<char*>
};

class Param {
public:
    /// Copies the names into definitionNames and currentNames (at most
    /// `names.count` of them, each at most 100 characters); every flag takes its
    /// initial value. `textBuffer` is the start of the shared view text buffer;
    /// `kind` is what the value class holds (ValueParam<T> passes its own).
    Param(ParamOwner* owner, char* textBuffer, int id, int type, const ParamNamesRecord& names,
          ValueKind kind = ValueKind::Other);
    virtual ~Param();
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    // --- The virtual interface, in slot order ------------------------------

    /// Recomputes the per-view allowed and shown state (edit masks are used by
    /// the value parameters).
    virtual void updateVisibility(int requiredLevel, int userLevel, std::uint32_t featureMask,
                                  const std::uint32_t viewMasks[kViewCount],
                                  const std::uint32_t editMasks[kViewCount]);
    /// Falls back to the factory default when unavailable (value parameters).
    virtual bool resetWhenUnavailable();
    /// The option's current name in the view's text slice; null when `option`
    /// is not below the current name count.
    virtual char* getViewText(int view, int option);
    /// Applies a view's input words; true when the view changed the value.
    virtual bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                                  ViewRecordContext* record);
    /// Appends the class payload of an update record.
    virtual void appendViewUpdate(const ViewContext& view, ViewRecordContext* record,
                                  std::uint16_t* out, int* pos);
    /// The web widget kind.
    virtual int getWidgetKind();
    /// Recomputes the widest text (text parameters).
    virtual void updateTextWidth();
    /// Recomputes the widest text now and clears a pending recomputation
    /// (the flag is written only when set: views read it from their threads).
    void refreshTextWidth() {
        if (textWidthPending)
            textWidthPending = false;
        updateTextWidth();
    }
    /// Recomputes the widest text if it is pending: the text-field widths call
    /// this before they answer.
    void settleTextWidth() {
        if (textWidthPending)
            refreshTextWidth();
    }
    /// Characters of getViewText(view, 0) up to and including the first '|'.
    virtual int getLabelLength(int view);
    /// Takes (reads and clears) the view's value flag.
    virtual bool takeChanged(int view);
    virtual bool takeOptionsChanged(int view);
    virtual bool optionsChanged(int view);
    /// Meters and signal displays answer true.
    virtual bool isLiveDisplay();
    virtual bool isContinuousDisplay();
    /// Pulls new display data for `view` (delay in seconds).
    virtual void updateDisplay(int view, float value);
    virtual bool isResetByScope();
    virtual bool hasStoredStateBit0();
    virtual Param* setStoredState(int bits);
    /// Restores a stored value by mode (value parameters).
    virtual bool restoreStoredValue(int mode, bool notify);
    virtual bool isLoadable(bool wholeSettingsFile);
    virtual Param* setLoadable(bool loadable);
    virtual Param* setLoadableFromWholeFile(bool loadable);
    virtual bool isEditableInView(int view);
    virtual Param* setEditable(bool editable);
    virtual Param* markEditableChanged(int view);
    virtual bool takeEditableChanged(int view);
    virtual const char* getSectionName();
    virtual const NamePairRecord* getSectionRecord();
    /// The key record of key `index` (multi-key parameters name each key).
    virtual const NamePairRecord* getKeyRecord(int index);
    /// Number of settings keys written; 0 writes nothing.
    virtual int getSaveKeyCount();
    virtual const char* getKeyName(int index);
    virtual bool isSaved();
    virtual Param* setSaved(bool saved);
    /// The value of key `index` as file text; null when there is none.
    virtual const char* getSaveText(int index);
    virtual bool setFromSaveText(int index, const char* text);
    /// A short text of the value (may be in a static area shared by the class).
    virtual const char* getDisplayText();
    virtual const char* getShortCode2();
    virtual bool hasValue();
    virtual const char* getShortCode1();
    virtual bool isSavedAlt();
    virtual Param* setSavedAlt(bool saved);
    /// The value as a slider index (`index` selects a point of multi-point values).
    virtual float getSliderIndex(int index = 0);
    virtual bool setFromSliderIndex(float position, int index = 0);
    virtual Param* markOptionsChanged(int view);
    virtual bool isFactoryDefault();

    // --- Bindings ----------------------------------------------------------

    /// Attaches a binding whose widget shows this parameter; registers a live
    /// display with the Model on the first binding.
    void addControl(ParamControlBase* binding);
    /// Attaches a binding that shows this parameter (also as a linked one).
    void addDependent(ParamControlBase* binding);
    /// Withdraws a binding from the control list (its widget is going away);
    /// the dependents entry goes with it. A binding not listed changes nothing.
    void removeControl(ParamControlBase* binding);
    /// Withdraws a binding from the dependents list only. When no binding is
    /// left, the parameter counts as unviewed again and is no longer queued.
    void removeDependent(ParamControlBase* binding);
    /// Pushes the pending view-0 changes to the bound widgets (main thread).
    void refreshBoundControls();
    /// Makes this page the Model's current page.
    void setAsCurrentPage(bool remember);
    /// Shows the help text; the help action of every binding.
    bool showHelp();

    // --- Texts ---------------------------------------------------------------

    /// getViewText with its first '|' replaced by a terminator (in place).
    char* getLabel(int view, int option);
    /// Just past the first '|' of getViewText (the terminator without '|').
    char* getValueText(int view, int option);
    /// The label of getViewText(0, 0), one code point per byte.
    std::vector<std::uint32_t> getLabelCodePoints();
    /// Writes the low byte of each code point into the view's slice (typed text).
    char* storeViewText(int view, const std::vector<std::uint32_t>& codePoints);
    /// The start of view `view`'s slice of the text buffer (slot 30 for a view
    /// outside 0 .. 30).
    char* viewSlice(int view) const;

    // --- State rules ---------------------------------------------------------

    bool isBypassed() const { return bypassAffected && bypassActive; }
    /// not showOnlyIfChanged, or showAlways, or (available and not at default).
    bool passesShowRule();
    bool isShownByRule() { return listed && passesShowRule(); }
    bool isVisibleByRule() { return visible && passesShowRule(); }
    /// The parameter's widgets are shown in `view` (negative: by visible only).
    bool isVisibleInView(int view);
    /// Shown in a display view: available, not bypassed and visible there.
    bool isDisplayedInView(int view);
    /// Sets availability and refreshes bypassActive from the processing.
    void setAvailable(bool available);
    /// Re-evaluates the shown and visible rule after a change.
    void notifyStateChange(bool oldShown, bool oldVisible);
    /// restoreStoredValue(mode, true), ORed into the Model's changed flag.
    void recallStoredValue(int mode);

    // --- Marking -------------------------------------------------------------

    /// Queues the parameter for redraw when it has widgets and is not queued.
    void queue();
    /// Raises the parameter set's page-tree flags of `view`'s group (all for -1)
    /// once the Model has finished initialising.
    void raisePageTreeFlags(int view);
    /// Marks the value flags of `view`'s group (all 31 for -1) and queues.
    void markChanged(int view);
    void markStateChanged(int view);
    void markVisibilityChanged(int view);
    /// Sets `listed`, raising the page-tree flags of every view when it changed.
    void setListed(bool value);
    /// Sets `visible`, marking the visibility of every view when it changed.
    void setVisibleFlag(bool value);
    /// Shows the popup of `popupId` (unless -1) and sets the Model's changed flag.
    void notifyUserChange(int popupId);
    /// The parameter set's processing services (defaults when there is no set).
    const ProcessingHooks& hooks() const;
    /// For the classes with a per-view editable state: stores each view's
    /// editable byte ((editMasks[v] & featureMask) != 0) and, when it changed
    /// while `editable` is set, calls markEditableChanged(v).
    void applyEditMasks(bool editable, ViewBytes& editableInView, std::uint32_t featureMask,
                        const std::uint32_t editMasks[kViewCount]);

    // --- The view update stream ---------------------------------------------

    /// Serves one parameter for one view: applies the input, then appends a
    /// record when anything is to be sent. `count` is the number of words
    /// after word 0. Returns whether the view changed the value.
    bool processViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                            std::uint16_t* out, int* pos);

    // --- Translation ---------------------------------------------------------

    /// Rebuilds the current names from the definition names and `table`, and
    /// the widest text now or when it is next asked for.
    void applyTranslation(const LanguageTable& table, TextWidths widths = TextWidths::Now);
    /// The language-file entry of name `index`; whether it is to be written.
    bool getTranslationEntry(int index, char* key, char* text);

    // --- Identity (fixed after construction) --------------------------------
    //
    // The identity and the state flags every settings pass reads come first,
    // in the object's first cache line, and the change marks in the next: a
    // pass over a long stretch of the tree touches two lines of each element
    // instead of one per field, and the names records (the bulk of the object)
    // stay out of its way.

    ParamOwner* const owner;
    const std::int32_t id;
    const std::int32_t type;
    char* const textBuffer;
    const ValueKind valueKind;

    // --- Public settings ------------------------------------------------------

    bool listed = true;
    bool translatable = true;
    bool available = true;
    bool bypassActive = false;
    bool bypassAffected = false;
    bool showOnlyIfChanged = false;
    bool showAlways = false;
    bool navigable = true;
    bool visible = true;
    bool availabilityDrivesVisible = false;
    bool availabilityDrivesListed = false;
    bool exclusiveView = false;
    bool queued = false;
    bool hasControls = false;
    bool textPending = false;
    /// The widest text waits for settleTextWidth: a new parameter's until its
    /// texts are final (the width formats the value, and the set's start-up
    /// sets the texts more than once).
    bool textWidthPending = true;
    /// A secret (the codec stream key): masked in web views (3 .. 30) and logs,
    /// left out of settings downloads and exports, readable in the main window.
    bool secret = false;
    /// Held by the password lock: no view may change the parameter.
    bool passwordLocked = false;
    /// The solo gate of the processing block this element belongs to (null:
    /// none). While it reads non-zero the element cannot be made available:
    /// the availability pass raises it for the blocks the chain sets aside
    /// behind the heard one.
    const std::uint8_t* heardAway = nullptr;
    ViewBytes valueChanged = filledViewBytes(0);
    ViewBytes stateChanged = filledViewBytes(0);
    ViewBytes visibilityChanged = filledViewBytes(0);
    ViewBytes shownInView = filledViewBytes(1);
    ViewBytes allowedInView = filledViewBytes(1);
    std::int32_t webBoxWidth = 100;
    std::int32_t webBoxHeight = 50;
    /// The width a header's or a dB scale's block takes before the page
    /// divides the rest among its columns (0: none): the classic settings
    /// page reserves it for a header's table, the meter overview sizes a
    /// group or a scale by it.
    std::int32_t layoutWidth = 0;
    std::int32_t exclusiveViewIndex = -1;
    std::int32_t shownControlCount = 0;
    /// Where its saved value lives in the processing instance, as its
    /// definition row gives it (empty: the passes carry it some other way).
    RecordBinding binding{};
    std::vector<ParamControlBase*> controls;
    std::vector<ParamControlBase*> dependents;

    ParamNamesRecord definitionNames;
    ParamNamesRecord currentNames;
};
