// The callbacks that buttons and question answers run on the Model.

#include "app/ModelActions.h"

#include "app/LinkOpener.h"
#include "app/Lumivox.h"
#include "app/Model.h"
#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"
#include "app/Version.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/SCInstance.h"
#include "engine/CodecGlue.h"
#include "engine/Common.h"
#include "engine/RdsGroupScheduler.h"
#include "engine/ProcessingInstance.h"
#include "params/BandLayout.h"
#include "params/LanguageTable.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/PasswordLock.h"
#include "params/ParamValues.h"
#include "params/ValueParam.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace {
// Values that the three preset actions below store in pendingFileAction. A press only records
// which file action is wanted and returns at once, so each value has to stay distinct from the
// others.
constexpr std::int32_t kCreatePresetAction = 14480;
constexpr std::int32_t kExportCurrentAction = 14482;
constexpr std::int32_t kExportPresetAction = 14483;
/// PARAM_OperatingMode's Expert mode.
constexpr int kExpertMode = 3;
} // namespace

// With an empty website text the press does nothing, so no browser is started without a page to
// show.
void Model::visitWebsiteAction(int) {
    if (makerPages().website[0] != '\0')
        openInBrowser(makerPages().website);
}
void Model::openHelpAction(int) {
    showHelp("Help", generalHelpText().c_str());
}

std::string Model::generalHelpText() {
    std::string text = std::string("Korvan Lumivox ") + kLumivoxVersion + ".\n\n" +
                       "For what a control does, right-click it and choose \"What is this?\" (offered where "
                       "the control has a help text).\n\n";
    // The README an install put beside the program, else the one of the sources.
    std::error_code failed;
    // The error_code overload reports a failed read through `failed` instead of throwing, so the
    // help text can still be built where the link cannot be read, with an empty path in `program`.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    // Two parent steps drop the program's name and its folder: a program at /usr/bin/lumivox gives
    // /usr, hence /usr/share/doc/lumivox/README.md. An install with another layout falls through
    // to the source tree wording below.
    const std::filesystem::path readme =
        program.parent_path().parent_path() / "share" / "doc" / "lumivox" / "README.md";
    text += "How to run, connect and install the processor, its ports and what it does not do: ";
    // `failed` has to be tested before exists() runs, because exists() writes its own result into
    // the same variable. The conditional binds looser than && but is evaluated before +=, so
    // exactly one of the two texts is appended.
    text += !failed && std::filesystem::exists(readme, failed) ? readme.string()
                                                                : std::string("README.md in its source tree");
    text += ".\n\n";
    // The initial text is the fallback name, and it has to be written again after a failed call
    // because the buffer's content is then not to be relied on.
    char host[256] = "this machine";
    if (::gethostname(host, sizeof host) != 0) {
        std::snprintf(host, sizeof host, "this machine");
    }
    // POSIX leaves it open whether a host name cut to the buffer's size is terminated, so the last
    // byte is forced to zero before the array is turned into a string.
    host[sizeof host - 1] = '\0';
    // Port 0 stands for no known port, either because there is no processing instance or because
    // it reports 0. The text then shows a placeholder instead of a number, while a port of 8080 is
    // printed as 8080.
    const std::uint32_t port = processing != nullptr ? processing->webPort() : 0;
    text += "The web interface, while it is on (Web interface page, or the -p option), answers at http://" +
            std::string(host) + ":" + (port != 0 ? std::to_string(port) : std::string("<port>")) +
            "/ (or the port given with -p).";
    return text;
}
void Model::openDownloadAction(int) {
    openInBrowser(makerPages().download);
}
void Model::openSocialAction1(int) {
    openInBrowser(makerPages().social1);
}
void Model::openSocialAction2(int) {
    openInBrowser(makerPages().social2);
}

// A second press before the next frame replaces the pending action.
void Model::createPresetAction(int) {
    // Nothing is created here. The request waits in the single pendingFileAction slot, which the
    // two export actions share, so there is no queue of requests.
    pendingFileAction = kCreatePresetAction;
}
void Model::exportPresetAction(int) {
    pendingFileAction = kExportPresetAction;
}
void Model::exportCurrentSettingsAction(int) {
    pendingFileAction = kExportCurrentAction;
}

