// HALCON's services to an interface: spy, error processing and printing, images, global
// variables, open defaults; with the records, switches and faults that tests read and set.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "StandinInternal.h"

namespace {

// Used both for the initial value of HROInfo and by HStandinReset, so a reset brings back the
// start value.
constexpr int32_t kDefaultCacheLineHint = 64;
// Stored in glVarFaultAccess to make a global variable fault hit reads and writes alike; another
// value limits the fault to the access it equals.
constexpr int32_t kAnyAccess = -1;
// Bounds the memory a long run with the spy on can take; the counters keep counting.
constexpr size_t kMaxRecords = size_t{1} << 16;
// Index of the one global variable whose start value is not zero.
constexpr int32_t kGlobalVarSaved = 64;

// All state that calls leave behind and tests read back, kept in one object behind one mutex. The
// lists hold the entries themselves and stop growing at kMaxRecords, while the counters beside
// them go on, so a counter can exceed the size of its list.
struct Records {
    std::mutex mutex;
    std::deque<std::string> spyCalls;
    std::deque<std::pair<std::string, Herror>> processErrCalls;
    std::deque<std::string> printed;
    // Never cleared: live blocks and the last source keep pointers into it.
    std::set<std::string> interned;
    // Points either to a literal or into the interned set, so it is never null and outlives the
    // caller's own string.
    const char* lastUnit = "";
    int32_t lastLine = 0;
    int64_t spyCount = 0;
    int64_t processErrCount = 0;
    int64_t printedCount = 0;
    int64_t imagesCreated = 0;
    // What HProcessErr returns, whatever error it is given.
    Herror processErrAnswer = H_MSG_OK;
    // While this holds a fault, each HNewImage call with valid arguments returns it; it stays set
    // until changed or reset.
    Herror newImageFault = H_MSG_OK;
    Herror glVarFault = H_MSG_OK;
    int32_t glVarFaultAccess = kAnyAccess;
    std::array<double, H_STANDIN_NUM_GLOBAL_VARS> globals{};
};

// Writes every element, so it serves both a fresh Records and a reset of a used one. On a reset
// the caller must hold the lock.
void SetInitialGlobals(Records& records) {
    records.globals.fill(0.0);
    records.globals[kGlobalVarSaved] = H_STANDIN_GLOBAL_VAR_64_INITIAL;
}

// Never destroyed, like the allocator: interfaces may call in while the process ends.
Records& TheRecords() {
    // The static's initialiser runs once even when several threads arrive together, and the
    // globals are filled before the pointer becomes visible to any of them.
    static Records* records = [] {
        Records* fresh = new Records;
        SetInitialGlobals(*fresh);
        return fresh;
    }();
    return *records;
}

// Lets the recorders take a null text: building a std::string from null is undefined, and so is
// printing null with %s.
const char* TextOrEmpty(const char* text) { return text == nullptr ? "" : text; }

// Under the records' lock.
const char* InternLocked(Records& records, const char* text) {
    // A set never moves its elements, so the returned pointer stays good as more texts arrive, and
    // equal texts share one pointer. If memory runs out the result is an empty text, not an
    // exception, so callers always get a string they can read.
    try {
        return records.interned.emplace(TextOrEmpty(text)).first->c_str();
    } catch (...) {
        return "";
    }
}

// Appends under the records' lock, which the caller holds. Once the list is full the new entry is
// dropped and the oldest stay, so an index handed to a test keeps its meaning. A failed append
// loses the entry but does not let an exception out.
template <typename Entry>
void Keep(std::deque<Entry>& list, Entry entry) {
    if (list.size() >= kMaxRecords) return;
    try {
        list.push_back(std::move(entry));
    } catch (...) {
    }
}

// Both H_MSG_OK and 0 count as no fault, so a test can switch a fault off with either.
bool IsNoFault(Herror status) { return status == H_MSG_OK || status == 0; }

struct PixelKind {
    int32_t kind;
    size_t bytesPerPixel;
};
// The kinds HNewImage accepts. A kind added here also needs a look at the end of HNewImage, which
// stores the pixels of everything but UINT2_IMAGE as bytes.
constexpr PixelKind kPixelKinds[] = {{BYTE_IMAGE, 1}, {UINT2_IMAGE, 2}};

const PixelKind* FindPixelKind(int32_t kind) {
    for (const PixelKind& entry : kPixelKinds)
        if (entry.kind == kind) return &entry;
    return nullptr;
}

// True only if the block lookup knows the pointer and the block was allocated as an image; a list
// block or an unknown pointer gives false.
bool IsLiveImage(const void* owner) {
    HStandinBlock block{};
    return owner != nullptr && HStandinBlockInfo(owner, &block) == 1 &&
           block.kind == H_STANDIN_BLOCK_IMAGE;
}

// ---- Open defaults ---------------------------------------------------------------------

struct FieldWord {
    int32_t code;
    const char* word;
};
// Read in both directions: FillDefaults turns a code into its word, FieldCodeOf a word into its
// code. Codes and words must therefore each stay unique.
constexpr FieldWord kFieldWords[] = {
    {1, "first"}, {2, "second"}, {3, "next"}, {4, "progressive"}, {5, "interlaced"},
};
// Stands for every code without a table entry, for example 0 or 9. It is not in the table itself,
// so FieldCodeOf does not accept it.
constexpr const char* kUnknownFieldWord = "default";

// Selects how FillDefaults reads the member and which parameter type comes out. The kind must
// match the member's real type: int32_t for kInteger and kField, float for kGain, uint8_t for
// kTrigger, a character array for kText.
enum class DefaultKind { kInteger, kField, kText, kGain, kTrigger };

// Describes one default by its place in FGClass, so that sizing and filling can walk the same
// table. Only texts use textSize, as the limit of the search for their end.
struct DefaultEntry {
    const char* name;
    DefaultKind kind;
    size_t offset;
    size_t textSize;
};

#define STANDIN_DEFAULT(name, kind, member) \
    { name, DefaultKind::kind, offsetof(FGClass, member), sizeof(FGClass::member) }

// open_framegrabber's order.
constexpr DefaultEntry kDefaultEntries[] = {
    STANDIN_DEFAULT("horizontal_resolution", kInteger, horizontal_resolution),
    STANDIN_DEFAULT("vertical_resolution", kInteger, vertical_resolution),
    STANDIN_DEFAULT("image_width", kInteger, image_width),
    STANDIN_DEFAULT("image_height", kInteger, image_height),
    STANDIN_DEFAULT("start_row", kInteger, start_row),
    STANDIN_DEFAULT("start_column", kInteger, start_col),
    STANDIN_DEFAULT("field", kField, field),
    STANDIN_DEFAULT("bits_per_channel", kInteger, bits_per_channel),
    STANDIN_DEFAULT("color_space", kText, color_space),
    STANDIN_DEFAULT("gain", kGain, gain),
    STANDIN_DEFAULT("external_trigger", kTrigger, external_trigger),
    STANDIN_DEFAULT("camera_type", kText, camera_type),
    STANDIN_DEFAULT("device", kText, device),
    STANDIN_DEFAULT("port", kInteger, port),
    STANDIN_DEFAULT("line_in", kInteger, line_in),
};
#undef STANDIN_DEFAULT

// Taken from the table, so a new row enlarges the list HFgGetDefaults allocates and reports
// without further edits.
constexpr int32_t kNumDefaults = static_cast<int32_t>(std::size(kDefaultEntries));

// Copies the bytes out instead of casting the address to a T pointer, which avoids alignment and
// aliasing trouble. T must be the member's own type, since sizeof(T) bytes are read at the offset.
template <typename T>
T MemberAt(const FGClass& fgClass, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(&fgClass) + offset, sizeof value);
    return value;
}

