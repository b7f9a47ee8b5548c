// The index and file names of a recording.
#include "core/Recording.h"

#include <cinttypes>
#include <cstdio>

#include "core/Files.h"

namespace kbacq {

// Turns the list of frames written into the text of the index, and gives the file names, byte
// counts and calendar times that go with it. Each result is computed from the arguments: nothing
// here touches the disk or keeps state between calls. With `raw` set, the last three characters of
// the frame's name are replaced, so FrameFileName has to end its names in a three-letter
// extension.
std::string RecordedFileName(const std::string& prefix, uint32_t number, bool raw) {
    std::string name = FrameFileName(prefix, number);
    if (raw) name.replace(name.size() - 3, 3, "raw");
    return name;
}

size_t RawFileBytes(const RecordedFrame& frame) {
    // Each factor is widened before the multiplication, so that the product is not formed in 32
    // bits: 40000 x 30000 x 3 x 2 is 7200000000.
    return static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) *
           static_cast<size_t>(frame.channels) * static_cast<size_t>(frame.sampleBytes);
}

std::string UtcText(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = floor<microseconds>(when);
    // floor rounds towards the past even before 1970, so `micros - day` is never negative and
    // stays below one day.
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{micros - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count()));
    return text;
}

std::string RecordingIndexText(const std::vector<RecordedFrame>& frames, int64_t droppedAfter) {
    std::string text = std::string(kRecordingIndexHeader) + "\n";
    text += "# frame monotonic_us utc width height color bits file dropped_before\n";
    for (const RecordedFrame& frame : frames) {
        char line[512];
        std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %s %d %d %s %d %s %" PRId64 "\n",
                      frame.number, frame.monotonicUs, frame.utc.c_str(), frame.width, frame.height,
                      frame.channels == 3 ? "rgb" : "gray", frame.significantBits,
                      frame.file.c_str(), frame.droppedBefore);
        text += line;
    }
    // Drops before a written frame stand in that frame's line; those after the last one have no
    // line to stand in.
    if (droppedAfter > 0)
        text += "# dropped after the last frame: " + std::to_string(droppedAfter) + "\n";
    return text;
}

}  // namespace kbacq
