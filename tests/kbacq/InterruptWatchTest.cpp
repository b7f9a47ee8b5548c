// The interrupt watch in this process: each watched signal reaches the callback with its cause
// and ends nothing; when the watch ends each signal has its earlier action back, flags and all;
// a signal that was ignored stays ignored; and the handler keeps errno even when its wake-up
// write fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Interrupt.h"

namespace {

using kbacq::InterruptCause;
using std::chrono::milliseconds;

// Far beyond what the watch's thread takes; only a lost signal exceeds it.
constexpr milliseconds kCallbackBound{5000};

std::atomic<int> gEarlierHandlerCalls{0};
extern "C" void EarlierHandler(int, siginfo_t*, void*) { gEarlierHandlerCalls.fetch_add(1); }

// Counts the callback's calls; a test may hold the callback until it lets go.
class Calls {
public:
    void OnInterrupt() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }
    bool AwaitCount(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kCallbackBound, [&] { return count_ >= count; });
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void LetGo() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool holding_ = false;
};

// Sets `number`'s action for the test and puts the one before back at its end.
class SignalAction {
public:
    SignalAction(int number, const struct sigaction& action) : number_(number) {
        sigaction(number_, &action, &saved_);
    }
    ~SignalAction() { sigaction(number_, &saved_, nullptr); }

private:
    int number_;
    struct sigaction saved_ {};
};

struct sigaction EarlierAction() {
    struct sigaction action {};
    action.sa_sigaction = EarlierHandler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGUSR2);
    return action;
}

struct ActionView {
    bool siginfo;
    void* handler;
    int flags;
    bool masksUsr2;
};

ActionView Current(int number) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    const bool siginfo = (now.sa_flags & SA_SIGINFO) != 0;
    return {siginfo,
            siginfo ? reinterpret_cast<void*>(now.sa_sigaction)
                    : reinterpret_cast<void*>(now.sa_handler),
            now.sa_flags & (SA_SIGINFO | SA_NODEFER | SA_RESTART),
            sigismember(&now.sa_mask, SIGUSR2) == 1};
}

struct SignalCase {
    const char* label;
    int number;
    InterruptCause cause;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.label; }

const SignalCase kSignalCases[] = {
    {"CtrlC", SIGINT, InterruptCause::kCtrlC},
    {"Terminate", SIGTERM, InterruptCause::kTerminate},
    {"HangUp", SIGHUP, InterruptCause::kHangUp},
};

class InterruptWatchTest : public testing::TestWithParam<SignalCase> {};

TEST_P(InterruptWatchTest, CallsBackWithTheCauseThenGivesTheEarlierActionBack) {
    const SignalCase& c = GetParam();
    SignalAction earlier(c.number, EarlierAction());
    gEarlierHandlerCalls = 0;
    Calls calls;
    {
        kbacq::InterruptWatch watch([&] { calls.OnInterrupt(); });
        EXPECT_EQ(watch.First(), InterruptCause::kNone);
        raise(c.number);
        ASSERT_TRUE(calls.AwaitCount(1));
        EXPECT_EQ(watch.First(), c.cause);
        EXPECT_EQ(gEarlierHandlerCalls, 0);
    }
    const ActionView after = Current(c.number);
    EXPECT_TRUE(after.siginfo);
    EXPECT_EQ(after.handler, reinterpret_cast<void*>(EarlierHandler));
    EXPECT_EQ(after.flags, SA_SIGINFO | SA_NODEFER);
    EXPECT_TRUE(after.masksUsr2);
    raise(c.number);
    EXPECT_EQ(gEarlierHandlerCalls, 1);
}

// A program started with the signal ignored keeps it ignored: the watch neither catches it nor
// leaves it caught. A watched signal raised after it must be the first cause the watch sees.
TEST_P(InterruptWatchTest, IgnoredSignalStaysIgnored) {
    const SignalCase& c = GetParam();
    const SignalCase& probe = c.number == SIGINT ? kSignalCases[1] : kSignalCases[0];
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    SignalAction ignored(c.number, ignore);
    SignalAction probeEarlier(probe.number, EarlierAction());
    Calls calls;
    {
        kbacq::InterruptWatch watch([&] { calls.OnInterrupt(); });
        EXPECT_EQ(Current(c.number).handler, reinterpret_cast<void*>(SIG_IGN));
        raise(c.number);
        raise(probe.number);
        ASSERT_TRUE(calls.AwaitCount(1));
        EXPECT_EQ(watch.First(), probe.cause);
    }
    EXPECT_EQ(Current(c.number).handler, reinterpret_cast<void*>(SIG_IGN));
}

INSTANTIATE_TEST_SUITE_P(InterruptWatch, InterruptWatchTest, testing::ValuesIn(kSignalCases),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return info.param.label;
                         });

// While the callback is held, signals pile up until the watch's pipe is full and the handler's
// write fails; the interrupted code must find errno as it left it, every time.
TEST(InterruptWatchErrno, FailedWakeUpWriteKeepsErrno) {
    // Well past the largest pipe Linux makes by default (64 KiB).
    constexpr int kSignals = 1 << 17;
    constexpr int kMarker = EDOM;
    SignalAction earlier(SIGINT, EarlierAction());
    Calls calls;
    calls.Hold();
    int changed = 0;
    {
        kbacq::InterruptWatch watch([&] { calls.OnInterrupt(); });
        raise(SIGINT);
        ASSERT_TRUE(calls.AwaitCount(1));
        for (int i = 0; i < kSignals; ++i) {
            errno = kMarker;
            raise(SIGINT);
            if (errno != kMarker) ++changed;
        }
        calls.LetGo();
    }
    EXPECT_EQ(changed, 0);
}

}  // namespace