// The text need not be terminated: the length stops at the array's size, so callers must use it
// and not treat the result as a C string.
const char* TextAt(const FGClass& fgClass, const DefaultEntry& entry, size_t* length) {
    const char* text = reinterpret_cast<const char*>(&fgClass) + entry.offset;
    *length = strnlen(text, entry.textSize);
    return text;
}

// Bytes for the copies of the class record's texts, each terminated even where the record's
// text fills its array.
size_t DefaultTextBytes(const FGClass& fgClass) {
    // Must count exactly what FillDefaults writes. With the texts "rgb", "" and "cam0" that is 4 +
    // 1 + 5 = 10 bytes; an empty text still needs its terminator.
    size_t bytes = 0;
    for (const DefaultEntry& entry : kDefaultEntries) {
        if (entry.kind != DefaultKind::kText) continue;
        size_t length = 0;
        TextAt(fgClass, entry, &length);
        bytes += length + 1;
    }
    return bytes;
}

// Writes kNumDefaults values in table order and packs the text copies one after another into
// texts, which needs DefaultTextBytes of room. Only kText values point there; field and trigger
// words are literals.
void FillDefaults(const FGClass& fgClass, Hcpar* values, char* texts) {
    for (int32_t i = 0; i < kNumDefaults; ++i) {
        const DefaultEntry& entry = kDefaultEntries[i];
        Hcpar& value = values[i];
        value = Hcpar{};
        switch (entry.kind) {
            case DefaultKind::kInteger:
                value.type = LONG_PAR;
                value.par.l = MemberAt<int32_t>(fgClass, entry.offset);
                break;
            case DefaultKind::kField: {
                const int32_t code = MemberAt<int32_t>(fgClass, entry.offset);
                value.type = STRING_PAR;
                // Set first, so a code that matches no word keeps this fallback.
                value.par.s = kUnknownFieldWord;
                for (const FieldWord& word : kFieldWords)
                    if (word.code == code) value.par.s = word.word;
                break;
            }
            case DefaultKind::kText: {
                size_t length = 0;
                const char* text = TextAt(fgClass, entry, &length);
                std::memcpy(texts, text, length);
                texts[length] = '\0';
                value.type = STRING_PAR;
                value.par.s = texts;
                // Steps past the terminator to the place of the next text. After "rgb" at offset
                // 0, the next copy starts at offset 4.
                texts += length + 1;
                break;
            }
            case DefaultKind::kGain:
                value.type = DOUBLE_PAR;
                // The member is a float and widens to double, so a gain such as 0.1 arrives with
                // float precision.
                value.par.f = MemberAt<float>(fgClass, entry.offset);
                break;
            case DefaultKind::kTrigger:
                value.type = STRING_PAR;
                value.par.s = MemberAt<uint8_t>(fgClass, entry.offset) != 0 ? "true" : "false";
                break;
        }
    }
}

