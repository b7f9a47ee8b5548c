// kbacq view --open: the page's URL handed to xdg-open as its one argument, without a shell and
// without kbacq's descriptors; when no opener starts or it fails, the view serves on and says
// where to go by hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "view/ViewProcess_posix.h"

namespace kbacq_view_test {
namespace {

// PATH as a test wants it for the kbacq it starts, the test process's own again afterwards.
class PathFor {
public:
    explicit PathFor(const std::string& path) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~PathFor() { setenv("PATH", saved_.c_str(), 1); }
    PathFor(const PathFor&) = delete;
    PathFor& operator=(const PathFor&) = delete;

private:
    std::string saved_;
};

void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

struct OpenCase {
    const char* name;
    const char* opener;  // the body of the xdg-open script, or null for none on PATH
    const char* said;    // what kbacq view says on its standard error, or "" for nothing
};

TEST(ViewOpen, TheUrlGoesToTheOpenerAsOneArgumentOrTheViewSaysToOpenItByHand) {
    const OpenCase cases[] = {
        // It records its arguments and descriptors, then stays, as a browser in front would.
        {"records",
         "echo $$ > \"$0.pid\"\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n"
         "ls -l /proc/$$/fd > \"$0.fds\"\nexec sleep 60\n",
         ""},
        {"missing", nullptr, "no browser opened (xdg-open: No such file or directory); open "},
        {"fails", "exit 3\n", "no browser opened (xdg-open ended with exit code 3); open "},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = kbtest::WorkPath(std::string("view-open-") + c.name);
        std::error_code ignored;
        std::filesystem::remove_all(bin, ignored);
        std::filesystem::create_directories(bin);
        const std::string script = bin + "/xdg-open";
        if (c.opener != nullptr) WriteScript(script, c.opener);
        // ls and sleep stay reachable, but xdg-open is found only where the case puts it.
        const std::string system = c.opener != nullptr ? ":/usr/bin:/bin" : "";
        PathFor path(bin + system);
        ViewProcess view;
        ASSERT_NO_FATAL_FAILURE(view.Start(std::string("open-") + c.name, 0, {"--open"}));
        const std::string url =
            "http://127.0.0.1:" + std::to_string(view.Port()) + "/?token=" + view.Token();
        if (c.opener != nullptr && std::string(c.said).empty()) {
            ASSERT_TRUE(WaitFor(
                [&] { return ReadText(script + ".fds").find("total") != std::string::npos; }));
            EXPECT_EQ(ReadText(script + ".args"), "1\n" + url + "\n");
            // Neither the listening socket nor a page's: the browser would hold the port.
            EXPECT_EQ(ReadText(script + ".fds").find("socket:"), std::string::npos)
                << ReadText(script + ".fds");
        } else {
            const std::string said = std::string("kbacq view: ") + c.said + url + " by hand\n";
            EXPECT_TRUE(WaitFor([&] { return view.Output().find(said) != std::string::npos; }))
                << view.Output();
        }
        // Served all the while, the opener running or not.
        Page page;
        ASSERT_FALSE(page.Open(view));
        EXPECT_EQ(page.ReadKind("hello").value("kind", ""), "hello");
        page.Close();
        EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
        if (std::string(c.said).empty()) {
            EXPECT_EQ(view.Output().find("no browser opened"), std::string::npos) << view.Output();
        }
        const std::string pid = ReadText(script + ".pid");
        if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
    }
}

}  // namespace
}  // namespace kbacq_view_test
