#pragma once
// Opening the maker's web pages in the user's browser.

#include <string>

/// The web pages the link buttons open (product settings). An empty
/// address is a page this build does not have: the project has no web site
/// of its own (its README is the documentation), so About offers no visit.
struct MakerPages {
    const char* website = "";
    const char* help = "https://lumivox.example.org/help";
    const char* download = "https://lumivox.example.org/download";
    const char* social1 = "https://social.example.org/@lumivox";
    const char* social2 = "https://video.example.org/@lumivox";
};

/// The pages of this build.
const MakerPages& makerPages();

/// Opens `address` in the user's browser: runs `opener` (the desktop's
/// "xdg-open" by default) with the address as its one argument, without a
/// shell, its output discarded, and reaps it in the background. Only http
/// and https addresses are opened; false when refused, when the desktop's
/// opener has no desktop session to start a browser in, or when the opener
/// could not be started. Each failure to open is said in one line on
/// standard output (an opener that ends with an error code as well).
bool openInBrowser(const std::string& address, const char* opener = "xdg-open");