// Converting a double outside the range of int32_t is undefined, so NaN becomes 0 and values
// beyond either end stop at the limit. The rest lose their fraction towards zero: 3.7 gives 3,
// -2.9 gives -2.
int32_t ClampToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Guards each index into the globals array that comes from a caller.
bool IsGlobalVar(int32_t var) { return var >= 0 && var < H_STANDIN_NUM_GLOBAL_VARS; }

}  // namespace

namespace standin {

// Notes a source position without counting a spy or error call. It shares lastUnit and lastLine
// with IOSpyProcCall and HProcessErr, so the latest of the three wins.
void RecordSource(const char* unit, int32_t line) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.lastUnit = InternLocked(records, unit);
    records.lastLine = line;
}

// Takes the lock itself, so code that already holds it must call InternLocked: the mutex is not
// recursive and a second lock would hang.
const char* InternText(const char* text) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return InternLocked(records, text);
}

Herror DisposeImage(Himage* image) {
    // The status is kept while the record is cleared, which happens even when disposal fails, so
    // the record does not go on pointing at the pixels.
    Herror status = DisposeBlockOfKind(image->owner, BlockKind::kImage);
    *image = Himage{};
    return status;
}

// Compares exactly, including case: "interlaced" gives 5, "Interlaced" gives false. On false the
// code is left untouched. The word must not be null.
bool FieldCodeOf(const char* word, int32_t* code) {
    for (const FieldWord& entry : kFieldWords) {
        if (std::strcmp(entry.word, word) == 0) {
            *code = entry.code;
            return true;
        }
    }
    return false;
}

}  // namespace standin

