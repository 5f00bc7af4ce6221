#include "app/Model.h"

Model::Model() = default;
Model::~Model() = default;

void Model::updateParSet() {}
void Model::prepareParSet(int) {}
void Model::processParamChanges() {}

int Model::queueParamUpdate(Param* param) {
    std::lock_guard<std::recursive_mutex> guard(redrawLock);
    const std::uint32_t viewed = viewedParamCount.load();
    if (redrawQueue.capacity() < viewed) {
        redrawQueue.reserve(viewed);
    }
    redrawQueue.push_back(param);
    return 0;
}

void Model::addDisplayParam(Param* param) {
    std::lock_guard<std::recursive_mutex> guard(displayLock);
    liveDisplays.push_back(param);
}

void Model::addPopupParam(Param* param) { popupParams.push_back(param); }
void Model::showPopup(int, int) {}
void Model::showMessage(int) {}
void Model::showParamHelp(Param*) {}
void Model::setCurrentPage(Param* page, bool) { currentPage = page; }
void Model::buildScopeChoices(Param*) {}
void Model::updateScopeChoices(Param*) {}
Param* Model::getParam(int) const { return nullptr; }

float Model::getSampleRate() const { return 44100.0f; }
float Model::getScreenUpdateRate() const { return 43.75f; }
std::uint8_t Model::getShowSliderButtons() const { return 0; }
std::uint8_t Model::getDisplayMarginFlag() const { return 0; }
