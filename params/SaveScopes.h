#pragma once
// Save scopes and page walking: a save scope (ID_SAVE_) or a page
// (ID_SUBLEVEL_) names one contiguous stretch of the ordered parameter list.

#include <cstdint>

class ParSet;
class PSubLevel;

/// The half-open range [first, last) of `scope` in the ordered list. An id that
/// is neither a save scope nor a registered page gives an empty range.
void saveScopeRange(const ParSet& set, int scope, std::uint32_t& first, std::uint32_t& last);

/// Whether `scope` is one of the seven save-scope ids.
bool isSaveScopeId(int scope);

/// The next visible direct sub-page of `page` after `previous` (start with the
/// page's own id and cursor -1), or null at the end. `cursor` carries the index
/// of a reference to a page between calls.
PSubLevel* nextVisibleSubPage(const ParSet& set, int page, int previous, int& cursor);