extern "C" {

HALCON_API uint8_t HTraceMemory = 0;
HALCON_API int32_t HDoLowError = 0;
HALCON_API HROInfoRecord HROInfo = {0, 0, kDefaultCacheLineHint};

// Records whether or not the spy switches in HROInfo are on; testing them is up to the caller.
HALCON_API void IOSpyProcCall(const char* call, int32_t line, const char* file) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    ++records.spyCount;
    Keep(records.spyCalls, std::string(TextOrEmpty(call)));
    records.lastUnit = InternLocked(records, file);
    records.lastLine = line;
}

// Records the call with its error and returns the answer set by HStandinSetProcessErrAnswer, not
// the error passed in.
HALCON_API Herror HProcessErr(const char* call, Herror err, int32_t line, const char* file) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    ++records.processErrCount;
    Keep(records.processErrCalls, std::make_pair(std::string(TextOrEmpty(call)), err));
    records.lastUnit = InternLocked(records, file);
    records.lastLine = line;
    return records.processErrAnswer;
}

HALCON_API void IOPrintErrorMessage(const char* message) {
    Records& records = TheRecords();
    {
        std::lock_guard<std::mutex> lock(records.mutex);
        ++records.printedCount;
        Keep(records.printed, std::string(TextOrEmpty(message)));
    }
    // Printed after the lock is released, so a slow stderr does not hold up other threads that
    // record.
    std::fprintf(stderr, "HALCON: %s\n", TextOrEmpty(message));
}

HALCON_API Herror HNewImage(Hproc_handle, Himage* image, int32_t kind, int32_t width,
                            int32_t height) {
    // The arguments are checked before the fault, so a bad call reports the bad argument even
    // while a fault is set.
    const PixelKind* pixelKind = FindPixelKind(kind);
    if (image == nullptr || pixelKind == nullptr || width <= 0 || height <= 0)
        return H_STANDIN_ERR_BAD_ARGUMENT;
    Records& records = TheRecords();
    {
        std::lock_guard<std::mutex> lock(records.mutex);
        // Returns before anything is allocated, so a set fault leaves the caller's record as it
        // was.
        if (!IsNoFault(records.newImageFault)) return records.newImageFault;
    }
    // Computed in 64 bits, where even the largest width and height with 2 bytes per pixel fit. A
    // 640 x 480 UINT2_IMAGE needs 614400 bytes. The check below matters where size_t is narrower.
    const uint64_t bytes =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * pixelKind->bytesPerPixel;
    if (bytes > SIZE_MAX) return H_STANDIN_ERR_NO_MEMORY;
    void* pixels = nullptr;
    // Allocated before the old image is disposed, so a failed allocation leaves the caller's
    // record and its image intact.
    Herror status = standin::AllocateBlock(static_cast<size_t>(bytes), standin::BlockKind::kImage,
                                           nullptr, 0, &pixels);
    if (status != H_MSG_OK) return status;
    // A record that already holds one of our images gets a new one, as HALCON replaces an
    // object's image; anything else in the record is taken for garbage.
    if (IsLiveImage(image->owner))
        standin::DisposeBlockOfKind(image->owner, standin::BlockKind::kImage);
    *image = Himage{};
    image->kind = kind;
    if (kind == UINT2_IMAGE) {
        image->pixel.u.p = static_cast<uint16_t*>(pixels);
        image->pixel.u.num_bits = 0;  // the creator states the significant bits
    } else {
        image->pixel.b = static_cast<uint8_t*>(pixels);
    }
    image->width = width;
    image->height = height;
    // The owner is the start of the pixel block; IsLiveImage and DisposeImage later use it to find
    // the block again.
    image->owner = pixels;
    // Counts only images that were really delivered, since every failure has returned by now.
    std::lock_guard<std::mutex> lock(records.mutex);
    ++records.imagesCreated;
    return H_MSG_OK;
}

