// The terminal and the code page of the interface's texts on POSIX systems.
#include <fcntl.h>
#include <iconv.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/Values.h"
#include "platform/Console.h"

namespace kbacq {
namespace {

// The code page of the interface's non-English texts; GB18030 reads every GB2312 text.
constexpr const char* kInterfaceCodePage = "GB18030";
// Generous room: a GB18030 byte never turns into more than two bytes of UTF-8.
constexpr size_t kUtf8GrowthFactor = 4;
constexpr size_t kUtf8Slack = 4;

}  // namespace

// A terminal shows UTF-8 and the bar's control sequences as it is.
void PrepareConsole() {}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::string ProgramPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    return std::string(path, static_cast<size_t>(length));
}

size_t TerminalColumns() {
    winsize size{};
    if (OutputIsTerminal() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

// The interface writes its messages to standard error: it points to /dev/null meanwhile.
QuietMessages::QuietMessages() {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

QuietMessages::~QuietMessages() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(static_cast<int>(saved_), STDERR_FILENO);
    close(static_cast<int>(saved_));
}

bool ConvertCodePage(const std::string& text, std::string* converted) {
    iconv_t converter = iconv_open("UTF-8", kInterfaceCodePage);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string output(text.size() * kUtf8GrowthFactor + kUtf8Slack, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = output.data();
    size_t outLeft = output.size();
    const bool done = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    if (!done || inLeft != 0) return false;
    output.resize(output.size() - outLeft);
    *converted = std::move(output);
    return true;
}

}  // namespace kbacq
