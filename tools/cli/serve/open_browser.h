// --open: the dashboard in the desktop's browser.
#pragma once
#include <string>

namespace kavcli::serve {

// Opens `address` with xdg-open through a page only the user can read that forwards to it, so
// that the token never shows in the process list. Says so on standard error when it cannot.
void openInBrowser(const std::string& address);

}  // namespace kavcli::serve
