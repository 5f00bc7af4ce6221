#pragma once
// What the Model asks of a window interface to build and open its popup
// pages (the about page). The window layer implements it and hands it to
// the Model when it builds an interface; a headless run has none, and the
// Model then builds no popup pages. Main thread (building: application
// thread, before the window opens).

class Param;

class PopupPageBuilder {
public:
    virtual ~PopupPageBuilder() = default;

    /// The about page in `host` (a popup page selector of the window) for
    /// the about parameter, the uptime text and the web-site button; owned
    /// by the host. Null when it cannot be built.
    virtual void* buildAboutPage(void* host, Param* page, Param* uptime, Param* websiteButton) = 0;
    /// Opens a page built here; false when it could not be shown.
    virtual bool openPage(void* page) = 0;
};
