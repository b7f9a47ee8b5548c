// Large frames in horizontal bands of rows on a few threads: the camera's own small pool, whose
// threads wait for bands between frames (starting three threads costs about 1.5 ms under Wine,
// and a frame hands out bands up to four times). Rows are independent in the chart model and the
// image processor, so a frame cut into bands is the same frame, byte for byte.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace camsim {

constexpr int kMaxBands = 4;
// A band of fewer pixels than this would not pay for its hand-over, so smaller frames (1280 x
// 1024 and below) stay on one thread, and a frame takes a band for each of these it holds.
constexpr int64_t kPixelsPerBand = 1'500'000;

// How many bands a frame of `pixels` is cut into: 1 for small frames, at most kMaxBands and
// at most the processor's threads.
inline int BandCount(int64_t pixels) {
    static const int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return static_cast<int>(
        std::clamp<int64_t>(pixels / kPixelsPerBand, 1, std::min(kMaxBands, threads)));
}

// Rows [first, end) of band `band` of `bands` bands over `rows` rows.
inline void BandRows(int band, int bands, int rows, int& first, int& end) {
    first = static_cast<int>(static_cast<int64_t>(rows) * band / bands);
    end = static_cast<int>(static_cast<int64_t>(rows) * (band + 1) / bands);
}

// Threads that run the bands of whoever asks, the caller taking bands of its own job too. The
// threads start at the first job and stay until Close, which joins them; jobs asked for while
// it is closed run on the caller alone. A camera closes its pool when it closes. Band bodies
// must not use thread_local objects: their teardown at a pool thread's end has faulted on
// Windows. The threads start only after the camera thread has, so the library is already kept
// loaded (KeepLibraryLoaded) when they run.
class BandPool {
public:
    BandPool() = default;
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;
    ~BandPool() { Close(); }

    // Runs body(band) for every band in [0, bands) and returns when all have run, rethrowing
    // the first exception a band threw.
    void Run(int bands, const std::function<void(int)>& body) {
        if (bands <= 1) {
            for (int band = 0; band < bands; ++band) body(band);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        StartLocked();
        if (threads_.empty()) {
            lock.unlock();
            for (int band = 0; band < bands; ++band) body(band);
            return;
        }
        Job job;
        job.body = &body;
        job.bands = bands;
        jobs_.push_back(&job);
        work_.notify_all();
        while (job.next < job.bands) RunBand(job, lock);
        finished_.wait(lock, [&] { return job.done == job.bands; });
        if (job.error) std::rethrow_exception(job.error);
    }

    // Ends the threads once the jobs in hand have run, and joins them.
    void Close() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            stopping_ = true;
            threads.swap(threads_);
            work_.notify_all();
        }
        for (std::thread& t : threads) t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }

    // Lets the next job start the threads again.
    void Reopen() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = false;
    }

private:
    struct Job {
        const std::function<void(int)>* body = nullptr;
        int bands = 0;
        int next = 0;  // the next band to take
        int done = 0;
        std::exception_ptr error;
    };

    void StartLocked() {
        if (closed_ || stopping_ || !threads_.empty()) return;
        try {
            for (int i = 1; i < kMaxBands; ++i) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Threads enough could not start: the ones that did serve, else the caller alone.
        }
    }

    // Takes the job's next band and runs it without the lock.
    void RunBand(Job& job, std::unique_lock<std::mutex>& lock) {
        const int band = job.next++;
        if (job.next == job.bands) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
        lock.unlock();
        std::exception_ptr error;
        try {
            (*job.body)(band);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !job.error) job.error = error;
        if (++job.done == job.bands) finished_.notify_all();
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            RunBand(*jobs_.front(), lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;      // a job queued, or the threads are to end
    std::condition_variable finished_;  // a job's last band has run
    std::deque<Job*> jobs_;             // jobs with bands not yet taken, oldest first
    std::vector<std::thread> threads_;
    bool closed_ = false;
    bool stopping_ = false;
};

// Runs rows(band, first, end) over the bands of a frame's `height` rows: on the pool when there
// is one and the frame is large, else on the caller in one band.
template <typename Rows>
void InBands(BandPool* pool, int bands, int height, Rows rows) {
    if (pool == nullptr || bands <= 1) {
        rows(0, 0, height);
        return;
    }
    pool->Run(bands, [&](int band) {
        int first = 0, end = 0;
        BandRows(band, bands, height, first, end);
        rows(band, first, end);
    });
}

}  // namespace camsim