HALCON_API Herror HAccessGlVar(Hproc_handle, int32_t var, int32_t access, int32_t* value,
                               double dvalue, const char*, Hkey, int32_t) {
    // Reads go through value and writes through dvalue, so value may be null on a write.
    if (!IsGlobalVar(var) || (access != GV_READ_INFO && access != GV_WRITE_INFO))
        return H_STANDIN_ERR_BAD_ARGUMENT;
    if (access == GV_READ_INFO && value == nullptr) return H_STANDIN_ERR_BAD_ARGUMENT;
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    // Tested before the variable is touched: a failing read leaves *value alone and a failing
    // write leaves the old number in place.
    if (!IsNoFault(records.glVarFault) &&
        (records.glVarFaultAccess == kAnyAccess || records.glVarFaultAccess == access))
        return records.glVarFault;
    // Globals are kept as doubles, but this read delivers an int32_t; HStandinGlobalVar shows the
    // unrounded number.
    if (access == GV_READ_INFO) *value = ClampToInt32(records.globals[var]);
    else records.globals[var] = dvalue;
    return H_MSG_OK;
}

HALCON_API Herror HFgGetDefaults(Hproc_handle, FGClass* fg_class, Hcpar** values,
                                 int32_t* num_values) {
    if (fg_class == nullptr || values == nullptr || num_values == nullptr)
        return H_STANDIN_ERR_BAD_ARGUMENT;
    // The values come first in the block and the texts behind them, because characters need no
    // alignment. One block holds both, so the texts live exactly as long as the list.
    const size_t listBytes = kNumDefaults * sizeof(Hcpar);
    void* block = nullptr;
    // Sizing here and filling below both read the class record, so it must not change in between.
    // The outputs are set only after success.
    Herror status = standin::AllocateBlock(listBytes + DefaultTextBytes(*fg_class),
                                           standin::BlockKind::kList, nullptr, 0, &block);
    if (status != H_MSG_OK) return status;
    FillDefaults(*fg_class, static_cast<Hcpar*>(block), static_cast<char*>(block) + listBytes);
    *values = static_cast<Hcpar*>(block);
    *num_values = kNumDefaults;
    return H_MSG_OK;
}

// ---- Records -------------------------------------------------------------------------------

HALCON_API void HStandinGetCounts(HStandinCounts* counts) {
    if (counts == nullptr) return;
    *counts = HStandinCounts{};
    // Fetched before the records' lock is taken, so memory counts and the counts below are two
    // snapshots, not one, when other threads are active.
    standin::ReadMemoryCounts(counts);
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    counts->images_created = records.imagesCreated;
    counts->spy_calls = records.spyCount;
    counts->process_err_calls = records.processErrCount;
    counts->printed_messages = records.printedCount;
}

// The number of entries that can be fetched by index, not of calls made: after 70000 calls it is
// 65536, while spy_calls in HStandinGetCounts says 70000.
HALCON_API int32_t HStandinSpyCallCount(void) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return static_cast<int32_t>(records.spyCalls.size());
}

// The pointer leads into the kept entry. Later appends do not move entries, so it stays valid
// until HStandinReset clears the list. An index out of range gives null.
HALCON_API const char* HStandinSpyCall(int32_t index) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    if (index < 0 || static_cast<size_t>(index) >= records.spyCalls.size()) return nullptr;
    return records.spyCalls[static_cast<size_t>(index)].c_str();
}

HALCON_API int32_t HStandinProcessErrCount(void) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return static_cast<int32_t>(records.processErrCalls.size());
}

