// The Model's services to the parameters and the views: popups and messages
// by id, the help popup, the settings groups of the scope actions, the preset
// actions and the parameter-change frame step.

#include "app/FileDialogs.h"
#include "app/LinkOpener.h"
#include "app/Model.h"
#include "params/HelpTextTable.h"

#include "app/ParameterSetAccess.h"
#include "app/PopupPageBuilder.h"
#include "app/PresetInfoView.h"
#include "app/PresetList.h"
#include "app/ScopeGroups.h"
#include "engine/ProcessingInstance.h"
#include "params/PButton.h"
#include "params/PEnum.h"
#include "params/PPopup.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "params/ValueParam.h"
#include "platform/LastActivity.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr int kLivewire48kHzWarning = 14465;
constexpr int kExtremeWarning = 10680;
constexpr int kLivewireInputChoice = -299998;
constexpr int kUnknownOption = -9999;

/// File actions of the frame step (the ids of the buttons that set them).
constexpr std::int32_t kCreatePresetAction = 14480;
constexpr std::int32_t kExportCurrentAction = 14482;
constexpr std::int32_t kExportPresetAction = 14483;

// Every parameter lookup by name below goes through this, so a parameter is addressed by its
// identifier text and the numeric id is worked out at each call.
int idOf(const char* identifier) {
    return paramIdFromIdentifier(identifier);
}

/// The Livewire 48 kHz warning applies only while the main input is the
/// Livewire choice and the input does not run at 48 kHz.
bool livewireWarningApplies(const Model& model) {
    // A missing device parameter, one of another type, or one whose unknown option is active
    // counts as not Livewire, so no warning is due.
    auto* device = dynamic_cast<PEnum*>(model.getParam(idOf("NOSAVEPARAM_INPUT1_Device")));
    if (device == nullptr || device->unknownActive) {
        return false;
    }
    const int value = device->value;
    // The value is turned into a position in the option list first, and the entry found there is
    // compared below. An index equal to optionCount is already one past the last option, so it is
    // reported and ends the check before options is read.
    const int index = device->indexOfValue(value);
    if (value == kUnknownOption || index >= device->optionCount) {
        device->reportIndexOutOfRange(index);
        return false;
    }
    if (device->options[index].value != kLivewireInputChoice) {
        return false;
    }
    // The input is Livewire from here on. A rate of 44100 gives true and 48000 gives false;
    // without a rate parameter nothing contradicts the warning, so it applies.
    if (auto* rate =
            dynamic_cast<ValueParam<long long>*>(model.getParam(idOf("PARAM_INPUT_SampleRate")))) {
        return rate->value != 48000;
    }
    return true;
}

} // namespace

// --- Popups, messages and help --------------------------------------------------------

void Model::reportMissing(const char* kind, const char* name) {
    static std::mutex lock;
    // Both statics last for the whole run and are shared by all models, hence the mutex. The kind
    // is part of the key, so a popup and a message with the same name are reported separately,
    // once each, even if the lookup fails on every frame.
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(std::string(kind) + " " + (name != nullptr ? name : "?")).second) {
        std::fprintf(stderr, "%s %s does not exist\n", kind, name != nullptr ? name : "?");
    }
}

// Shows the popup for a nonzero state and hides it for 0. An id of -1 stands for no popup and is
// ignored silently, whereas another id that leads to no PPopup is reported.
void Model::showPopup(int id, int state) {
    if (id == -1) {
        return;
    }
    if (id == kLivewire48kHzWarning && !livewireWarningApplies(*this)) {
        return;
    }
    // The Extreme Tweaker question follows a change into that mode only.
    if (id == kExtremeWarning && paramNumberOr(getParam(idOf("PARAM_OperatingMode")), 0.0) != 4.0) {
        return;
    }
    auto* popup = dynamic_cast<PPopup*>(getParam(id));
    if (popup == nullptr) {
        reportMissing("Popup", paramIdentifier(id));
        return;
    }
    popup->setShown(state != 0);
}

void Model::showMessage(int id) {
    showMessage(id, 1);
}

