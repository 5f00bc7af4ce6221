#pragma once
// The built-in interface layout, generated from the parameter tree so that
// its ids follow the tree: the top-level pages in navigation order (with
// their addresses and navigation options), every page below them with its
// sub-pages, and per page one section whose menus are the page's group
// headers, each listing the parameters that follow it in the tree. The
// window builds its interface from it when there is no "layout.json".

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ParSet;

/// Which pages and parameters the layout names: those the tree lists now,
/// or every one of them (for an interface that follows the listing while
/// it runs, so that a page a setting lists later is there to show).
enum class LayoutListing { ListedNow, Every };

/// The layout document for the tree of `set`.
nlohmann::json generateLayout(const ParSet& set, LayoutListing listing = LayoutListing::ListedNow);
/// The same, as JSON text.
std::string generateLayoutText(const ParSet& set, LayoutListing listing = LayoutListing::ListedNow);

/// Ids of the pages and listed parameters of the tree that `layout` does
/// not name (the check that the generated layout covers the tree); with
/// `ListedNow`, a page that is not listed counts with nothing on it. With
/// `pagesOnly`, only those inside a page: the tree's top also holds
/// settings that no page shows (the window's frame, the stored pages).
std::vector<int> idsMissingFromLayout(const ParSet& set, const nlohmann::json& layout,
                                      bool pagesOnly = false,
                                      LayoutListing listing = LayoutListing::ListedNow);
