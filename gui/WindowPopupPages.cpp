/*
 * Builds the about page inside a page selector and opens pages through untyped pointers.
 */
#include "gui/WindowPopupPages.h"

#include <memory>

#include "gui/Page.h"
#include "gui/Popup_About.h"

namespace gui {

void* WindowPopupPages::buildAboutPage(void* host, Param* page, Param* uptime, Param* websiteButton) {
    auto* selector = static_cast<PageSelector*>(host);
    if (selector == nullptr || page == nullptr)
        return nullptr;
    return selector->adoptPage(std::make_unique<Popup_About>(page, uptime, websiteButton, selector));
}

bool WindowPopupPages::openPage(void* page) {
    // The cast back is unchecked, so the pointer must have become void* from a Page pointer, not
    // from another base.
    return page != nullptr && static_cast<Page*>(page)->open();
}

WindowPopupPages& WindowPopupPages::instance() {
    static WindowPopupPages pages;
    return pages;
}

} // namespace gui