// Takes popups and plain elements alike. Only an id without any element is reported as missing; an
// element that is not a PPopup gets its visible flag set instead.
void Model::showMessage(int id, int state) {
    Param* element = getParam(id);
    auto* message = dynamic_cast<PPopup*>(element);
    if (message == nullptr) {
        // A notice of the "Potential issues" group is a header: it is shown
        // by making it visible.
        if (element == nullptr)
            reportMissing("Message", paramIdentifier(id));
        else
            element->setVisibleFlag(state != 0);
        return;
    }
    // A message the operator chose not to see again, or one already in the
    // requested state, stays as it is.
    if (message->selectedAnswer != nullptr || message->listed == (state != 0)) {
        return;
    }
    message->setShown(state != 0);
}

void Model::showParamHelp(Param* param) {
    if (param == nullptr) {
        return;
    }
    std::string title = param->getViewText(0, 0) != nullptr ? param->getViewText(0, 0) : "";
    // Only the part before the first bar becomes the title: "A|B" gives "A". Without a bar, find
    // returns npos and substr keeps the whole text.
    title = title.substr(0, title.find('|'));
    showHelp(title.c_str(), helpTexts.text(param->id));
}

void Model::showHelp(const char* title, const char* text) {
    showTextPopup("ID_QkHelpBox", title, text);
}

void Model::showNotice(const char* text) {
    showTextPopup("ID_QkMessageBox", "Message", text);
}

// Common path of showHelp and showNotice. Each of their identifiers names one popup that is
// reused, so a new text replaces the one still on screen.
void Model::showTextPopup(const char* identifier, const char* title, const char* text) {
    auto* popup = dynamic_cast<PPopup*>(getParam(idOf(identifier)));
    if (popup == nullptr) {
        reportMissing("Popup", identifier);
        return;
    }
    // Title and text are set before the popup is shown, so it does not come up with the words of
    // the previous call.
    popup->setTitle(title);
    popup->setText(text);
    // Before initialisation, or without a parameter set, only the layout mark is left out; the
    // popup is still filled and shown.
    if (popup->selectedAnswer == nullptr && initialised && paramSet != nullptr) {
        // The popup's size follows its text: every view lays it out again.
        for (int v = 0; v < kViewCount; ++v) {
            paramSet->pageTreeFlags[static_cast<std::size_t>(v)] = 1;
        }
    }
    popup->setShown(true);
    traceWarning(identifier, true);
}

// Needs a host window, a page builder and the about parameter; if one is absent, no page is
// recorded and openPopupPage returns false for that id.
void Model::createPopups(void* hostWindow) {
    if (hostWindow == nullptr) {
        std::printf("Not creating popups without a host\n");
        return;
    }
    if (popupPageBuilder == nullptr) {
        return;
    }
    Param* about = getParam(kAboutPageId);
    if (about == nullptr) {
        return;
    }
    // A build without a web site of its own offers no visit to one.
    Param* website = makerPages().website[0] != '\0'
                         ? getParam(idOf("NOSAVEPARAM_BUTTON_VISITWEBSITE"))
                         : nullptr;
    // A null page is not stored, so an entry in popupPages always means that the builder delivered
    // one.
    if (void* page = popupPageBuilder->buildAboutPage(
            hostWindow, about, getParam(idOf("NOSAVEPARAM_SWUPTIME")), website)) {
        popupPages[kAboutPageId] = page;
    }
}

bool Model::openPopupPage(int id) {
    const auto it = popupPages.find(id);
    return it != popupPages.end() && popupPageBuilder != nullptr &&
           popupPageBuilder->openPage(it->second);
}

const char* Model::getVersionText() {
    // The literals are joined at compile time, so the version macro must expand to a string
    // literal. The result has static storage and needs no freeing.
    return "Korvan Lumivox version " LUMIVOX_VERSION;
}

const char* Model::getNoticeText() {
    return "Free software under the GNU General Public License, version 3 or later. "
           "It comes with no warranty.";
}

