// The journal of SDK calls and the statuses injected for named calls.
#include <cstdio>
#include <new>

#include "SimCore.h"
#include "kbcamsdk/kbcamsim.h"

namespace camsim {
namespace {

// Caps the whole stored entry, name and parentheses included, not each argument.
constexpr size_t kMaxEntryLength = 255;

// KbSimInjectStatus keeps at most one of these per name, so EnterCall can stop at the first match.
struct Injection {
    std::string name;
    CameraSdkStatus status;
    bool always;
};

// A ring of the newest entries: `first` is the oldest once the ring is full.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    size_t first = 0;
    std::vector<Injection> injections;

    size_t size() const { return entries.size(); }
    // Index 0 is the oldest entry: with `first` at 2 in a full ring, it reads slot 2. The ring
    // must not be empty, since the modulo would divide by zero.
    const std::string& at(size_t index) const { return entries[(first + index) % entries.size()]; }
    void push(std::string entry) {
        if (entries.size() < static_cast<size_t>(kKbSimJournalCapacity)) {
            entries.push_back(std::move(entry));
            return;
        }
        // Once full, the slot of the oldest entry takes the newest, and `first` moves on to the
        // next oldest.
        entries[first] = std::move(entry);
        first = (first + 1) % entries.size();
    }
    void clear() {
        // Swapping with an empty vector frees the storage, which clear() would keep;
        // ReleaseJournal relies on this.
        std::vector<std::string>().swap(entries);
        first = 0;
    }
};

Journal& TheJournal() {
    // Never destroyed, like the registry; its memory is given back by ReleaseJournal.
    alignas(Journal) static unsigned char storage[sizeof(Journal)];
    static Journal* journal = new (storage) Journal;
    return *journal;
}

}  // namespace

void AppendArgument(std::string& text, int value) { text += std::to_string(value); }
void AppendArgument(std::string& text, unsigned value) { text += std::to_string(value); }

void AppendArgument(std::string& text, double value) {
    char number[32];
    // %g keeps six significant digits: 10000.0 becomes 10000, but 1234567.0 becomes 1.23457e+06.
    std::snprintf(number, sizeof number, "%g", value);
    text += number;
}

// A null pointer gives a bare null, so it differs from the quoted text "null".
void AppendArgument(std::string& text, const char* value) {
    if (value == nullptr) {
        text += "null";
        return;
    }
    text += '"';
    // The limit counts what earlier arguments already put in `text`. An escape and the closing
    // quote can still overshoot it; EnterCall trims the result.
    for (const char* c = value; *c != '\0' && text.size() < kMaxEntryLength; ++c) {
        if (*c == '"' || *c == '\\') text += '\\';
        text += *c;
    }
    text += '"';
}

// The address is left out, so equal calls give equal entries in every run.
void AppendArgument(std::string& text, const void* value) { text += value ? "ptr" : "null"; }

CallGate EnterCall(const char* name, const std::string& arguments) {
    // This must come before the journal lock: ReloadCameras takes the registry's mutex first and
    // then the journal's, so the opposite order could deadlock.
    EnsureLoaded();
    std::string entry;
    entry.reserve(arguments.size() + 32);
    entry += name;
    entry += '(';
    entry += arguments;
    entry += ')';
    // A 10-character name with 250 characters of arguments makes 262, so the last 7 go, the
    // closing parenthesis among them.
    if (entry.size() > kMaxEntryLength) entry.resize(kMaxEntryLength);

    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    // The call is recorded even when an injected status then replaces it.
    journal.push(std::move(entry));
    CallGate gate;
    for (auto i = journal.injections.begin(); i != journal.injections.end(); ++i) {
        if (i->name != name) continue;
        gate.injected = true;
        gate.status = i->status;
        // A one-time injection is used up here. The erase invalidates `i`, so the loop must end
        // right after it.
        if (!i->always) journal.injections.erase(i);
        break;
    }
    return gate;
}

void ClearJournal() {
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    journal.clear();
}

void ReleaseJournal() {
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    journal.clear();
    std::vector<Injection>().swap(journal.injections);
}

void ClearInjections() {
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    journal.injections.clear();
}

}  // namespace camsim

extern "C" {

int KbSimJournalCount(void) {
    auto& journal = camsim::TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    return static_cast<int>(journal.entries.size());
}

// Answers the entry's full length even when the copy is cut: 20 characters into a `size` of 8
// store 7 and a terminator, and return 20. A null `text` just asks for the length.
int KbSimJournalEntry(int index, char* text, int size) {
    auto& journal = camsim::TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    if (index < 0 || index >= static_cast<int>(journal.size())) return -1;
    const std::string& entry = journal.at(static_cast<size_t>(index));
    if (text != nullptr && size > 0)
        std::snprintf(text, static_cast<size_t>(size), "%s", entry.c_str());
    return static_cast<int>(entry.size());
}

int KbSimJournalCountOf(const char* entry) {
    if (entry == nullptr) return 0;
    auto& journal = camsim::TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    int count = 0;
    // Matches the whole stored text, arguments included; ring order does not matter for a count.
    for (const std::string& e : journal.entries) count += e == entry ? 1 : 0;
    return count;
}

int KbSimJournalCountCalls(const char* name) {
    if (name == nullptr) return 0;
    // The parenthesis ends the name, so counting "Open" does not also count "OpenEx(1)".
    const std::string prefix = std::string(name) + '(';
    auto& journal = camsim::TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    int count = 0;
    for (const std::string& e : journal.entries) count += e.compare(0, prefix.size(), prefix) == 0;
    return count;
}

void KbSimJournalClear(void) { camsim::ClearJournal(); }

CameraSdkStatus KbSimInjectStatus(const char* name, CameraSdkStatus status, int mode) {
    if (name == nullptr || *name == '\0') return kCameraStatusParameterInvalid;
    if (mode != kKbSimInjectOnce && mode != kKbSimInjectAlways)
        return kCameraStatusParameterInvalid;
    auto& journal = camsim::TheJournal();
    std::lock_guard<std::mutex> lock(journal.mutex);
    // A second injection for a name replaces both status and mode, so it can turn a lasting one
    // into a one-time one.
    for (auto& i : journal.injections) {
        if (i.name == name) {
            i.status = status;
            i.always = mode == kKbSimInjectAlways;
            return kCameraStatusSuccess;
        }
    }
    journal.injections.push_back({name, status, mode == kKbSimInjectAlways});
    return kCameraStatusSuccess;
}

void KbSimClearInjections(void) { camsim::ClearInjections(); }

}  // extern "C"
