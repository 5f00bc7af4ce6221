#pragma once
// The classic, frame-based web interface: the left menu of pages, the
// settings overview page that both the right frame (the chosen page) and
// the top frame (the web-interface buttons) show, the widget HTML of each
// parameter on it and the page's widget script. Every piece goes to the
// request as it is written; nothing is kept as a whole page.
//
// Used by one request at a time, under the web host's lock.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

class Param;

namespace web {

class WebHost;

/// `text` for use inside the quotes of HTML (and of scripts in it): line
/// breaks as \n and \r, quotes as &#34; and &#39;, and &, <, > and the
/// backslash as references, so that no text can open markup. At most
/// `capacity` − 1 characters; an escape that does not fit is left out.
std::string escapeHtmlText(std::string_view text, std::size_t capacity);

class ClassicPages {
public:
    using Send = std::function<void(std::string_view)>;
    static constexpr int kTopPage = 10707;     // the right frame's page at first
    static constexpr int kButtonsPage = 11726; // the top frame's page

    ClassicPages(WebHost& host, const std::atomic<bool>& stopping) : host_(host), stopping_(stopping) {}

    /// The settings overview of `pageId` (0: the current page) for a frame
    /// `width` pixels wide, for `view` and `session`.
    void writeSettingsPage(const Send& send, int width, bool rightFrame, int pageId, int view, int session);
    /// The left menu: the five top pages, the group of the current page
    /// opened down to it.
    void writeLeftMenu(const Send& send, int view, int session, bool lowLatencyChain);
    /// One parameter's widget (`ref` is the parameter that places it: itself
    /// or a reference) as a script element; empty for an action that never
    /// shows on a page.
    std::string widgetHtml(Param& p, Param& ref, int view) const;
    /// One entry of the left menu: a link to the page, under its name.
    void writeMenuEntry(const Send& send, Param& page, int view, int session) const;

    /// The page the right frame shows.
    int currentPage = kTopPage;

private:
    int columnWidth_ = 224;

    WebHost& host_;
    const std::atomic<bool>& stopping_;
};

} // namespace web