void Model::stopPnrLearning(int value) {
    // Learning and the function itself are switched off before the reset button is pressed, so
    // that the reset does not act while the parameters still ask for learning.
    for (const char* identifier : {"PARAM_pnr_continuous_learning", "PARAM_pnr_on"}) {
        if (auto* p = dynamic_cast<ValueParam<bool>*>(getParam(idOf(identifier)))) {
            // Only a setValue that returns true raises the parameter's popup and the change mark.
            // That mark makes processParamChanges call updateParSet.
            if (p->setValue(false)) {
                if (p->popupId != -1) {
                    showPopup(p->popupId, 1);
                }
                changed = 1;
            }
        }
    }
    if (auto* reset = dynamic_cast<PButton*>(getParam(idOf("PARAM_PNR_RESET")))) {
        reset->press(value);
    }
}

void Model::clearDehummerTraining(int) {
    // The argument is not used. This and the Mic variant make the same call and differ only in the
    // flag.
    if (processing != nullptr) {
        processing->clearDehummerTraining(false);
    }
}

void Model::clearDehummerTrainingMic(int) {
    if (processing != nullptr) {
        processing->clearDehummerTraining(true);
    }
}

// --- Settings groups ---------------------------------------------------------------

void Model::setScopeOptions(int which, PEnum* action, int count) {
    if (action != nullptr) {
        // The action gets a bare pointer into scopeOptions[which], so whoever refills that list
        // must hand over its pointer and count again.
        action->setOptions(scopeOptions[which].data(), count);
    }
}

// Fills the three lists with every group this build defines. updateScopeChoices later cuts a list
// down to the current page's group and the wide scopes.
void Model::buildScopeChoices(Param*) {
    const int actions[3] = {idOf("ID_ENUMACTION_RESET"), idOf("ID_ENUMACTION_LOAD"),
                            idOf("ID_ENUMACTION_SAVE")};
    for (int which = 0; which < 3; ++which) {
        std::vector<OptionEntry>& list = scopeOptions[which];
        list.clear();
        // clear() keeps the storage, and reserving for the full row count lets the loop append
        // without moving entries.
        list.reserve(kFullListRows);
        // The reset list starts at row 1 because row 0 is not offered for reset;
        // updateScopeChoices drops group 0 for the same action.
        for (int row = which == 0 ? 1 : 0; row < kFullListRows; ++row) {
            const ScopeGroup& group = kScopeGroups[row];
            const int id = scopeGroupId(group);
            if (id < 0) {
                continue; // a page this build does not define
            }
            // The last row carries a different label in the reset list only; its id stays that of
            // the group.
            const bool factoryReset = which == 0 && row == kFullListRows - 1;
            const char* label = factoryReset ? kFactoryResetLabel : group.label;
            list.emplace_back(id, label, label, 0, 1);
        }
        setScopeOptions(which, dynamic_cast<PEnum*>(getParam(actions[which])),
                        static_cast<int>(list.size()));
    }
}

void Model::updateScopeChoices(Param* scopeAction) {
    auto* action = dynamic_cast<PEnum*>(scopeAction);
    if (action == nullptr) {
        return;
    }
    // The position in this array is also the index into scopeOptions and lastGroup, so the order
    // reset, load, save must match buildScopeChoices.
    const int ids[3] = {idOf("ID_ENUMACTION_RESET"), idOf("ID_ENUMACTION_LOAD"),
                        idOf("ID_ENUMACTION_SAVE")};
    int which = -1;
    for (int i = 0; i < 3; ++i) {
        if (action->id == ids[i]) {
            which = i;
        }
    }
    if (which < 0) {
        return;
    }
    // Without a current page the group is -1, and the list then holds only the three wide scopes.
    int group = currentPage != nullptr ? scopeGroupOfPage(currentPage->id) : -1;
    if (which == 0 && group == 0) {
        group = -1; // the configuration is not reset as a group
    }
    const int groupId = group >= 0 ? scopeGroupId(kScopeGroups[group]) : -1;

    std::vector<OptionEntry>& list = scopeOptions[which];
    // The list is rebuilt even when the group has not changed. It ends up with four entries for a
    // page with a usable group and three otherwise.
    list.clear();
    if (groupId >= 0) {
        list.emplace_back(groupId, kScopeGroups[group].label, kScopeGroups[group].label, 0, 1);
    }
    list.emplace_back(ID_SAVE_AUDIO, "All audio settings", "All audio settings", 0, 1);
    list.emplace_back(ID_SAVE_AUDIOFM, "All audio and FM settings", "All audio and FM settings", 0,
                      1);
    const char* all = which == 0 ? kFactoryResetLabel : "All settings";
    list.emplace_back(ID_SAVE_ALLSETTINGS, all, all, 0, 1);

    const int count = static_cast<int>(list.size());
    // An active unknown option counts as one more entry: an optionCount of 3 with it set matches a
    // rebuilt list of 4.
    const int shown = action->optionCount + (action->unknownActive ? 1 : 0);
    if (groupId == lastGroup[which] && shown == count) {
        // The same group again: point at the rebuilt list without a change mark.
        action->options = list.data();
        return;
    }
    // Remembered per action, since reset can have no group on a page where load and save do have
    // one.
    lastGroup[which] = groupId;
    setScopeOptions(which, action, count);
}

