// The user's browser, opened on a URL by the system's own opener.
#pragma once

#include <functional>
#include <string>

namespace kbacq {

// Starts the system's opener of `url` (xdg-open; on Windows the shell's "open") with the URL as
// its one argument, through no shell, and does not wait for it or the browser. Answers "" once
// it has started, else why it could not start. `failed` is called later, on a thread of its
// own, with the words when the opener itself ends in failure. The opener holds none of kbacq's
// descriptors. One implementation per platform.
std::string OpenInBrowser(const std::string& url,
                          std::function<void(const std::string& why)> failed);

}  // namespace kbacq