void Model::saveCurrentSettingsAction(int) {
    // Both the preset list, which supplies the target path, and the parameter access, which does
    // the writing, are needed. Without either one, nothing is changed and the failure is only
    // written to standard error.
    if (presetList == nullptr || !parameters) {
        std::fprintf(stderr, "Save unsuccessful\n");
        return;
    }
    // Taken by reference on purpose: a path set below stays in the list's current entry, so the
    // next save finds it and writes to the same file instead of making up a new name.
    PresetEntry& info = presetList->currentInfo;
    if (info.getPath()[0] == 0) {
        // Settings that have no file yet get one in the preset list's folder, named from the
        // entry's author, name and date. An entry that already has a path skips this and keeps it.
        const std::string path = makeDatedPresetFileName(presetList->folder(), info.getAuthor(),
                                                         info.getName(), info.getDate());
        info.setPath(path.c_str());
    }
    const std::string path = info.getPath();
    if (!parameters->saveSettingsOf(path.c_str(), ID_SAVE_ALLSETTINGS, false)) {
        std::fprintf(stderr, "Save unsuccessful\n");
    }
}

void Model::clearRecentPresetsAction(int) {
    if (presetList != nullptr) {
        presetList->clearUsageNumbers();
    }
}

void Model::resetMediansAction(int) {
    if (paramSet != nullptr) {
        // Clears the display history of blocks 0 to 4, one call for each.
        for (int block = 0; block < 5; ++block) {
            paramSet->clearBandDisplayHistory(block);
        }
    }
}

// Only raises a request flag on the sound-card I/O, so the cards are not yet reopened when this
// returns. Without a processing instance or a sound-card instance the press has no effect.
void Model::restartSoundCardsAction(int) {
    if (processing) {
        if (SCInstance* cards = processing->soundCardInstance()) {
            cards->io().reopenRequested = true;
        }
    }
}

void Model::resetLoudnessAction(int) {
    if (paramSet != nullptr) {
        paramSet->resetLoudnessMeasurement();
    }
}

// The counters are not touched from here. The request is an atomic flag left for the scheduler,
// and relaxed order is enough because no other data is handed over with it.
void Model::resetRdsGroupCounters(int) {
    if (instance != nullptr && instance->rdsScheduler != nullptr)
        instance->rdsScheduler->resetCountsRequest.store(true, std::memory_order_relaxed);
}

void Model::exportLanguageAction(int) {
    if (paramSet != nullptr) {
        // The language folder is not kept yet; the home folder takes the file.
        const char* home = std::getenv("HOME");
        // getenv gives null when HOME is not set, and an empty folder text is passed on in that
        // case.
        exportLanguageFile(*paramSet, "", home != nullptr ? home : "", "Export");
    }
}

void Model::logInAction(int) {
    if (paramSet != nullptr) {
        logIn(*paramSet);
    }
}

void Model::logOutAction(int) {
    if (paramSet != nullptr) {
        logOut(*paramSet);
    }
}

// The section is a template argument because an action is a plain member pointer with a single
// int, which these actions ignore. Each section therefore needs a function of its own:
// bandsYesAction<3> calls spreadCrossovers for section 3 with true, and its "no" counterpart
// passes false.
template <unsigned Section> void Model::bandsYesAction(int) {
    if (paramSet != nullptr) {
        spreadCrossovers(*paramSet, Section, true, false);
    }
}

template <unsigned Section> void Model::bandsNoAction(int) {
    if (paramSet != nullptr) {
        spreadCrossovers(*paramSet, Section, false, false);
    }
}

// The template bodies live in this source file, so these instantiations are what other sources can
// link against. A further section needs a line here for both answers, plus its button kinds and
// their cases in modelActionFor.
template void Model::bandsYesAction<0>(int);
template void Model::bandsYesAction<1>(int);
template void Model::bandsYesAction<2>(int);
template void Model::bandsYesAction<3>(int);
template void Model::bandsYesAction<4>(int);
template void Model::bandsYesAction<5>(int);
template void Model::bandsNoAction<0>(int);
template void Model::bandsNoAction<1>(int);
template void Model::bandsNoAction<2>(int);
template void Model::bandsNoAction<3>(int);
template void Model::bandsNoAction<4>(int);
template void Model::bandsNoAction<5>(int);

void Model::extremeNoAction(int) {
    const int id = paramIdFromIdentifier("PARAM_OperatingMode");
    // The parameter may hold its value as int or as long long, so both types are tried.
    // dynamic_cast of a null pointer gives null, so an identifier that finds no parameter falls
    // through both branches and nothing is set.
    if (auto* mode = dynamic_cast<ValueParam<int>*>(getParam(id))) {
        mode->setByUser(kExpertMode);
    } else if (auto* number = dynamic_cast<ValueParam<long long>*>(getParam(id))) {
        number->setByUser(kExpertMode);
    }
}

// Sets the host's quit flag and returns. The Model is not torn down inside the callback.
void Model::closeYesAction(int) {
    if (host != nullptr) {
        host->quit = 1;
    }
}

void Model::openAboutPage(int) {
    if (aboutPage)
        aboutPage();
}

