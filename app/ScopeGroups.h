#pragma once
// The settings groups the reset, load and save actions offer.
//
// A group is a page id or a save scope id: resetting, loading or saving it
// handles every parameter under that page or in that scope. The table gives
// each group its label and the pages whose display selects it in the short
// lists of the three actions. Ids are looked up by identifier, since the
// definitions settle the numbers of the pages.

#include <cstdint>

/// One settings group.
struct ScopeGroup {
    const char* identifier;
    const char* label;
    /// The pages that select this group; null-terminated.
    const char* pages[17];
};

/// Rows 1 to 45 of the full lists, then the two exciter groups that appear
/// only in short lists.
extern const ScopeGroup kScopeGroups[47];
/// Rows in the full load and save lists (the reset list drops row 1 and
/// relabels row 45).
inline constexpr int kFullListRows = 45;
/// Row 45's label in the reset action's lists.
inline constexpr const char* kFactoryResetLabel = "All settings (factory reset)";

/// The id of a group's identifier, −1 when this build has no such id.
int scopeGroupId(const ScopeGroup& group);
/// The index in kScopeGroups of the group the page `pageId` selects, −1 for none.
int scopeGroupOfPage(int pageId);
