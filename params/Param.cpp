#include "params/Param.h"

#include <algorithm>
#include <cstring>

#include "params/CodePoints.h"
#include "params/ParSet.h"
#include "params/ParamControlBase.h"
#include "params/ParamOwner.h"
#include "params/ParamTypes.h"
#include "params/ParamWidget.h"

Param::Param(ParamOwner* owner_, char* textBuffer_, int id_, int type_,
             const ParamNamesRecord& names, ValueKind kind)
    : owner(owner_), id(id_), type(type_), textBuffer(textBuffer_), valueKind(kind) {
    const int count = names.count < 0 ? 0 : (names.count > kMaxNames ? kMaxNames : names.count);
    definitionNames.count = count;
    for (int i = 0; i < count; ++i)
        copyBounded(definitionNames.names[i], names.names[i], kNameLength);
    currentNames = definitionNames;
}

Param::~Param() {
    // A binding that outlives its parameter must not reach back into it.
    for (ParamControlBase* binding : controls)
        if (binding->param == this)
            binding->param = nullptr;
    for (ParamControlBase* binding : dependents) {
        if (binding->param == this)
            binding->param = nullptr;
        if (binding->linkedParam == this)
            binding->linkedParam = nullptr;
    }
}

// --- Virtual interface: base behaviour ----------------------------------------

void Param::updateVisibility(int requiredLevel, int userLevel, std::uint32_t featureMask,
                             const std::uint32_t viewMasks[kViewCount],
                             const std::uint32_t editMasks[kViewCount]) {
    for (int v = 0; v < kViewCount; ++v) {
        const bool allowed = (viewMasks[v] & featureMask) != 0 &&
                             (!exclusiveView || exclusiveViewIndex == v);
        if (allowed != (allowedInView[v] != 0)) {
            allowedInView[v] = allowed ? 1 : 0;
            if (visible) {
                markViewGroup(visibilityChanged, v);
                queue();
            }
        }
        const bool shown = allowed && userLevel >= requiredLevel;
        if (shown != (shownInView[v] != 0)) {
            shownInView[v] = shown ? 1 : 0;
            if (listed)
                raisePageTreeFlags(v);
        }
    }
}

bool Param::resetWhenUnavailable() { return false; }

char* Param::getViewText(int view, int option) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    copyBounded(slice, currentNames.names[option], kNameLength);
    return slice;
}

bool Param::applyViewMessage(const ViewContext&, const std::int32_t*, int, ViewRecordContext*) {
    return false;
}

void Param::appendViewUpdate(const ViewContext&, ViewRecordContext*, std::uint16_t*, int*) {}

int Param::getWidgetKind() { return baseWidgetKind(type, id); }

void Param::updateTextWidth() {}

int Param::getLabelLength(int view) {
    const char* text = getViewText(view, 0);
    if (text == nullptr)
        return 0;
    const char* bar = std::strchr(text, '|');
    return bar != nullptr ? static_cast<int>(bar - text) + 1 : static_cast<int>(std::strlen(text));
}

bool Param::takeChanged(int view) { return takeViewFlag(valueChanged, view); }
bool Param::takeOptionsChanged(int) { return false; }
bool Param::optionsChanged(int) { return false; }
bool Param::isLiveDisplay() { return false; }
bool Param::isContinuousDisplay() { return false; }
void Param::updateDisplay(int, float) {}
bool Param::isResetByScope() { return false; }
bool Param::hasStoredStateBit0() { return false; }
Param* Param::setStoredState(int) { return this; }
bool Param::restoreStoredValue(int, bool) { return false; }
bool Param::isLoadable(bool) { return false; }
Param* Param::setLoadable(bool) { return this; }
Param* Param::setLoadableFromWholeFile(bool) { return this; }
bool Param::isEditableInView(int) { return false; }
Param* Param::setEditable(bool) { return this; }
Param* Param::markEditableChanged(int) { return this; }
bool Param::takeEditableChanged(int) { return false; }
const char* Param::getSectionName() { return ""; }
const NamePairRecord* Param::getSectionRecord() { return nullptr; }
const NamePairRecord* Param::getKeyRecord(int) { return nullptr; }
int Param::getSaveKeyCount() { return 0; }
const char* Param::getKeyName(int) { return ""; }
bool Param::isSaved() { return false; }
Param* Param::setSaved(bool) { return this; }
const char* Param::getSaveText(int) { return ""; }
bool Param::setFromSaveText(int, const char*) { return false; }
const char* Param::getDisplayText() { return ""; }
const char* Param::getShortCode2() { return ""; }
bool Param::hasValue() { return false; }
const char* Param::getShortCode1() { return ""; }
bool Param::isSavedAlt() { return false; }
Param* Param::setSavedAlt(bool) { return this; }
float Param::getSliderIndex(int) { return 0.0f; }
bool Param::setFromSliderIndex(float, int) { return false; }
Param* Param::markOptionsChanged(int) { return this; }
bool Param::isFactoryDefault() { return false; }

