#pragma once
// The window's side of the Model's popup pages: builds the about page in
// the popup page selector it is given and opens a page built here.
// Stateless; one instance serves every window. Main thread (building:
// application thread, before the window opens).

#include "app/PopupPageBuilder.h"

namespace gui {

class WindowPopupPages : public PopupPageBuilder {
public:
    void* buildAboutPage(void* host, Param* page, Param* uptime, Param* websiteButton) override;
    bool openPage(void* page) override;

    /// The one instance the layout builder hands to the Model.
    static WindowPopupPages& instance();
};

} // namespace gui
