// Current directory, message box on standard error, sleep, monotonic clock and active window on
// POSIX.
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Platform.h"

namespace platform {
namespace {

constexpr const char* kOutputCharset = "UTF-8";
// Bounds one piece of output, not the text: a longer result leaves in several pieces, so an `emit`
// must accept being called many times.
constexpr size_t kConversionChunk = 256;
// Written for a byte that is no character of its code page.
constexpr char kReplacementCharacter = '?';
constexpr const char* kCaptionSeparator = ": ";
constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
constexpr uint64_t kNanosecondsPerMicrosecond = 1000;

struct CodePageCharset {
    CodePage codePage;
    const char* charset;
};

// A code page without an entry here gets a null charset from CharsetOf, and Convert then passes
// its bytes through unchanged; kCodePageDisplay and kCodePageAscii rely on that.
constexpr CodePageCharset kCodePageCharsets[] = {
    {kCodePageGb2312, "GB2312"},
    {kCodePageBig5, "BIG5"},
};

const char* CharsetOf(CodePage codePage) {
    for (const CodePageCharset& entry : kCodePageCharsets) {
        if (entry.codePage == codePage) return entry.charset;
    }
    return nullptr;
}

// Converts `text` to UTF-8 a chunk at a time, so that any length fits, handing each piece to
// `emit`; a byte that is no character of the code page comes out as '?'. Without a converter
// the text passes as it is.
template <typename Emit>
void Convert(const char* text, const char* charset, Emit emit) {
    size_t length = std::strlen(text);
    // A null charset yields the same value as a failed iconv_open, so both cases take the one
    // pass-through branch below.
    iconv_t converter = charset != nullptr ? iconv_open(kOutputCharset, charset) : iconv_t(-1);
    if (converter == iconv_t(-1)) {
        emit(text, length);
        return;
    }
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char chunk[kConversionChunk];
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        // iconv moves `in` and `out` past what it converted even when it then stops with an error,
        // so the chunk is emitted before the error is judged. errno is saved first because `emit`
        // may write to a stream and change it.
        size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        int error = errno;
        emit(chunk, static_cast<size_t>(out - chunk));
        if (result != size_t(-1)) continue;
        if (error == E2BIG) {
            // A chunk holds any single character, so a full chunk always made progress.
            if (out == chunk) break;
            continue;
        }
        // The input stopped at an invalid or incomplete sequence. Skipping a single byte lets the
        // next one be tried afresh: 'A', 0xFF, 'B' in GB2312 gives "A?B".
        emit(&kReplacementCharacter, 1);
        ++in;
        --inLeft;
    }
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    iconv(converter, nullptr, nullptr, &out, &outLeft);
    emit(chunk, static_cast<size_t>(out - chunk));
    iconv_close(converter);
}

void WriteConverted(const char* text, const char* charset) {
    Convert(text, charset,
            [](const char* piece, size_t size) { std::fwrite(piece, 1, size, stderr); });
}

}  // namespace

bool GetCurrentDirectoryText(char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return false;
    if (getcwd(buffer, bufferSize) != nullptr) return true;
    // getcwd reports a buffer that is too small as ERANGE, which is translated so that callers can
    // compare with kPathTooLongError on either platform.
    SetLastErrorNumber(errno == ERANGE ? kPathTooLongError : static_cast<uint32_t>(errno));
    buffer[0] = '\0';
    return false;
}

const uint32_t kBadSdkPathError = EINVAL;

void ErrorNumberText(uint32_t number, char* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    std::snprintf(buffer, bufferSize, "%s", std::strerror(static_cast<int>(number)));
}

void TextForDisplay(const char* text, CodePage codePage, char* buffer, size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    size_t used = 0;
    if (text != nullptr) {
        Convert(text, CharsetOf(codePage), [&](const char* piece, size_t size) {
            // `used` never passes bufferSize - 1, so this cannot wrap and the zero always has a
            // place. With bufferSize 8 and 5 bytes used, room is 2; once it is 0, later pieces add
            // nothing.
            size_t room = bufferSize - 1 - used;
            if (size > room) size = room;
            std::memcpy(buffer + used, piece, size);
            used += size;
        });
    }
    buffer[used] = '\0';
}

void ShowMessageBox(const char* text, const char* caption, CodePage codePage) {
    const char* charset = CharsetOf(codePage);
    // The lock spans all the writes of one message, so output from other threads cannot split the
    // line. It is recursive, so the stdio calls inside can take it again.
    flockfile(stderr);
    if (caption != nullptr && caption[0] != '\0') {
        WriteConverted(caption, charset);
        std::fputs(kCaptionSeparator, stderr);
    }
    if (text != nullptr) WriteConverted(text, charset);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    funlockfile(stderr);
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(milliseconds / kMillisecondsPerSecond);
    // tv_nsec must stay below one second, hence the split: 2500 ms becomes 2 s and 500000000 ns.
    remaining.tv_nsec =
        static_cast<long>(milliseconds % kMillisecondsPerSecond) * kNanosecondsPerMillisecond;
    // When a signal interrupts the sleep, nanosleep stores the time left in `remaining`, so the
    // next round sleeps only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying so that the product is computed in 64 bits; 3 s and 4500 ns give
    // 3000004.
    return static_cast<uint64_t>(now.tv_sec) * kMicrosecondsPerSecond +
           static_cast<uint64_t>(now.tv_nsec) / kNanosecondsPerMicrosecond;
}

void* ActiveWindow() { return nullptr; }

}  // namespace platform