// --- Bindings --------------------------------------------------------------------

void Param::addControl(ParamControlBase* binding) {
    controls.push_back(binding);
    if (!hasControls && isLiveDisplay() && owner != nullptr)
        owner->addDisplayParam(this);
    addDependent(binding);
}

void Param::addDependent(ParamControlBase* binding) {
    dependents.push_back(binding);
    if (!hasControls) {
        hasControls = true;
        if (owner != nullptr)
            owner->viewedParamCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void Param::removeControl(ParamControlBase* binding) {
    controls.erase(std::remove(controls.begin(), controls.end(), binding), controls.end());
    removeDependent(binding);
}

void Param::removeDependent(ParamControlBase* binding) {
    const auto end = std::remove(dependents.begin(), dependents.end(), binding);
    if (end == dependents.end())
        return;
    dependents.erase(end, dependents.end());
    // A live display stays registered with its owner (which skips it while
    // it has no controls); forgetting it here would register it twice.
    if (hasControls && dependents.empty() && controls.empty() && !isLiveDisplay()) {
        hasControls = false;
        if (owner != nullptr)
            owner->viewedParamCount.fetch_sub(1, std::memory_order_relaxed);
    }
}

void Param::refreshBoundControls() {
    queued = false;
    if (takeViewFlag(visibilityChanged, 0)) {
        const bool show = isVisibleInView(0);
        for (ParamControlBase* binding : controls)
            if (binding->widget != nullptr)
                binding->widget->setVisible(show);
    }
    if (takeViewFlag(stateChanged, 0))
        for (ParamControlBase* binding : dependents)
            if (binding->widget != nullptr)
                binding->widget->refreshState();
    if (takeOptionsChanged(0))
        for (ParamControlBase* binding : controls)
            if (binding->widget != nullptr)
                binding->widget->refreshOptions();
    if (takeChanged(0))
        for (ParamControlBase* binding : controls)
            if (binding->widget != nullptr)
                binding->widget->refreshValue();
    if (takeEditableChanged(0))
        for (ParamControlBase* binding : controls)
            if (binding->widget != nullptr)
                binding->widget->setEnabled(binding->param->isEditableInView(0));
}

void Param::setAsCurrentPage(bool remember) {
    if (owner != nullptr)
        owner->setCurrentPage(this, remember);
}

bool Param::showHelp() {
    if (owner != nullptr)
        owner->showParamHelp(this);
    return true;
}

// --- Texts -------------------------------------------------------------------------

char* Param::getLabel(int view, int option) {
    char* text = getViewText(view, option);
    if (text == nullptr)
        return nullptr;
    if (char* bar = std::strchr(text, '|'))
        *bar = '\0';
    return text;
}

char* Param::getValueText(int view, int option) {
    char* text = getViewText(view, option);
    if (text == nullptr)
        return nullptr;
    char* bar = std::strchr(text, '|');
    return bar != nullptr ? bar + 1 : text + std::strlen(text);
}

std::vector<std::uint32_t> Param::getLabelCodePoints() {
    return toCodePoints(getLabel(0, 0));
}

char* Param::storeViewText(int view, const std::vector<std::uint32_t>& codePoints) {
    char* slice = viewSlice(view);
    storeCodePointBytes(slice, static_cast<std::size_t>(kViewSliceBytes), codePoints);
    return slice;
}

char* Param::viewSlice(int view) const {
    const int slot = isViewSlot(view) ? view : kChangeMarkView;
    return textBuffer + slot * kViewSliceBytes;
}

// --- State rules -------------------------------------------------------------------

bool Param::passesShowRule() {
    return !showOnlyIfChanged || showAlways || (available && !isFactoryDefault());
}

bool Param::isVisibleInView(int view) {
    if (!visible)
        return false;
    if (view >= 0 && !viewFlag(allowedInView, view))
        return false;
    return passesShowRule();
}

bool Param::isDisplayedInView(int view) {
    return available && !isBypassed() && isVisibleInView(view);
}

void Param::setAvailable(bool a) {
    if (heardAway != nullptr && *heardAway != 0)
        a = false;
    const bool oldEffective = available && !isBypassed();
    bypassActive = owner != nullptr && owner->paramSet != nullptr && owner->paramSet->bypassed();
    if (a != available) {
        const bool oldShown = isShownByRule();
        const bool oldVisible = isVisibleByRule();
        available = a;
        notifyStateChange(oldShown, oldVisible);
        if (availabilityDrivesVisible && visible != a) {
            visible = a;
            markVisibilityChanged(kAllViews);
        }
        if (availabilityDrivesListed && listed != a) {
            listed = a;
            raisePageTreeFlags(kAllViews);
        }
    }
    const bool newEffective = available && !isBypassed();
    if (newEffective != oldEffective)
        markStateChanged(kAllViews);
}

void Param::notifyStateChange(bool oldShown, bool oldVisible) {
    if (isShownByRule() != oldShown)
        raisePageTreeFlags(kAllViews);
    if (isVisibleByRule() != oldVisible)
        markVisibilityChanged(kAllViews);
}

void Param::recallStoredValue(int mode) {
    if (restoreStoredValue(mode, true) && owner != nullptr)
        owner->changed.store(1, std::memory_order_relaxed);
}

// --- Marking -------------------------------------------------------------------------

void Param::queue() {
    if (hasControls && !queued) {
        queued = true;
        if (owner != nullptr)
            owner->queueParamUpdate(this);
    }
}

void Param::raisePageTreeFlags(int view) {
    if (owner != nullptr && owner->initialised != 0 && owner->paramSet != nullptr)
        markViewGroup(owner->paramSet->pageTreeFlags, view);
}

void Param::markChanged(int view) {
    markViewGroup(valueChanged, view);
    queue();
}

void Param::markStateChanged(int view) {
    markViewGroup(stateChanged, view);
    queue();
}

void Param::markVisibilityChanged(int view) {
    markViewGroup(visibilityChanged, view);
    queue();
}

void Param::setListed(bool value) {
    if (listed != value) {
        listed = value;
        raisePageTreeFlags(kAllViews);
    }
}

void Param::setVisibleFlag(bool value) {
    if (visible != value) {
        visible = value;
        markVisibilityChanged(kAllViews);
    }
}

void Param::applyEditMasks(bool editable, ViewBytes& editableInView, std::uint32_t featureMask,
                           const std::uint32_t editMasks[kViewCount]) {
    for (int v = 0; v < kViewCount; ++v) {
        const bool can = (editMasks[v] & featureMask) != 0;
        if (can != (editableInView[v] != 0)) {
            editableInView[v] = can ? 1 : 0;
            if (editable)
                markEditableChanged(v);
        }
    }
}

const ProcessingHooks& Param::hooks() const {
    static const ProcessingHooks defaults;
    if (owner != nullptr && owner->paramSet != nullptr)
        return owner->paramSet->hooks;
    return defaults;
}

void Param::notifyUserChange(int popupId) {
    if (owner == nullptr)
        return;
    if (popupId != -1)
        owner->showPopup(popupId, 1);
    owner->changed.store(1, std::memory_order_relaxed);
}

// --- View update stream --------------------------------------------------------------

bool Param::processViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                               std::uint16_t* out, int* pos) {
    ViewRecordContext record;
    const std::int32_t first = words[0];
    record.paramId = first & 0xFFFF;
    record.subView = first >> 18;
    const int target = view.view + record.subView;
    record.targetView = (target > kChangeMarkView || target < 0) ? kChangeMarkView : target;
    record.force = (first & 0x10000) != 0 || view.view == 29;
    record.initial = (first & 0x20000) != 0 || textPending;
    textPending = record.initial;

    if (isLiveDisplay()) {
        const float delay = (owner != nullptr && isViewSlot(view.view)) ? owner->viewLevel[view.view] : 0.0f;
        updateDisplay(view.view, delay);
    }

    const bool applied = applyViewMessage(view, words, count, &record);

    if (visible && (view.view < 0 || viewFlag(allowedInView, view.view))) {
        if (!passesShowRule()) {
            record.details = false;
            record.initial = false;
        } else {
            record.details = takeChanged(record.targetView) || record.force ||
                             optionsChanged(record.targetView) || record.initial;
            if (!record.details)
                record.initial = false;
        }
    } else {
        record.details = false;
        record.initial = false;
    }

    const bool visibilityTaken = takeViewFlag(visibilityChanged, view.view);
    const bool stateTaken = takeViewFlag(stateChanged, view.view);
    const bool editableTaken = takeEditableChanged(view.view);
    record.send = visibilityTaken || stateTaken || editableTaken || record.details;

    if (record.send) {
        const int start = *pos;
        putWord(out, pos, static_cast<std::uint32_t>(getWidgetKind()));
        putWord(out, pos, 0);
        putWord(out, pos, 0);
        putWord(out, pos, static_cast<std::uint32_t>(id) & 0xFFFFu);
        putWord(out, pos, static_cast<std::uint32_t>(record.subView) & 0xFFFFu);
        std::uint32_t state = 0;
        if (isVisibleInView(view.view))
            state |= 1u;
        if (available && !isBypassed())
            state |= 2u;
        if (isEditableInView(view.view))
            state |= 4u;
        if (record.initial)
            state |= 8u;
        putWord(out, pos, state);
        if (record.initial)
            packViewText(getLabel(record.targetView, 0), kNameLength, out, pos);
        if (record.details) {
            appendViewUpdate(view, &record, out, pos);
            textPending = false;
        }
        const auto length = static_cast<std::uint32_t>(*pos - (start + 6));
        out[start + 1] = static_cast<std::uint16_t>(length & 0xFFFFu);
        out[start + 2] = static_cast<std::uint16_t>(length >> 16);
    }
    return applied;
}
