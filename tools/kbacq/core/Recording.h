// The files of a recording that `kbacq record` writes and the simulator replays as a camera:
// frame files, the index (one line a frame) and the camera's settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kbacq {

constexpr const char* kRecordingIndexName = "index.txt";
constexpr const char* kRecordingSettingsName = "settings.json";
// The index's first line; a reader refuses any other.
constexpr const char* kRecordingIndexHeader = "kbacq-recording 1";

// What the index says of one frame written.
struct RecordedFrame {
    int64_t number = 0;       // the grab's number in the recording, from 1
    int64_t monotonicUs = 0;  // when it was grabbed, from the recording's start (steady clock)
    std::string utc;          // the same moment on the calendar, "2025-01-31T12:00:00.123456Z"
    int32_t width = 0;
    int32_t height = 0;
    int channels = 1;           // 1 gray, 3 rgb
    int sampleBytes = 1;        // 1, or 2 for 16-bit samples
    int significantBits = 8;    // of the samples: 8, or the camera's depth of 16-bit samples
    std::string file;           // a plain name in the recording's folder
    int64_t droppedBefore = 0;  // frames dropped since the one before (the ring was full)
};

// "PREFIX_000012.png", or ".raw" for an uncompressed file.
std::string RecordedFileName(const std::string& prefix, uint32_t number, bool raw);
// The length of a frame's uncompressed file: rows top to bottom, RGB interleaved, 16-bit
// samples little-endian.
size_t RawFileBytes(const RecordedFrame& frame);
// ISO 8601 in UTC with microseconds.
std::string UtcText(std::chrono::system_clock::time_point when);
// The whole index: its header, a comment naming the columns, then one line a frame, and a
// comment with the frames dropped after the last one, if any.
std::string RecordingIndexText(const std::vector<RecordedFrame>& frames, int64_t droppedAfter);

}  // namespace kbacq