void Model::updateLegacyClipper(int) {
    for (const char* identifier : {"PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on",
                                   "PARAM_clipper_bass_high_imd_reduction_legacy"}) {
        // A parameter that is missing or not a boolean is skipped, and the other one is still
        // handled.
        if (auto* p = dynamic_cast<ValueParam<bool>*>(getParam(paramIdFromIdentifier(identifier)))) {
            // The popup and the `changed` mark depend on setValue returning true, and a popupId of
            // -1 means the parameter has no popup. `changed` is set with or without one.
            if (p->setValue(false)) {
                if (p->popupId != -1)
                    showPopup(p->popupId, 1);
                changed = 1;
            }
        }
    }
}

namespace {
/// Refuses the running action: `text` goes to standard error and stays as
/// the action's refusal for the view or window that pressed it.
void refuseAction(Model& model, const char* text) {
    std::fprintf(stderr, "%s\n", text);
    model.actionRefusal = text;
}

/// Makes `key` the active stream key of the codec's record and of its
/// parameter, and empties the entry it came from (`entry`, shown by the
/// parameter `entryId`).
void takeStreamKey(Model& model, CodecSettingsRecord& record, const std::string& key, char* entry,
                   int entryId) {
    // The record's key is a fixed array, so the length is capped to leave one byte for the
    // terminator: a key of 32 digits needs 33 bytes. std::string::copy writes no terminator
    // itself, which is why it is added separately.
    const std::size_t n = std::min(key.size(), sizeof record.key - 1);
    key.copy(record.key, n);
    record.key[n] = '\0';
    // The parameter is filled from the record and not from `key`, so both hold the same text even
    // if the key had to be cut.
    setParamText(model.getParam(PARAM_QDRL_Key), record.key);
    entry[0] = '\0';
    setParamText(model.getParam(entryId), "");
}
} // namespace

// Both key actions hold the settings lock throughout (the record's lock;
// recursive, and the codec's settings sync takes it too).
void Model::makeStreamKeyFromPassword(int) {
    // These checks come before the lock because the lock belongs to paramSet, and the record and
    // codec are reached through instance. The order matters too, as codecGlue may only be read
    // once instance is known to exist.
    if (paramSet == nullptr || instance == nullptr || instance->codecGlue == nullptr) {
        refuseAction(*this, "No stream key made: the codec is not running");
        return;
    }
    std::lock_guard hold(paramSet->settingsLock);
    CodecSettingsRecord& record = instance->codecSettings;
    const std::string key = instance->codecGlue->codec().generateKeyFromPassword(record.password);
    // The sync runs whether or not a key came out. An empty key is refused only afterwards, and
    // the record's key and the typed password are then left as they were by this action.
    instance->codecGlue->settingsSync().sync();
    if (key.empty()) {
        refuseAction(*this, "No stream key made from the password");
        return;
    }
    takeStreamKey(*this, record, key, record.password, NOSAVEPARAM_QDRL_Password);
}

void Model::activateStreamKey(int) {
    if (paramSet == nullptr || instance == nullptr || instance->codecGlue == nullptr) {
        refuseAction(*this, "Stream key not activated: the codec is not running");
        return;
    }
    std::lock_guard hold(paramSet->settingsLock);
    CodecSettingsRecord& record = instance->codecSettings;
    // A copy is needed, not a reference: takeStreamKey empties record.hash, the very entry this
    // text came from.
    const std::string entered = record.hash;
    // The check comes before any change, so a refused entry stays in its field for correction and
    // the active key is kept.
    if (!instance->codecGlue->codec().checkProtectionKey(entered)) {
        refuseAction(*this, "Stream key not activated: a key is 32 hexadecimal digits");
        return;
    }
    // The entered key is handed to the settings sync explicitly, unlike in
    // makeStreamKeyFromPassword, where the codec produced the key itself and a plain sync()
    // follows.
    instance->codecGlue->settingsSync().setProtectionKey(entered);
    takeStreamKey(*this, record, entered, record.hash, NOSAVEPARAM_QDRL_Hash);
}

void Model::resetCodecMeasurements(int) {
    // No parameter set is required and no settings lock is taken, because this action touches
    // neither the record nor a parameter.
    if (instance == nullptr || instance->codecGlue == nullptr) {
        refuseAction(*this, "Measurements not reset: the codec is not running");
        return;
    }
    instance->codecGlue->codec().resetAverageBitrate();
}

