// kbacq view's run, with what it does beyond serving the camera.
#pragma once

#include <string>

#include "commands/Commands.h"

namespace kbacq {

struct ViewLaunch {
    bool openBrowser = false;  // --open: the page's URL in the user's browser once it serves
};

int RunView(const std::string& iface, const ViewOptions& options, const ViewLaunch& launch);

}  // namespace kbacq
