#pragma once
// The parameters that give the tree its shape and hold no setting: pages,
// group headers, category markers, line breaks, references and empty slots.

#include "params/Param.h"

/// A page of the tree (the ID_SUBLEVEL_ ids). Always at its factory default.
class PSubLevel : public Param {
public:
    PSubLevel(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names, int depth = 0);
    static bool isTypeOf(const void*, const Param* p);
    bool isFactoryDefault() override { return true; }

    /// The page's level in the page tree; 0 for the top-level pages.
    std::int32_t depth;
};

/// A group header inside a page (the ID_OPEN_ ids): its name and an empty value part.
class PHr : public Param {
public:
    PHr(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names);
    char* getViewText(int view, int option) override;
    bool isFactoryDefault() override { return true; }

    /// Layout data every header definition sets (1, 1, -1, -1); read by the
    /// interface. `span` is the header's column count; its width is the
    /// element's layoutWidth.
    std::uint8_t flag = 1;
    std::int32_t span = 1;
    std::int32_t linkedPage = -1;
    std::int32_t topPage = -1;

    /// The meter or control columns the header's group takes (at least one).
    std::int32_t columns() const { return span > 1 ? span : 1; }
};

/// A category marker that delimits the save scopes (the ID_BEGIN_ ids).
class PBegin : public Param {
public:
    PBegin(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names);
    char* getViewText(int view, int option) override;
};

/// A line break: the empty text.
class PBr : public Param {
public:
    PBr(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names);
    char* getViewText(int view, int option) override;
};

/// A placeholder without any behaviour of its own.
class PEmpty : public Param {
public:
    PEmpty(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names);
};

/// A reference that places a parameter a second time in the tree; it carries
/// the per-view editable state of a value parameter without a value.
class PCopy : public Param {
public:
    PCopy(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names);

    void updateVisibility(int requiredLevel, int userLevel, std::uint32_t featureMask,
                          const std::uint32_t viewMasks[kViewCount],
                          const std::uint32_t editMasks[kViewCount]) override;
    bool isEditableInView(int view) override;
    Param* setEditable(bool on) override;
    Param* markEditableChanged(int view) override;
    bool takeEditableChanged(int view) override { return takeViewFlag(editableChanged, view); }

    bool editable = true;
    ViewBytes editableInView = filledViewBytes(1);
    ViewBytes editableChanged = filledViewBytes(0);
};
