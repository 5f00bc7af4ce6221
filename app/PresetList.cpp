#include "app/PresetList.h"

PresetList::PresetList(Model* model, const std::string& folder) : model_(model), folder_(folder) {}

PresetList::~PresetList() = default;