ModelAction modelActionFor(ButtonAction kind) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new button kind without a case.
    switch (kind) {
    case ButtonAction::VisitWebsite:
        return static_cast<ModelAction>(&Model::visitWebsiteAction);
    case ButtonAction::ExportLanguage:
        return static_cast<ModelAction>(&Model::exportLanguageAction);
    case ButtonAction::ResetMedians:
        return static_cast<ModelAction>(&Model::resetMediansAction);
    case ButtonAction::LogIn:
        return static_cast<ModelAction>(&Model::logInAction);
    case ButtonAction::LogOut:
        return static_cast<ModelAction>(&Model::logOutAction);
    case ButtonAction::RestartSoundCards:
        return static_cast<ModelAction>(&Model::restartSoundCardsAction);
    case ButtonAction::BandsYes0:
        return static_cast<ModelAction>(&Model::bandsYesAction<0>);
    case ButtonAction::BandsYes1:
        return static_cast<ModelAction>(&Model::bandsYesAction<1>);
    case ButtonAction::BandsYes2:
        return static_cast<ModelAction>(&Model::bandsYesAction<2>);
    case ButtonAction::BandsYes3:
        return static_cast<ModelAction>(&Model::bandsYesAction<3>);
    case ButtonAction::BandsYes4:
        return static_cast<ModelAction>(&Model::bandsYesAction<4>);
    case ButtonAction::BandsYes5:
        return static_cast<ModelAction>(&Model::bandsYesAction<5>);
    case ButtonAction::BandsNo0:
        return static_cast<ModelAction>(&Model::bandsNoAction<0>);
    case ButtonAction::BandsNo1:
        return static_cast<ModelAction>(&Model::bandsNoAction<1>);
    case ButtonAction::BandsNo2:
        return static_cast<ModelAction>(&Model::bandsNoAction<2>);
    case ButtonAction::BandsNo3:
        return static_cast<ModelAction>(&Model::bandsNoAction<3>);
    case ButtonAction::BandsNo4:
        return static_cast<ModelAction>(&Model::bandsNoAction<4>);
    case ButtonAction::BandsNo5:
        return static_cast<ModelAction>(&Model::bandsNoAction<5>);
    case ButtonAction::ExtremeNo:
        return static_cast<ModelAction>(&Model::extremeNoAction);
    case ButtonAction::CloseYes:
        return static_cast<ModelAction>(&Model::closeYesAction);
    case ButtonAction::OpenHelp:
        return static_cast<ModelAction>(&Model::openHelpAction);
    case ButtonAction::OpenDownload:
        return static_cast<ModelAction>(&Model::openDownloadAction);
    case ButtonAction::OpenSocial1:
        return static_cast<ModelAction>(&Model::openSocialAction1);
    case ButtonAction::OpenSocial2:
        return static_cast<ModelAction>(&Model::openSocialAction2);
    case ButtonAction::CreatePreset:
        return static_cast<ModelAction>(&Model::createPresetAction);
    case ButtonAction::ExportPreset:
        return static_cast<ModelAction>(&Model::exportPresetAction);
    case ButtonAction::ExportCurrentSettings:
        return static_cast<ModelAction>(&Model::exportCurrentSettingsAction);
    case ButtonAction::SaveCurrentSettings:
        return static_cast<ModelAction>(&Model::saveCurrentSettingsAction);
    case ButtonAction::ClearRecentPresets:
        return static_cast<ModelAction>(&Model::clearRecentPresetsAction);
    case ButtonAction::ResetLoudness:
        return static_cast<ModelAction>(&Model::resetLoudnessAction);
    case ButtonAction::ResetRdsCounters:
        return static_cast<ModelAction>(&Model::resetRdsGroupCounters);
    case ButtonAction::ClearMicDehummerTraining:
        return static_cast<ModelAction>(&Model::clearDehummerTrainingMic);
    case ButtonAction::OpenAbout:
        return static_cast<ModelAction>(&Model::openAboutPage);
    case ButtonAction::UpdateLegacyClipper:
        return static_cast<ModelAction>(&Model::updateLegacyClipper);
    case ButtonAction::StopPnrLearning:
        return static_cast<ModelAction>(&Model::stopPnrLearning);
    case ButtonAction::ClearDehummerTraining:
        return static_cast<ModelAction>(&Model::clearDehummerTraining);
    case ButtonAction::StreamKeyFromPassword:
        return static_cast<ModelAction>(&Model::makeStreamKeyFromPassword);
    case ButtonAction::ActivateStreamKey:
        return static_cast<ModelAction>(&Model::activateStreamKey);
    case ButtonAction::ResetCodecMeasurements:
        return static_cast<ModelAction>(&Model::resetCodecMeasurements);
    // Neither value names a button action: both leave the switch and give null, as would a number
    // outside the enumeration. Callers have to check for null before they invoke the result.
    case ButtonAction::None:
    case ButtonAction::Count:
        break;
    }
    return nullptr;
}

// Forwards to the free function, so the definition builders, which may have no Model at hand, and
// the Model itself share one mapping.
ModelAction Model::actionFor(ButtonAction kind) const { return modelActionFor(kind); }