void Model::setCurrentPage(Param* page, bool store) {
    // Pages are compared by id, not by pointer. Selecting the current page again neither stores it
    // nor refreshes the actions.
    if (page == nullptr || (currentPage != nullptr && currentPage->id == page->id)) {
        return;
    }
    // Set before the actions refresh their choices, because updateScopeChoices derives the group
    // from currentPage.
    currentPage = page;
    if (store) {
        if (auto* display =
                dynamic_cast<ValueParam<long long>*>(getParam(idOf("PARAM_DISPLAY_DI_0")))) {
            // Stores the page's id as if the operator had entered it. Callers pass store as false
            // to change the page without touching this parameter.
            display->setByUser(page->id);
        }
    }
    for (const char* identifier :
         {"ID_ENUMACTION_RESET", "ID_ENUMACTION_LOAD", "ID_ENUMACTION_SAVE"}) {
        if (auto* action = dynamic_cast<PEnum*>(getParam(idOf(identifier)))) {
            action->refreshChoices();
        }
    }
}

// --- Preset actions ------------------------------------------------------------------

int Model::loadChoiceScope(int choice) {
    // The position is the choice number, so entries must not be reordered or removed: choice 3
    // gives ID_SAVE_AUDIO and choice 24 gives ID_SUBLEVEL_NCME. Slot 0 is empty on purpose and
    // yields -1.
    static const char* const kChoices[25] = {
        nullptr,
        "ID_SAVE_REPAIR",
        "ID_SAVE_PROCESSING",
        "ID_SAVE_AUDIO",
        "ID_SAVE_AUDIOFM",
        "ID_SAVE_ALLSETTINGS",
        "ID_SUBLEVEL_GLOBAL",
        "ID_SUBLEVEL_PNR",
        "ID_SUBLEVEL_DECLIPPER",
        "ID_SUBLEVEL_DELOSSIFIER",
        "ID_SUBLEVEL_NOISE",
        "ID_SUBLEVEL_FMHISS",
        "ID_SUBLEVEL_NATURALYDYNAMICS3",
        "ID_SUBLEVEL_AGC",
        "ID_SUBLEVEL_STEREO_AZIMUTH",
        "ID_SUBLEVEL_STEREO",
        "ID_SUBLEVEL_EQ",
        "ID_SUBLEVEL_MULTIBAND3",
        "ID_SUBLEVEL_MULTIBAND5",
        "ID_SUBLEVEL_BANDPASS",
        "ID_SUBLEVEL_PHASEROTATION",
        "ID_SUBLEVEL_SINGLEBAND2",
        "ID_SUBLEVEL_LIMITINGCLIPPING",
        "ID_SAVE_REPAIR_NOPNR",
        "ID_SUBLEVEL_NCME",
    };
    // Numbers above 10000 are taken as parameter ids already and pass through unchanged; 25 to
    // 10000 fall to the range check below and give -1.
    if (choice > 10000) {
        return choice;
    }
    if (choice < 0 || choice > 24 || kChoices[choice] == nullptr) {
        return -1;
    }
    return idOf(kChoices[choice]);
}

