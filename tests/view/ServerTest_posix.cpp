// The live view's server as pages and a hostile local user meet it: a real `kbacq view` over
// loopback. Pages that come while others change settings, floods of connections without the
// token, pages that read nothing or went silent, requests that break HTTP's rules, snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include "Encoder.h"
#include "Protocol.h"
#include "view/ViewProcess_posix.h"

namespace kbacq_view_test {
namespace {

using kbacq::view::kFrameChannelsAt;
using kbacq::view::kFrameFirstStripAt;
using kbacq::view::kFrameHeaderBytes;
using kbacq::view::kFrameHeightAt;
using kbacq::view::kFrameNumberAt;
using kbacq::view::kFramePlaneBytesAt;
using kbacq::view::kFrameSampleBytesAt;
using kbacq::view::kFrameStripCountAt;
using kbacq::view::kFrameStripRowsAt;
using kbacq::view::kFrameWidthAt;
using kbacq::view::kMaxClients;
using kbacq::view::kMaxFrameRequests;
using kbacq::view::kMaxPendingSnapshots;
using kbacq::view::kSnapshotHeaderBytes;

uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint32_t BigU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Opens a page and reads what every page is told first; the first message must be "hello".
::testing::AssertionResult OpenAndGreet(const ViewProcess& view, Page* page) {
    if (const beast::error_code error = page->Open(view))
        return ::testing::AssertionFailure() << "open: " << error.message();
    std::string message;
    bool binary = false;
    if (const beast::error_code error = page->Read(&message, &binary))
        return ::testing::AssertionFailure() << "first message: " << error.message();
    const Json json = Json::parse(message, nullptr, false);
    if (binary || !json.is_object() || json.value("kind", "") != "hello")
        return ::testing::AssertionFailure() << "the first message is not hello: " << message;
    return ::testing::AssertionSuccess();
}

// The number of the frame a page is sent after it asks for one.
uint32_t NextFrame(Page& page) {
    if (page.Send({{"kind", "next"}})) return 0;
    const std::string frame = page.ReadBinary("KBVF");
    return frame.size() >= kFrameHeaderBytes ? U32(frame, kFrameNumberAt) : 0;
}

TEST(ViewServer, PagesThatConnectWhileAnotherChangesSettingsGetNothingBeforeTheirHandshake) {
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("broadcast"));
    Page mover;
    ASSERT_TRUE(OpenAndGreet(view, &mover));
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    // Each change broadcasts its values and its code to every page.
    std::thread moving([&] {
        for (int id = 1; !done; ++id) {
            if (mover.Send(
                    {{"kind", "set"}, {"id", id}, {"name", "gain"}, {"value", 1.0 + id % 8}}))
                return;
            if (mover.ReadAnswer().is_null()) return;
            ++changes;
        }
    });
    constexpr int kPages = 10;  // with the mover, below kMaxClients even while pages close
    constexpr int kRounds = 40;
    std::atomic<int> greeted{0};
    std::vector<std::string> faults(kPages);
    std::vector<std::thread> pages;
    for (int p = 0; p < kPages; ++p)
        pages.emplace_back([&, p] {
            for (int round = 0; round < kRounds && view.Running(); ++round) {
                Page page;
                const ::testing::AssertionResult greet = OpenAndGreet(view, &page);
                if (!greet) {
                    faults[p] = greet.message();
                    return;
                }
                ++greeted;
                page.Close();
            }
        });
    for (std::thread& page : pages) page.join();
    done = true;
    moving.join();
    for (const std::string& fault : faults) EXPECT_EQ(fault, "");
    EXPECT_EQ(greeted, kPages * kRounds);
    EXPECT_GT(changes, 0);
    ASSERT_TRUE(view.Running()) << view.Output();
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

TEST(ViewServer, APageIsServedWhileConnectionsWithoutTheTokenAreHeld) {
    RaiseOwnFileLimit();
    ViewProcess view;
    // Fewer descriptors than the flood holds: the server must not run out of them for it.
    ASSERT_NO_FATAL_FAILURE(view.Start("flood", 128));
    Flood flood(view, 300);
    ASSERT_EQ(flood.Size(), 300u);
    // Less than the time a head may take, so that the page is not served by the flood's end.
    const HttpAnswer answer = Exchange(view, PageRequest(view), std::chrono::seconds(4));
    EXPECT_EQ(answer.status, 200) << answer.error.message();
    Page page;
    EXPECT_TRUE(OpenAndGreet(view, &page));
    ASSERT_TRUE(view.Running()) << view.Output();
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

TEST(ViewServer, OutOfDescriptorsTheServerRestsBeforeAcceptingAgain) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks of a pointer open a pipe: without descriptors they fail.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("descriptors"));
    rlimit original{};
    ASSERT_EQ(prlimit(view.Pid(), RLIMIT_NOFILE, nullptr, &original), 0);
    // Room for two more connections; the flood's others wait in the listen queue.
    rlimit tight = original;
    tight.rlim_cur = OpenDescriptors(view.Pid()) + 2;
    ASSERT_EQ(prlimit(view.Pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
    Flood flood(view, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The server serves on kbacq's main thread: its processor time while accept fails.
    const long before = ThreadTicks(view.Pid(), view.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = ThreadTicks(view.Pid(), view.Pid()) - before;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_GE(before, 0);
    EXPECT_LT(static_cast<double>(used) / sysconf(_SC_CLK_TCK), wall / 4)
        << "the server spins while it has no descriptor";
    ASSERT_EQ(prlimit(view.Pid(), RLIMIT_NOFILE, &original, nullptr), 0);
    EXPECT_EQ(Exchange(view, PageRequest(view)).status, 200);
    ASSERT_TRUE(view.Running()) << view.Output();
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

TEST(ViewServer, SilentPagesGiveTheirPlaceBackWithinSeconds) {
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("silent"));
    // As many pages as the server takes; then none of them reads or answers a ping, as when
    // their links dropped.
    std::vector<std::unique_ptr<Page>> silent;
    for (size_t i = 0; i < kMaxClients; ++i) {
        silent.push_back(std::make_unique<Page>());
        ASSERT_TRUE(OpenAndGreet(view, silent.back().get()));
    }
    Page refused;
    EXPECT_TRUE(refused.Open(view)) << "a page past the cap is let in";
    const auto start = Clock::now();
    bool opened = false;
    while (!opened && Clock::now() - start < kDeadline) {
        Page page;
        opened = OpenAndGreet(view, &page);
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(opened) << "no new page within "
                        << std::chrono::duration_cast<std::chrono::seconds>(kDeadline).count()
                        << " s while silent pages hold every place";
    ASSERT_TRUE(view.Running()) << view.Output();
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

struct RequestCase {
    const char* label;
    const char* head;  // "HOST" becomes the server's host and port, "TOKEN" its token
    int status;
};

const RequestCase kRequestCases[] = {
    {"Proper", "GET /?token=TOKEN HTTP/1.1\r\nHost: HOST\r\n\r\n", 200},
    // Browsers ask for the icon without the token; the Host is checked as for any request.
    {"Icon", "GET /favicon.ico HTTP/1.1\r\nHost: HOST\r\n\r\n", 200},
    {"IconForAnotherHost", "GET /favicon.ico HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403},
    {"IconPosted", "POST /favicon.ico HTTP/1.1\r\nHost: HOST\r\nContent-Length: 0\r\n\r\n", 403},
    // The second Host may name another server: which one a proxy believes is not known.
    {"TwoHosts", "GET /?token=TOKEN HTTP/1.1\r\nHost: HOST\r\nHost: attacker.example\r\n\r\n", 400},
    {"TwoHostsBothOurs", "GET /?token=TOKEN HTTP/1.1\r\nHost: HOST\r\nHost: HOST\r\n\r\n", 400},
    {"NotHttp", "HELLO THERE\r\n\r\n", 400},
    {"BadVersion", "GET /?token=TOKEN HTTP/9\r\nHost: HOST\r\n\r\n", 400},
    {"BadHeaderLine", "GET /?token=TOKEN HTTP/1.1\r\nHost HOST\r\n\r\n", 400},
    {"BadChunkedBody",
     "GET /?token=TOKEN HTTP/1.1\r\nHost: HOST\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    // Frame requests pass the same checks as every request, then must name an open page.
    {"FrameWithoutToken", "GET /frame?page=1 HTTP/1.1\r\nHost: HOST\r\n\r\n", 403},
    {"FrameForAnotherHost",
     "GET /frame?token=TOKEN&page=1 HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403},
    {"FrameFromAnotherOrigin",
     "GET /frame?token=TOKEN&page=1 HTTP/1.1\r\nHost: HOST\r\nOrigin: http://attacker.example\r\n\r\n",
     403},
    {"FrameOfNoPage", "GET /frame?token=TOKEN&page=1 HTTP/1.1\r\nHost: HOST\r\n\r\n", 404},
    {"FrameNamingNoPage", "GET /frame?token=TOKEN HTTP/1.1\r\nHost: HOST\r\n\r\n", 404},
    {"FramePageTwice", "GET /frame?token=TOKEN&page=1&page=1 HTTP/1.1\r\nHost: HOST\r\n\r\n", 404},
    {"FramePosted",
     "POST /frame?token=TOKEN&page=1 HTTP/1.1\r\nHost: HOST\r\nContent-Length: 0\r\n\r\n", 405},
};

std::string Filled(std::string text, const ViewProcess& view) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"HOST", view.Host()}, {"TOKEN", view.Token()}})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    return text;
}

TEST(ViewServer, RequestsAgainstHttpsRulesAreAnsweredBeforeTheConnectionCloses) {
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("requests"));
    for (const RequestCase& c : kRequestCases) {
        const HttpAnswer answer = Exchange(view, Filled(c.head, view));
        EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.error.message();
    }
    // A head past the bound is answered too, though the rest of it is never read.
    const std::string longHead =
        Filled("GET /?token=TOKEN HTTP/1.1\r\nHost: HOST\r\nX-Long: ", view) +
        std::string(64 * 1024, 'a') + "\r\n\r\n";
    EXPECT_EQ(Exchange(view, longHead).status, 431);
    EXPECT_EQ(Exchange(view, Filled("GET /favicon.ico HTTP/1.1\r\nHost: HOST\r\n\r\n", view))
                  .body.compare(0, 8, "\x89PNG\r\n\x1a\n"),
              0);
    ASSERT_TRUE(view.Running()) << view.Output();
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

// A page's frames over HTTP: each request is answered by a frame that page was not yet sent, in
// the binary message's layout; two requests of a page wait at a time, a long poll ends in "no
// content", and a page whose socket has closed has no frames.
TEST(ViewServer, FrameRequestsAreBoundToTheirPagesSocket) {
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("frames"));
    Page page;
    ASSERT_FALSE(page.Open(view));
    const Json hello = page.ReadKind("hello");
    ASSERT_TRUE(hello.contains("page")) << hello.dump();
    const uint64_t number = hello["page"].get<uint64_t>();
    const std::string request = Filled(
        "GET /frame?token=TOKEN&page=" + std::to_string(number) + " HTTP/1.1\r\nHost: HOST\r\n\r\n",
        view);
    const HttpAnswer first = Exchange(view, request);
    ASSERT_EQ(first.status, 200) << first.error.message();
    ASSERT_GE(first.body.size(), kFrameHeaderBytes);
    EXPECT_EQ(first.body.compare(0, 4, "KBVF"), 0);
    const uint32_t channels = U32(first.body, kFrameChannelsAt);
    const uint32_t rows = U32(first.body, kFrameStripRowsAt);
    ASSERT_GT(rows, 0u);
    size_t planes =
        kFrameHeaderBytes + 4 * channels * ((U32(first.body, kFrameHeightAt) + rows - 1) / rows);
    for (uint32_t c = 0; c < channels; ++c) planes += U32(first.body, kFramePlaneBytesAt + 4 * c);
    EXPECT_EQ(first.body.size(), planes) << "the header's sizes add up to the body";
    const HttpAnswer second = Exchange(view, request);
    ASSERT_EQ(second.status, 200) << second.error.message();
    EXPECT_GT(U32(second.body, kFrameNumberAt), U32(first.body, kFrameNumberAt))
        << "a frame request brings a frame the page was not sent";

    // A page's workers: the next frame's header alone, then runs of its strips by number.
    const std::string base = "GET /frame?token=TOKEN&page=" + std::to_string(number);
    const auto ask = [&](const std::string& query) {
        return Exchange(view, Filled(base + query + " HTTP/1.1\r\nHost: HOST\r\n\r\n", view));
    };
    const HttpAnswer head = ask("&head=1");
    ASSERT_EQ(head.status, 200) << head.error.message();
    ASSERT_EQ(head.body.size(), kFrameHeaderBytes) << "the header alone";
    EXPECT_EQ(U32(head.body, kFrameStripCountAt), 0u);
    const uint32_t frame = U32(head.body, kFrameNumberAt);
    EXPECT_GT(frame, U32(second.body, kFrameNumberAt));
    const uint32_t strips = (U32(head.body, kFrameHeightAt) + rows - 1) / rows;
    ASSERT_GE(strips, 2u);
    const std::string part = "&frame=" + std::to_string(frame) + "&first=1&count=";
    const HttpAnswer strip = ask(part + std::to_string(strips - 1));
    ASSERT_EQ(strip.status, 200) << strip.error.message();
    EXPECT_EQ(U32(strip.body, kFrameNumberAt), frame);
    EXPECT_EQ(U32(strip.body, kFrameFirstStripAt), 1u);
    EXPECT_EQ(U32(strip.body, kFrameStripCountAt), strips - 1);
    std::vector<std::vector<uint8_t>> decoded;
    ASSERT_TRUE(kbacq::view::DecodeWireFrame(reinterpret_cast<const uint8_t*>(strip.body.data()),
                                             strip.body.size(), &decoded))
        << "the strips are a message of their own";
    const size_t rowBytes =
        size_t{U32(head.body, kFrameWidthAt)} * U32(head.body, kFrameSampleBytesAt);
    EXPECT_EQ(decoded.at(0).size(), (U32(head.body, kFrameHeightAt) - rows) * rowBytes);
    EXPECT_EQ(ask(part + std::to_string(strips)).status, 416) << "strips past the frame's";
    EXPECT_EQ(ask(part).status, 416) << "no count";
    EXPECT_EQ(ask("&frame=" + std::to_string(frame + 1000) + "&first=0&count=1").status, 404)
        << "a frame the page was not sent";

    // With the camera paused no frame comes: two requests wait, a third is refused, and the
    // two are answered when their polls end.
    ASSERT_FALSE(page.Send({{"kind", "action"}, {"id", 1}, {"name", "camera_pause"}}));
    const Json paused = page.ReadAnswer();
    ASSERT_EQ(paused.value("kind", ""), "result") << paused.dump();
    // A frame grabbed before the pause may still answer a request or two; then a poll ends.
    int status = 200;
    for (int i = 0; i < 4 && status == 200; ++i) status = Exchange(view, request).status;
    ASSERT_EQ(status, 204) << "frames come while the camera is paused";
    HttpAnswer waited[kMaxFrameRequests];
    std::vector<std::thread> waiters;
    for (HttpAnswer& answer : waited)
        waiters.emplace_back([&view, &request, &answer] { answer = Exchange(view, request); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Exchange(view, request).status, 429) << "a request past the page's bound";
    for (std::thread& waiter : waiters) waiter.join();
    for (const HttpAnswer& answer : waited) EXPECT_EQ(answer.status, 204) << answer.error.message();

    ASSERT_FALSE(page.Close());
    EXPECT_TRUE(WaitFor([&] { return Exchange(view, request).status == 404; }))
        << "a closed page's frames are still served";
    ASSERT_TRUE(view.Running()) << view.Output();
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

TEST(ViewServer, SnapshotsAreMadeInMemoryWithNoDirectory) {
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("snapshot"));
    Page page;
    ASSERT_TRUE(OpenAndGreet(view, &page));
    ASSERT_FALSE(page.Send({{"kind", "next"}}));
    const std::string frame = page.ReadBinary("KBVF");
    ASSERT_GE(frame.size(), kFrameHeaderBytes);
    const uint32_t number = U32(frame, kFrameNumberAt);
    ASSERT_FALSE(page.Send({{"kind", "snapshot"}, {"id", 7}, {"frame", number}}));
    const std::string snapshot = page.ReadBinary("KBVS");
    ASSERT_GE(snapshot.size(), kSnapshotHeaderBytes);
    EXPECT_EQ(U32(snapshot, 4), 7u);
    EXPECT_EQ(U32(snapshot, 8), number);
    const size_t png = kSnapshotHeaderBytes + U32(snapshot, 12);
    ASSERT_GE(snapshot.size(), png + 24);
    EXPECT_EQ(snapshot.compare(png, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(snapshot.compare(png + 12, 4, "IHDR"), 0);
    EXPECT_EQ(BigU32(snapshot, png + 16), U32(frame, kFrameWidthAt));
    EXPECT_EQ(BigU32(snapshot, png + 20), U32(frame, kFrameHeightAt));
    EXPECT_TRUE(std::filesystem::is_empty(view.TemporaryDirectory()))
        << "kbacq view made something in the temporary directory";
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

// Gray deeper than 8 bits comes as 16-bit images of the camera's own samples: the page is told
// their depth, and the snapshot carries it in sBIT as grab's files do.
TEST(ViewServer, SixteenBitSnapshotsCarryTheCamerasOwnDepth) {
    ViewProcess view;
    ASSERT_NO_FATAL_FAILURE(view.Start("snapshot16", 0, {"--bits", "16"}));
    Page page;
    ASSERT_FALSE(page.Open(view));
    std::string message;
    bool binary = false;
    ASSERT_FALSE(page.Read(&message, &binary));
    const Json hello = Json::parse(message, nullptr, false);
    ASSERT_TRUE(hello.is_object()) << message;
    EXPECT_EQ(hello.value("bits", 0), 16);
    // The default camera's deepest gray.
    EXPECT_EQ(hello.value("sampleBits", 0), 12) << message;
    ASSERT_FALSE(page.Send({{"kind", "next"}}));
    const std::string frame = page.ReadBinary("KBVF");
    ASSERT_GE(frame.size(), kFrameHeaderBytes);
    ASSERT_FALSE(
        page.Send({{"kind", "snapshot"}, {"id", 1}, {"frame", U32(frame, kFrameNumberAt)}}));
    const std::string snapshot = page.ReadBinary("KBVS");
    ASSERT_GE(snapshot.size(), kSnapshotHeaderBytes);
    const std::string png = snapshot.substr(kSnapshotHeaderBytes + U32(snapshot, 12));
    // IHDR: 8 signature, 8 length and name, 13 data, 4 CRC; then the next chunk.
    ASSERT_GE(png.size(), 33u + 9u);
    EXPECT_EQ(static_cast<uint8_t>(png[24]), 16) << "bit depth";
    EXPECT_EQ(BigU32(png, 33), 1u) << "one sBIT byte for gray";
    EXPECT_EQ(png.compare(37, 4, "sBIT"), 0);
    EXPECT_EQ(static_cast<uint8_t>(png[41]), 12);
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

// What the kernel may hold of a page's messages beyond the server: the server's send buffer,
// which grows up to the system's bound, and the page's receive buffer (twice what was asked).
size_t KernelHolds(int receiveBuffer) {
    std::istringstream bounds(ReadText("/proc/sys/net/ipv4/tcp_wmem"));
    size_t least = 0, initial = 0, most = 0;
    bounds >> least >> initial >> most;
    return most + 2 * static_cast<size_t>(receiveBuffer);
}

TEST(ViewServer, APageThatReadsNothingHoldsBoundedSnapshotsAndTheOthersGoOn) {
    ViewProcess view;
    // Colour frames: the larger snapshots of the default camera.
    ASSERT_NO_FATAL_FAILURE(view.Start("unread", 0, {"--color-space", "BGR24"}));
    constexpr int kReceiveBuffer = 16 * 1024;
    Page greedy, other;
    ASSERT_TRUE(greedy.Open(view, kReceiveBuffer) == beast::error_code());
    ASSERT_TRUE(OpenAndGreet(view, &other));
    const uint32_t number = NextFrame(greedy);
    ASSERT_GT(number, 0u);
    // Far more than the kernel holds: the rest waits in the server, or is refused.
    // The server may end the greedy page once its answers pass their bound; its sends fail then.
    constexpr int kAsked = 400;
    bool ended = false;
    for (int id = 1; id <= kAsked && !ended; ++id) {
        ended =
            static_cast<bool>(greedy.Send({{"kind", "snapshot"}, {"id", id}, {"frame", number}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    // The other page is answered at once, its own snapshot included.
    ASSERT_FALSE(other.Send({{"kind", "set"}, {"id", 1}, {"name", "gain"}, {"value", 2.0}}));
    EXPECT_EQ(other.ReadAnswer().value("kind", ""), "result");
    const uint32_t shown = NextFrame(other);
    ASSERT_FALSE(other.Send({{"kind", "snapshot"}, {"id", 2}, {"frame", shown}}));
    EXPECT_EQ(U32(other.ReadBinary("KBVS"), 4), 2u);
    // The greedy page was told "busy", or let go; the snapshots it was sent are what the
    // kernel held and at most the few the server keeps for a page.
    int snapshots = 0, busy = 0;
    size_t bytes = 0, largest = 0;
    std::string message;
    bool binary = false;
    while (snapshots + busy < kAsked &&
           !greedy.Read(&message, &binary, std::chrono::milliseconds(2000))) {
        if (binary && message.compare(0, 4, "KBVS") == 0) {
            ++snapshots;
            bytes += message.size();
            largest = std::max(largest, message.size());
        }
        if (!binary && message.find("busy") != std::string::npos) ++busy;
    }
    EXPECT_TRUE(busy > 0 || ended) << "the greedy page was neither told busy nor let go";
    EXPECT_LE(bytes, KernelHolds(kReceiveBuffer) + (kMaxPendingSnapshots + 1) * largest)
        << snapshots << " snapshots of " << largest << " bytes at most came";
    ASSERT_TRUE(view.Running()) << view.Output();
    EXPECT_EQ(view.Stop(), kExitInterrupted) << view.Output();
}

}  // namespace
}  // namespace kbacq_view_test
