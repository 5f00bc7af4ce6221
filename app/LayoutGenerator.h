#pragma once
// The built-in interface layout, generated from the parameter tree so that
// its ids follow the tree: the top-level pages in navigation order (with
// their addresses and navigation options), every page below them with its
// sub-pages, and per page one section whose menus are the page's group
// headers, each listing the parameters that follow it in the tree.
//
// Beyond the tree's own shape it holds: the Quick Adjust page ("/") with the
// input waveform, the quick settings and the two overview toggle pages
// holding the on switches of the processing and of the repair blocks; the
// overview page of meters built from the bottom-bar pages (one meter-bar
// group per page, one menu per block header, the meter-bar variant where
// the block has one); and the controls that belong together joined into
// one line (a block's on, difference and hear switches; a check box with
// the control it switches on; a hear switch with the control before it; a
// meter with the dB scale before it in its menu).
//
// Two forms: the window's names every page and parameter whether the tree
// lists it now or not (the window follows the listing while it runs, and
// builds its interface from it when there is no "layout.json"); the
// browser's names what the tree lists now, and is generated again when the
// listing changes.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ParSet;

/// Which form of the layout: the pages and parameters the tree lists now
/// (what the browser client draws), or every one of them (the window's).
enum class LayoutKind { ListedPages, Window };

/// The layout document for the tree of `set`.
nlohmann::json generateLayout(const ParSet& set, LayoutKind kind = LayoutKind::ListedPages);
/// The same, as JSON text.
std::string generateLayoutText(const ParSet& set, LayoutKind kind = LayoutKind::ListedPages);

/// Ids of the pages and parameters of the tree that `layout` does not name
/// (the check that the generated layout covers the tree); with
/// `ListedPages` only the listed ones count, and a page that is not listed
/// counts with nothing on it. With `pagesOnly`, only those inside a page:
/// the tree's top also holds settings that no page shows (the window's
/// frame, the stored pages).
std::vector<int> idsMissingFromLayout(const ParSet& set, const nlohmann::json& layout,
                                      bool pagesOnly = false,
                                      LayoutKind kind = LayoutKind::ListedPages);