bool Model::loadPreset(PresetEntry* entry, int choice) {
    if (entry == nullptr || !parameters) {
        return false;
    }
    const int scope = loadChoiceScope(choice);
    // The reset comes first and covers the same scope as the load. In the opposite order it would
    // act on the values just loaded.
    parameters->resetScopeId(scope, 1, true, false);
    return parameters->loadSettingsInto(entry->getPath(), scope, entry->builtIn != 0);
}

bool Model::saveNewPreset() {
    if (presetList == nullptr || !parameters) {
        return false;
    }
    PresetEntry& info = presetList->currentInfo;
    // The web worker writes the same entry: stamp it under the list's lock,
    // released before the save takes the settings lock.
    presetList->lockEntries();
    info.setDate(static_cast<std::int64_t>(std::time(nullptr)));
    const std::string path = makeDatedPresetFileName(presetList->folder(), info.getAuthor(),
                                                     info.getName(), info.getDate());
    // The entry receives the path while the lock is held. The local string is what the save uses
    // afterwards, so a later change of the entry by another thread cannot alter the target.
    info.setPath(path.c_str());
    presetList->unlockEntries();
    return parameters->saveSettingsOf(path.c_str(), ID_SAVE_ALLSETTINGS, false);
}

bool Model::deletePreset(PresetEntry* entry) {
    if (entry == nullptr || !parameters) {
        return false;
    }
    // A built-in preset has no file of its own: its path would name a file
    // in the working folder.
    if (entry->builtIn) {
        std::fprintf(stderr, "A built-in preset cannot be deleted\n");
        return false;
    }
    return parameters->deletePresetFile(*entry);
}

bool Model::updatePresetInfo(int slot) {
    // Valid slots are 0 to 31. An empty slot is refused here, before the reference below is
    // formed.
    if (slot < 0 || slot >= 32 || presetSlots[slot] == nullptr || !parameters) {
        return false;
    }
    PresetEntry& entry = *presetSlots[slot];
    // A built-in preset has no file of its own: writing one named after it
    // would land in the working folder.
    if (entry.builtIn) {
        std::fprintf(stderr, "A built-in preset cannot be edited\n");
        return false;
    }
    return parameters->updatePresetSummary(entry);
}

void Model::saveOnClose() {
    // The window flags are cleared even when there is no parameter store to save from.
    if (processing) {
        processing->setWindowShown(false);
        processing->setWindowOpen(false);
    }
    if (processing && parameters) {
        // Brings the parameter set up to date before the decision to save, so that changes not yet
        // taken over by a frame step are included.
        updateParSet();
        if (processing->saveOnExit()) {
            parameters->saveSettings(processing->settingsFilePath(), SaveScope::TotalIni, true);
        }
    }
}

// --- The parameter-change frame step ---------------------------------------------------

void Model::runFileAction(std::int32_t action) {
    switch (action) {
    case kExportPresetAction:
        exportPreset();
        break;
    case kExportCurrentAction:
        exportCurrentSettings();
        break;
    case kCreatePresetAction:
        createPresetFromFile();
        break;
    default:
        std::fprintf(stderr, "Unknown modal action\n");
        break;
    }
}

void Model::exportPreset() {
    std::string path;
    PresetEntry* shown = presetSlots[0];
    // The chain stops at the first failure: no dialog opens when slot 0 is empty, and a cancelled
    // dialog ends in the same message as a failed copy.
    const bool done = shown != nullptr && fileDialogs != nullptr &&
                      fileDialogs->chooseSettingsSavePath(path) && parameters &&
                      parameters->copySettingsFile(*shown, path.c_str());
    if (!done) {
        std::fprintf(stderr, "Did not export preset\n");
    }
}

void Model::exportCurrentSettings() {
    std::string path;
    // The name has to be read before the save, which can empty the active presets; afterwards it
    // would be lost.
    const std::string onAir = presetOnAirName();
    const bool done = fileDialogs != nullptr && fileDialogs->chooseSettingsSavePath(path) &&
                      parameters &&
                      parameters->saveSettingsOf(path.c_str(), ID_SAVE_ALLSETTINGS, false);
    if (!done) {
        std::fprintf(stderr, "Did not export current settings\n");
        return;
    }
    // A file outside the presets folder empties the active presets, but the
    // settings on air are still those of the preset the bar named.
    if (presetList != nullptr && onAir != kNoPresetOnAir)
        presetList->keepOnAirName(onAir);
}

