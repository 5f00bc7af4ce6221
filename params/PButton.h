#pragma once
// A button: a parameter that carries a Model action, pressed from the main
// window or from a view.

#include "params/Param.h"
#include "params/ParamAction.h"

class PButton : public Param, public ParamButton {
public:
    /// The label is the first current name up to its first bar.
    PButton(ParamOwner* owner, char* textBuffer, int id, ModelAction action, const ParamNamesRecord& names);

    static bool isTypeOf(const void*, const Param* p);

    /// Runs the action with `view` as argument when available and editable there.
    virtual void press(int view);
    void execute(int view) override { press(view); }

    void updateVisibility(int requiredLevel, int userLevel, std::uint32_t featureMask,
                          const std::uint32_t viewMasks[kViewCount],
                          const std::uint32_t editMasks[kViewCount]) override;
    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    bool isEditableInView(int view) override;
    Param* setEditable(bool on) override;
    Param* markEditableChanged(int view) override;
    bool takeEditableChanged(int view) override { return takeViewFlag(editableChanged, view); }

    bool editable = true;
    ViewBytes editableInView = filledViewBytes(1);
    ViewBytes editableChanged = filledViewBytes(0);
};