HALCON_API const char* HStandinProcessErrCall(int32_t index, Herror* err) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    if (index < 0 || static_cast<size_t>(index) >= records.processErrCalls.size()) return nullptr;
    const auto& call = records.processErrCalls[static_cast<size_t>(index)];
    // The error is optional, and it is left unwritten when the index is out of range.
    if (err != nullptr) *err = call.second;
    return call.first.c_str();
}

HALCON_API int32_t HStandinPrintedCount(void) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return static_cast<int32_t>(records.printed.size());
}

HALCON_API const char* HStandinPrinted(int32_t index) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    if (index < 0 || static_cast<size_t>(index) >= records.printed.size()) return nullptr;
    return records.printed[static_cast<size_t>(index)].c_str();
}

// Unlike the recorded calls, this text is a literal or interned, so the pointer survives
// HStandinReset.
HALCON_API const char* HStandinLastSourceUnit(void) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return records.lastUnit;
}

HALCON_API int32_t HStandinLastSourceLine(void) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return records.lastLine;
}

// Reads past the fault switch and without clamping, so a test sees what was really written. An
// index out of range also gives 0.0, the same as a variable that holds zero.
HALCON_API double HStandinGlobalVar(int32_t var) {
    if (!IsGlobalVar(var)) return 0.0;
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return records.globals[var];
}

HALCON_API void HStandinSetGlobalVar(int32_t var, double value) {
    if (!IsGlobalVar(var)) return;
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.globals[var] = value;
}

HALCON_API Herror HStandinFreeImage(Himage* image) {
    if (image == nullptr) return H_STANDIN_ERR_BAD_ARGUMENT;
    return standin::DisposeImage(image);
}

// ---- Switches and faults -------------------------------------------------------------------

HALCON_API void HStandinSetTraceMemory(int on) { HTraceMemory = on != 0 ? 1 : 0; }

// Sets both flags together.
HALCON_API void HStandinSetSpy(int on) {
    HROInfo.spy = on != 0 ? 1 : 0;
    HROInfo.spy_proc = on != 0 ? 1 : 0;
}

HALCON_API void HStandinSetLowError(int on) { HDoLowError = on != 0 ? 1 : 0; }

HALCON_API void HStandinSetCacheLineHint(int32_t value) { HROInfo.cache_line_hint = value; }

HALCON_API void HStandinFailNewImage(Herror status) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.newImageFault = status;
}

HALCON_API void HStandinSetProcessErrAnswer(Herror answer) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.processErrAnswer = answer;
}

// For example, a status with access GV_WRITE_INFO makes writes fail while reads go on; kAnyAccess,
// which is -1, makes both fail.
HALCON_API void HStandinFailAccessGlVar(Herror status, int32_t access) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.glVarFault = status;
    records.glVarFaultAccess = access;
}

// Puts switches, faults, lists and counters back to their start values between tests. The interned
// texts stay, so pointers to them remain good, but pointers from HStandinSpyCall,
// HStandinProcessErrCall and HStandinPrinted end here. A new field in Records needs its line here
// too.
HALCON_API void HStandinReset(void) {
    HStandinSetTraceMemory(0);
    HStandinSetSpy(0);
    HStandinSetLowError(0);
    HStandinSetCacheLineHint(kDefaultCacheLineHint);
    HStandinHoldCalls(0);
    standin::ResetMemoryCounters();
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.spyCalls.clear();
    records.processErrCalls.clear();
    records.printed.clear();
    records.lastUnit = "";
    records.lastLine = 0;
    records.spyCount = 0;
    records.processErrCount = 0;
    records.printedCount = 0;
    records.imagesCreated = 0;
    records.processErrAnswer = H_MSG_OK;
    records.newImageFault = H_MSG_OK;
    records.glVarFault = H_MSG_OK;
    records.glVarFaultAccess = kAnyAccess;
    SetInitialGlobals(records);
}

}  // extern "C"
