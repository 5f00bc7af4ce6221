#pragma once
// The preset browser's list parameter of the web interface (id 11060): an
// integer whose value is the number of listed presets. Its update record
// carries the whole sorted preset list with every preset's information, and
// its view messages load a listed preset into a part of the settings, save the
// current settings as the current or a new preset, edit a stored preset's
// information and delete a stored preset. A message acts on a listed entry
// only when its path equals that entry's, so an outdated list in a browser
// never acts on the wrong preset.

#include "params/PInt.h"

class PPresetBrowserList : public PInt {
public:
    PPresetBrowserList(ParamOwner* owner, char* textBuffer, int id, long long maximum, const ShortCodeRecord& codes,
                       const NamePairRecord& section, const NamePairRecord& key, const ParamNamesRecord& names);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;

    /// The save scope or page of a load message's target value (-1: none).
    static int loadTarget(int value);
};