void Model::createPresetFromFile() {
    std::string path;
    if (fileDialogs == nullptr || !fileDialogs->chooseSettingsOpenPath(path) ||
        presetList == nullptr) {
        std::fprintf(stderr, "Did not create preset\n");
        return;
    }
    path = path.substr(0, 255);
    SettingsMap map;
    // The built-in presets are passed along with the path. Nothing has been written at this point,
    // so a failure leaves the folder as it was.
    if (!readSettingsFile(false, path.c_str(), map, &presetList->builtins())) {
        std::fprintf(stderr, "Could not parse preset file\n");
        std::fprintf(stderr, "Did not create preset\n");
        return;
    }
    // A fresh, unlisted entry: the file's information with its defaults.
    PresetEntry entry;
    readPresetInfo(path.c_str(), map, entry, false);
    const std::string target = makeDatedPresetFileName(presetList->folder(), entry.getAuthor(),
                                                       entry.getName(), entry.getDate());
    // operator[] creates the section when the source file has none. The values come from entry, so
    // defaults are written out for details the file lacked.
    SettingsSection& info = map["Preset info"];
    info["Name"] = entry.getName();
    info["Author"] = entry.getAuthor();
    info["Date"] = std::to_string(static_cast<long long>(entry.getDate()));
    // The source keys are redirected to the new file, so the copy does not go on naming the
    // sources of the file it was made from.
    for (const char* key :
         {"Config source", "Transmitter source", "Processing source", "Repair source"}) {
        info[key] = target;
    }
    std::string text;
    formatSettingsText(map, text);
    if (saveFileAtomically(target.c_str(), text)) {
        // Only a rescan that returns the new entry counts as success. If it returns null, the
        // messages below appear although the file has been written.
        if (PresetEntry* created = presetList->rescan(target.c_str())) {
            // The operator describes the new preset on the browser's
            // information page, when the window interface has one.
            if (presetInfoPage != nullptr)
                presetInfoPage->showPreset(created);
            return;
        }
    }
    std::fprintf(stderr, "Could not export new preset\n");
    std::fprintf(stderr, "Did not create preset\n");
}

void Model::runPendingFileAction() {
    // Taking the request and clearing it is one atomic step, so a request runs once, and one set
    // while the action runs is kept for the next call.
    const std::int32_t pending = pendingFileAction.exchange(kNoFileAction);
    if (pending != kNoFileAction) {
        // runningFileAction names the action for as long as runFileAction is busy, so it must be
        // cleared after the call and not before.
        runningFileAction = pending;
        runFileAction(pending);
        runningFileAction = kNoFileAction;
    }
}

std::unique_lock<std::recursive_mutex> Model::holdSettings() {
    // Without a parameter set the returned lock is empty and owns nothing; callers can hold it in
    // the same way.
    if (paramSet == nullptr)
        return {};
    return std::unique_lock<std::recursive_mutex>(paramSet->settingsLock);
}

void Model::processParamChanges() {
    // Runs before the settings lock is taken, because a file action can wait in a dialog and would
    // keep the web workers out for that time.
    runPendingFileAction();
    // The displays and controls refreshed here are those the web workers
    // read and mark under the settings lock.
    const auto hold = holdSettings();
    if (processing) {
        lastLatency = static_cast<std::uint32_t>(processing->latencySetting());
        processing->featureStates(lastFeatureState);
    }
    // Pending changes are taken over before the displays and queued controls below are refreshed.
    if (changed) {
        updateParSet();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(displayLock);
        for (Param* p : liveDisplays) {
            if (p != nullptr && !p->controls.empty()) {
                p->updateDisplay(0, viewLevel[0]);
            }
        }
    }
    {
        std::lock_guard<std::recursive_mutex> guard(redrawLock);
        for (Param* p : redrawQueue) {
            if (p != nullptr) {
                p->refreshBoundControls();
            }
        }
        // Cleared under the same lock as the loop, so a parameter queued by another thread is
        // either refreshed above or stays for the next step.
        redrawQueue.clear();
        redrawDrainedOnce = true;
    }
}
