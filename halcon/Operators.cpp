// HALCON's acquisition operators: load an interface by name, keep its class record, and drive
// its operations for open handles the way HALCON does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "StandinInternal.h"
#include "platform/Platform.h"
#include "shared/Text.h"

namespace {

// The platform's shared-library naming, from the build.
constexpr const char* kLibraryPrefix = STANDIN_LIBRARY_PREFIX;
constexpr const char* kLibrarySuffix = STANDIN_LIBRARY_SUFFIX;
constexpr const char* kPathSuffixes[] = {".so", ".dll"};
constexpr const char* kInterfaceFilePrefix = "hAcq";
constexpr const char* kSearchPathVariable = "HALCON_ACQ_PATH";
constexpr const char* kInitExport = "FGInit";
constexpr size_t kMaxFilePath = 4096;

constexpr const char* kDefaultWord = "default";
constexpr int32_t kDefaultNumber = -1;

struct TriggerWord {
    const char* word;
    uint8_t value;
};
constexpr TriggerWord kTriggerWords[] = {{"false", 0}, {"true", 1}};

// HALCON's one exception to "one call at a time on a handle": this parameter may be set while a
// grab on the same handle waits, to end that grab.
constexpr const char* kAbortGrabParam = "do_abort_grab";
// How often an abort that found the handle held by another call (not a grab) looks again, and
// how often an abort passed to a running grab is passed again until that grab has returned.
constexpr std::chrono::milliseconds kAbortRetryInterval{1};

constexpr int32_t kGrabChannels = 3;
constexpr int32_t kGetParamCapacity = 8;
constexpr int32_t kFirstHandle = 1;

// Handed to every operation; the interfaces only pass it back.
int gProcToken = 0;
Hproc_handle const kProcId = &gProcToken;

struct Interface {
    std::string name;
    platform::LibraryHandle library = nullptr;
    FGClass fgClass{};
    Herror initStatus = H_MSG_OK;
    std::mutex mutex;  // open, close and info change the class record
};

struct Handle {
    Interface* iface = nullptr;
    std::unique_ptr<FGInstance> instance;
    FGInstance** entry = nullptr;
    std::unique_ptr<Hcpar[]> generic;
    std::vector<std::string> genericTexts;
    Himage images[kGrabChannels]{};
    std::mutex mutex;  // one operation at a time on a handle
    bool closed = false;
    // Whether a grab holds `mutex`, so that an abort may pass it; taken after `mutex`, or alone.
    std::mutex grabStateMutex;
    std::condition_variable grabStateChanged;
    bool grabbing = false;
    uint64_t grabsBegun = 0;  // tells one grab from the next
};

// Marks a grab as running while it holds the handle's lock: declared after that lock, it ends
// before the lock is let go, so `grabbing` is never set on a handle that another call holds.
class GrabInProgress {
public:
    explicit GrabInProgress(Handle& handle) : handle_(handle) {
        std::lock_guard<std::mutex> lock(handle_.grabStateMutex);
        handle_.grabbing = true;
        ++handle_.grabsBegun;
        handle_.grabStateChanged.notify_all();
    }
    ~GrabInProgress() {
        std::lock_guard<std::mutex> lock(handle_.grabStateMutex);
        handle_.grabbing = false;
        handle_.grabStateChanged.notify_all();
    }
    GrabInProgress(const GrabInProgress&) = delete;
    GrabInProgress& operator=(const GrabInProgress&) = delete;

private:
    Handle& handle_;
};

// Lock order: a handle, then its interface, then the tables; a handle, then its grab state (an
// abort holding the grab state only tries the handle's lock).
struct Registry {
    std::mutex loadMutex;
    std::mutex tableMutex;
    std::vector<std::unique_ptr<Interface>> interfaces;  // never unloaded
    std::map<std::string, Interface*> byName;
    // What became of each file tried at the last load of a name.
    std::map<std::string, std::vector<std::string>> outcomes;
    std::vector<std::shared_ptr<Handle>> handles;  // entry i is handle kFirstHandle + i
    std::mutex infoMutex;
    Hcpar* infoValues = nullptr;  // the last info list, HALCON's until the next info call
};

// Never destroyed: interfaces stay loaded until the process ends.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsPathName(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return true;
    for (const char* suffix : kPathSuffixes)
        if (EndsWith(name, suffix)) return true;
    return false;
}

std::string InterfaceFile(const std::string& name) {
    if (IsPathName(name)) return name;
    return std::string(kLibraryPrefix) + kInterfaceFilePrefix + name + kLibrarySuffix;
}

// On Windows with the directory's own kind of separator, so that a path shown holds one kind: a
// backslash for a directory written with backslashes only (as Windows gives them), else a
// slash. Elsewhere a backslash is no separator and the slash is the one.
std::string JoinPath(const std::string& directory, const std::string& file) {
    if (directory.empty() || IsSeparator(directory.back())) return directory + file;
    const bool windows = platform::kSdkLibraryFileName[0] == '\\';
    const bool backslashes = windows && directory.find('\\') != std::string::npos &&
                             directory.find('/') == std::string::npos;
    return directory + (backslashes ? "\\" : "/") + file;
}

struct InterfaceCandidate {
    std::string path;
    const char* origin;
};

constexpr const char* kOriginGiven = "the path as given";
constexpr const char* kOriginVariable = "HALCON_ACQ_PATH";
constexpr const char* kOriginSearch = "the loader's search path; HALCON_ACQ_PATH is unset";
constexpr const char* kOriginOwnDirectory = "beside the HALCON stand-in";
constexpr const char* kOutcomeLoads = "loads";
constexpr const char* kOutcomeNoInit = "loads, but exports no FGInit";
constexpr const char* kOutcomeNoLoad = "does not load: ";
constexpr size_t kLoadErrorSize = 1024;

// The files the operators try for `name`, in order, until one loads: a path as given (a relative
// one against the current directory, as the loader takes it); otherwise the file in
// HALCON_ACQ_PATH when that is set; otherwise the file through the loader's search path, then
// in the directory of this library, where HALCON keeps its interfaces. `kbacq check` reports on
// these very files, so it can name no other.
std::vector<InterfaceCandidate> InterfaceCandidates(const std::string& name) {
    const std::string file = InterfaceFile(name);
    if (IsPathName(name)) return {{file, kOriginGiven}};
    const char* directory = std::getenv(kSearchPathVariable);
    if (directory != nullptr && directory[0] != '\0')
        return {{JoinPath(directory, file), kOriginVariable}};
    std::vector<InterfaceCandidate> candidates{{file, kOriginSearch}};
    char own[kMaxFilePath];
    if (platform::GetOwnModulePath(own, sizeof own)) {
        std::string ownPath(own);
        const size_t cut = ownPath.find_last_of("/\\");
        if (cut != std::string::npos)
            candidates.push_back({JoinPath(ownPath.substr(0, cut + 1), file), kOriginOwnDirectory});
    }
    return candidates;
}

// Loads the first candidate that loads; `outcomes` gets what became of each one tried.
platform::LibraryHandle OpenLibrary(const std::string& name, std::vector<std::string>* outcomes) {
    outcomes->clear();
    for (const InterfaceCandidate& candidate : InterfaceCandidates(name)) {
        if (platform::LibraryHandle library = platform::LoadLibraryFile(candidate.path.c_str())) {
            outcomes->push_back(kOutcomeLoads);
            return library;
        }
        char loadError[kLoadErrorSize];
        platform::LastLoadErrorText(loadError, sizeof loadError);
        outcomes->push_back(std::string(kOutcomeNoLoad) + loadError);
    }
    return nullptr;
}

Herror LoadInterfaceLocked(Registry& registry, const char* name, Interface** found) {
    {
        std::lock_guard<std::mutex> lock(registry.tableMutex);
        auto known = registry.byName.find(name);
        if (known != registry.byName.end()) {
            *found = known->second;
            return known->second->initStatus;
        }
    }
    std::vector<std::string> outcomes;
    platform::LibraryHandle library = OpenLibrary(name, &outcomes);
    auto keepOutcomes = [&] {
        std::lock_guard<std::mutex> lock(registry.tableMutex);
        registry.outcomes[name] = outcomes;
    };
    if (library == nullptr) {
        keepOutcomes();
        return H_STANDIN_ERR_NO_INTERFACE;
    }
    {
        // The same file under another name is the same interface, registered once.
        std::lock_guard<std::mutex> lock(registry.tableMutex);
        for (const std::unique_ptr<Interface>& iface : registry.interfaces) {
            if (iface->library != library) continue;
            platform::FreeLibraryFile(library);
            registry.byName[name] = iface.get();
            *found = iface.get();
            return iface->initStatus;
        }
    }
    auto init = reinterpret_cast<FGInitProc>(platform::FindExport(library, kInitExport));
    if (init == nullptr) {
        platform::FreeLibraryFile(library);
        outcomes.back() = kOutcomeNoInit;
        keepOutcomes();
        return H_STANDIN_ERR_NO_INTERFACE;
    }
    keepOutcomes();
    auto iface = std::make_unique<Interface>();
    iface->name = name;
    iface->library = library;
    iface->initStatus = init(kProcId, &iface->fgClass);
    std::lock_guard<std::mutex> lock(registry.tableMutex);
    *found = iface.get();
    registry.byName[name] = iface.get();
    registry.interfaces.push_back(std::move(iface));
    return (*found)->initStatus;
}

// Loads `name` once; FGInit runs once and its status answers every later use.
Herror LoadInterface(const char* name, Interface** found) {
    if (name == nullptr || name[0] == '\0') return H_STANDIN_ERR_BAD_ARGUMENT;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.loadMutex);
    try {
        return LoadInterfaceLocked(registry, name, found);
    } catch (...) {
        return H_STANDIN_ERR_NO_MEMORY;
    }
}

// The handle registered under `acqHandle`, not locked; null when there is none.
std::shared_ptr<Handle> FindHandle(int32_t acqHandle) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> tableLock(registry.tableMutex);
    const int64_t index = static_cast<int64_t>(acqHandle) - kFirstHandle;
    if (index < 0 || index >= static_cast<int64_t>(registry.handles.size())) return nullptr;
    return registry.handles[static_cast<size_t>(index)];
}

// A handle that is open, locked for the caller.
Herror LockOpenHandle(int32_t acqHandle, std::shared_ptr<Handle>* handle,
                      std::unique_lock<std::mutex>* lock) {
    *handle = FindHandle(acqHandle);
    if (*handle == nullptr) return H_STANDIN_ERR_BAD_HANDLE;
    *lock = std::unique_lock<std::mutex>((*handle)->mutex);
    if ((*handle)->closed) return H_STANDIN_ERR_BAD_HANDLE;
    return H_MSG_OK;
}

Herror RegisterHandle(const std::shared_ptr<Handle>& handle, int32_t* acqHandle) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.tableMutex);
    size_t index = 0;
    while (index < registry.handles.size() && registry.handles[index] != nullptr) ++index;
    if (index == registry.handles.size()) registry.handles.push_back(handle);
    else registry.handles[index] = handle;
    *acqHandle = static_cast<int32_t>(index) + kFirstHandle;
    return H_MSG_OK;
}

void ForgetHandle(int32_t acqHandle) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.tableMutex);
    registry.handles[static_cast<size_t>(acqHandle - kFirstHandle)] = nullptr;
}

void DisposeImages(Handle& handle) {
    for (Himage& image : handle.images) standin::DisposeImage(&image);
}

// The test hold: calls that hold a handle wait here while it is on.
struct CallHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool on = false;
    int32_t held = 0;           // calls waiting at the hold
    int32_t waitingAborts = 0;  // aborts waiting for a handle that another call holds
};

CallHold& TheCallHold() {
    static CallHold* hold = new CallHold;
    return *hold;
}

void WaitWhileHeld() {
    CallHold& hold = TheCallHold();
    std::unique_lock<std::mutex> lock(hold.mutex);
    if (!hold.on) return;
    ++hold.held;
    hold.changed.wait(lock, [&hold] { return !hold.on; });
    --hold.held;
}

// Counts an abort as waiting for the handle for as long as it lives.
class WaitingAbort {
public:
    WaitingAbort() { Count(1); }
    ~WaitingAbort() { Count(-1); }
    WaitingAbort(const WaitingAbort&) = delete;
    WaitingAbort& operator=(const WaitingAbort&) = delete;

private:
    static void Count(int32_t step) {
        CallHold& hold = TheCallHold();
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.waitingAborts += step;
    }
};

// ---- Open parameters -------------------------------------------------------------------

int32_t NumberOrDefault(int32_t value, int32_t classDefault) {
    return value == kDefaultNumber ? classDefault : value;
}

bool IsDefaultWord(const char* text) { return std::strcmp(text, kDefaultWord) == 0; }

// False when the text does not fit `target`, which then stays as it was.
template <size_t kTargetSize, size_t kClassSize>
bool CopyTextOrDefault(char (&target)[kTargetSize], const char* text,
                       const char (&classDefault)[kClassSize]) {
    if (IsDefaultWord(text)) return kbtext::CopyWhole(target, classDefault, kClassSize);
    return kbtext::CopyWhole(target, text);
}

bool TriggerOf(const char* word, uint8_t classDefault, uint8_t* value) {
    if (IsDefaultWord(word)) {
        *value = classDefault;
        return true;
    }
    for (const TriggerWord& entry : kTriggerWords) {
        if (std::strcmp(entry.word, word) == 0) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

// The instance keeps its own copy of the generic values, texts included.
void CopyGeneric(Handle& handle, const Hcpar* generic, int32_t numGeneric) {
    FGInstance& instance = *handle.instance;
    if (numGeneric == 0) {
        handle.generic = std::make_unique<Hcpar[]>(1);
        handle.generic[0].type = LONG_PAR;
        handle.generic[0].par.l = kDefaultNumber;
        numGeneric = 1;
    } else {
        handle.generic = std::make_unique<Hcpar[]>(static_cast<size_t>(numGeneric));
        handle.genericTexts.reserve(static_cast<size_t>(numGeneric));
        for (int32_t i = 0; i < numGeneric; ++i) {
            handle.generic[i] = generic[i];
            if (generic[i].type == STRING_PAR && generic[i].par.s != nullptr)
                handle.genericTexts.emplace_back(generic[i].par.s);
        }
        size_t text = 0;
        for (int32_t i = 0; i < numGeneric; ++i)
            if (generic[i].type == STRING_PAR && generic[i].par.s != nullptr)
                handle.generic[i].par.s = handle.genericTexts[text++].c_str();
    }
    instance.generic = handle.generic.get();
    instance.num_generic = numGeneric;
}

struct OpenArguments {
    int32_t horizontalResolution, verticalResolution, imageWidth, imageHeight, startRow,
        startColumn;
    const char* field;
    int32_t bitsPerChannel;
    const char* colorSpace;
    const Hcpar* generic;
    int32_t numGeneric;
    const char* externalTrigger;
    const char* cameraType;
    const char* device;
    int32_t port, lineIn;
};

Herror FillInstance(const FGClass& fgClass, const OpenArguments& args, Handle& handle) {
    FGInstance& instance = *handle.instance;
    instance.horizontal_resolution =
        NumberOrDefault(args.horizontalResolution, fgClass.horizontal_resolution);
    instance.vertical_resolution =
        NumberOrDefault(args.verticalResolution, fgClass.vertical_resolution);
    instance.image_width = NumberOrDefault(args.imageWidth, fgClass.image_width);
    instance.image_height = NumberOrDefault(args.imageHeight, fgClass.image_height);
    instance.start_row = NumberOrDefault(args.startRow, fgClass.start_row);
    instance.start_col = NumberOrDefault(args.startColumn, fgClass.start_col);
    if (IsDefaultWord(args.field)) instance.field = fgClass.field;
    else if (!standin::FieldCodeOf(args.field, &instance.field)) return H_STANDIN_ERR_BAD_ARGUMENT;
    instance.bits_per_channel = NumberOrDefault(args.bitsPerChannel, fgClass.bits_per_channel);
    if (!CopyTextOrDefault(instance.color_space, args.colorSpace, fgClass.color_space))
        return H_STANDIN_ERR_BAD_ARGUMENT;
    instance.gain = fgClass.gain;
    if (!TriggerOf(args.externalTrigger, fgClass.external_trigger, &instance.external_trigger))
        return H_STANDIN_ERR_BAD_ARGUMENT;
    if (!CopyTextOrDefault(instance.camera_type, args.cameraType, fgClass.camera_type))
        return H_STANDIN_ERR_BAD_ARGUMENT;
    // The interface resolves its own "default" device.
    if (!kbtext::CopyWhole(instance.device, args.device)) return H_STANDIN_ERR_BAD_ARGUMENT;
    instance.port = NumberOrDefault(args.port, fgClass.port);
    instance.line_in = NumberOrDefault(args.lineIn, fgClass.line_in);
    CopyGeneric(handle, args.generic, args.numGeneric);
    return H_MSG_OK;
}

// The entry must be one of the class record's own instance places, and a free one.
bool IsFreeInstanceEntry(const FGClass& fgClass, FGInstance** entry) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&fgClass.instance[0]);
    if (address < first || address >= first + sizeof fgClass.instance) return false;
    if ((address - first) % sizeof(FGInstance*) != 0) return false;
    return fgClass.instance[(address - first) / sizeof(FGInstance*)] == nullptr;
}

Herror OpenInstance(Interface& iface, const OpenArguments& args,
                    const std::shared_ptr<Handle>& handle, int32_t* acqHandle) {
    std::lock_guard<std::mutex> lock(iface.mutex);
    FGClass& fgClass = iface.fgClass;
    if (fgClass.OpenRequest == nullptr || fgClass.Open == nullptr || fgClass.Close == nullptr)
        return H_STANDIN_ERR_NOT_OFFERED;
    Herror status = FillInstance(fgClass, args, *handle);
    if (status != H_MSG_OK) return status;
    FGInstance** entry = fgClass.OpenRequest(kProcId, handle->instance.get());
    if (entry == nullptr || !IsFreeInstanceEntry(fgClass, entry)) return H_STANDIN_ERR_NO_INSTANCE;
    *entry = handle->instance.get();
    status = fgClass.Open(kProcId, handle->instance.get());
    if (status != H_MSG_OK) {
        *entry = nullptr;
        return status;
    }
    handle->entry = entry;
    try {
        RegisterHandle(handle, acqHandle);
    } catch (...) {
        fgClass.Close(kProcId, handle->instance.get());
        *entry = nullptr;
        return H_STANDIN_ERR_NO_MEMORY;
    }
    ++fgClass.num_instances;
    return H_MSG_OK;
}

template <typename Call>
Herror GrabImages(int32_t acqHandle, const Himage** images, int32_t* numImages, Call call) {
    if (images == nullptr || numImages == nullptr) return H_STANDIN_ERR_BAD_ARGUMENT;
    std::shared_ptr<Handle> handle;
    std::unique_lock<std::mutex> lock;
    Herror status = LockOpenHandle(acqHandle, &handle, &lock);
    if (status != H_MSG_OK) return status;
    GrabInProgress running(*handle);
    WaitWhileHeld();
    DisposeImages(*handle);
    int32_t count = 0;
    status = call(handle->iface->fgClass, handle->instance.get(), handle->images, &count);
    if (status != H_MSG_OK) return status;
    if (count < 0 || count > kGrabChannels) return H_STANDIN_ERR_BAD_ANSWER;
    *images = handle->images;
    *numImages = count;
    return H_MSG_OK;
}

bool IsAbortGrabParam(const char* param) {
    return kbtext::EqualsIgnoreCase(param, kAbortGrabParam);
}

Herror CallSetParam(Handle& handle, const char* param, const Hcpar* values, int32_t numValues) {
    FGClass& fgClass = handle.iface->fgClass;
    if (fgClass.SetParam == nullptr) return H_STANDIN_ERR_NOT_OFFERED;
    try {
        // The interface may write into what it is given; the caller's values stay as they are.
        std::vector<Hcpar> copy(values, values + numValues);
        return fgClass.SetParam(kProcId, handle.instance.get(), param, copy.data(), numValues);
    } catch (...) {
        return H_STANDIN_ERR_NO_MEMORY;
    }
}

// The grab that runs when the abort comes is the one it ends, whatever that grab is doing: the
// abort reaches the interface at once and again until the grab has returned, since a grab
// takes note of earlier aborts when the interface's part of it begins, which may be later than
// the first pass (the previous images are disposed of first). The grab's lock keeps any close
// away meanwhile, so the instance stays valid while the grab state is held.
Herror PassAbortToRunningGrab(std::unique_lock<std::mutex>& state, Handle& handle,
                              const char* param, const Hcpar* values, int32_t numValues) {
    const uint64_t grab = handle.grabsBegun;
    const auto ended = [&handle, grab] { return !handle.grabbing || handle.grabsBegun != grab; };
    const Herror status = CallSetParam(handle, param, values, numValues);
    if (status != H_MSG_OK) return status;
    while (!handle.grabStateChanged.wait_for(state, kAbortRetryInterval, ended))
        CallSetParam(handle, param, values, numValues);
    return status;
}

// With no grab running the abort waits for the handle like any other call and ends nothing. A
// grab that takes the handle first began after the abort, so the abort is not passed to it and
// answers at once, as an abort with the handle free would.
Herror SetAbortGrabParam(int32_t acqHandle, const char* param, const Hcpar* values,
                         int32_t numValues) {
    const std::shared_ptr<Handle> handle = FindHandle(acqHandle);
    if (handle == nullptr) return H_STANDIN_ERR_BAD_HANDLE;
    std::unique_lock<std::mutex> state(handle->grabStateMutex);
    if (handle->grabbing) return PassAbortToRunningGrab(state, *handle, param, values, numValues);
    const uint64_t grabsBefore = handle->grabsBegun;
    WaitingAbort waiting;
    for (;;) {
        if (handle->grabsBegun != grabsBefore) return H_MSG_OK;
        // Only tried, never waited for, while the grab state is held: a grab takes the two
        // locks the other way round.
        std::unique_lock<std::mutex> lock(handle->mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            state.unlock();
            if (handle->closed) return H_STANDIN_ERR_BAD_HANDLE;
            return CallSetParam(*handle, param, values, numValues);
        }
        handle->grabStateChanged.wait_for(state, kAbortRetryInterval);
    }
}

}  // namespace

extern "C" {

HALCON_API Herror open_framegrabber(const char* name, int32_t horizontal_resolution,
                                    int32_t vertical_resolution, int32_t image_width,
                                    int32_t image_height, int32_t start_row, int32_t start_column,
                                    const char* field, int32_t bits_per_channel,
                                    const char* color_space, const Hcpar* generic,
                                    int32_t num_generic, const char* external_trigger,
                                    const char* camera_type, const char* device, int32_t port,
                                    int32_t line_in, int32_t* acq_handle) {
    if (acq_handle == nullptr || field == nullptr || color_space == nullptr ||
        external_trigger == nullptr || camera_type == nullptr || device == nullptr ||
        num_generic < 0 || (num_generic > 0 && generic == nullptr))
        return H_STANDIN_ERR_BAD_ARGUMENT;
    Interface* iface = nullptr;
    Herror status = LoadInterface(name, &iface);
    if (status != H_MSG_OK) return status;
    const OpenArguments args{horizontal_resolution,
                             vertical_resolution,
                             image_width,
                             image_height,
                             start_row,
                             start_column,
                             field,
                             bits_per_channel,
                             color_space,
                             generic,
                             num_generic,
                             external_trigger,
                             camera_type,
                             device,
                             port,
                             line_in};
    try {
        auto handle = std::make_shared<Handle>();
        handle->iface = iface;
        handle->instance = std::make_unique<FGInstance>();
        return OpenInstance(*iface, args, handle, acq_handle);
    } catch (...) {
        return H_STANDIN_ERR_NO_MEMORY;
    }
}

HALCON_API Herror close_framegrabber(int32_t acq_handle) {
    std::shared_ptr<Handle> handle;
    std::unique_lock<std::mutex> lock;
    Herror status = LockOpenHandle(acq_handle, &handle, &lock);
    if (status != H_MSG_OK) return status;
    {
        Interface& iface = *handle->iface;
        std::lock_guard<std::mutex> classLock(iface.mutex);
        // A failed close leaves the handle open, so that the caller may close it again.
        status = iface.fgClass.Close(kProcId, handle->instance.get());
        if (status != H_MSG_OK) return status;
        DisposeImages(*handle);
        *handle->entry = nullptr;
        --iface.fgClass.num_instances;
        handle->closed = true;
        handle->instance.reset();
    }
    lock.unlock();
    ForgetHandle(acq_handle);
    return H_MSG_OK;
}

HALCON_API Herror grab_image(int32_t acq_handle, const Himage** images, int32_t* num_images) {
    return GrabImages(acq_handle, images, num_images,
                      [](FGClass& fgClass, FGInstance* instance, Himage* image, int32_t* num) {
                          if (fgClass.Grab == nullptr) return Herror{H_STANDIN_ERR_NOT_OFFERED};
                          return fgClass.Grab(kProcId, instance, image, num);
                      });
}

HALCON_API Herror grab_image_start(int32_t acq_handle, double max_delay) {
    std::shared_ptr<Handle> handle;
    std::unique_lock<std::mutex> lock;
    Herror status = LockOpenHandle(acq_handle, &handle, &lock);
    if (status != H_MSG_OK) return status;
    FGClass& fgClass = handle->iface->fgClass;
    if (fgClass.GrabStartAsync == nullptr) return H_STANDIN_ERR_NOT_OFFERED;
    return fgClass.GrabStartAsync(kProcId, handle->instance.get(), max_delay);
}

HALCON_API Herror grab_image_async(int32_t acq_handle, double max_delay, const Himage** images,
                                   int32_t* num_images) {
    return GrabImages(
        acq_handle, images, num_images,
        [max_delay](FGClass& fgClass, FGInstance* instance, Himage* image, int32_t* num) {
            if (fgClass.GrabAsync == nullptr) return Herror{H_STANDIN_ERR_NOT_OFFERED};
            return fgClass.GrabAsync(kProcId, instance, max_delay, image, num);
        });
}

HALCON_API Herror set_framegrabber_param(int32_t acq_handle, const char* param, const Hcpar* values,
                                         int32_t num_values) {
    if (param == nullptr || values == nullptr || num_values < 1) return H_STANDIN_ERR_BAD_ARGUMENT;
    if (IsAbortGrabParam(param)) return SetAbortGrabParam(acq_handle, param, values, num_values);
    std::shared_ptr<Handle> handle;
    std::unique_lock<std::mutex> lock;
    Herror status = LockOpenHandle(acq_handle, &handle, &lock);
    if (status != H_MSG_OK) return status;
    WaitWhileHeld();
    return CallSetParam(*handle, param, values, num_values);
}

HALCON_API Herror get_framegrabber_param(int32_t acq_handle, const char* param, Hcpar* values,
                                         int32_t* num_values) {
    if (param == nullptr || values == nullptr || num_values == nullptr)
        return H_STANDIN_ERR_BAD_ARGUMENT;
    std::shared_ptr<Handle> handle;
    std::unique_lock<std::mutex> lock;
    Herror status = LockOpenHandle(acq_handle, &handle, &lock);
    if (status != H_MSG_OK) return status;
    FGClass& fgClass = handle->iface->fgClass;
    if (fgClass.GetParam == nullptr) return H_STANDIN_ERR_NOT_OFFERED;
    Hcpar answer[kGetParamCapacity]{};
    int32_t count = kGetParamCapacity;
    status = fgClass.GetParam(kProcId, handle->instance.get(), param, answer, &count);
    if (status != H_MSG_OK) return status;
    if (count < 0 || count > kGetParamCapacity) return H_STANDIN_ERR_BAD_ANSWER;
    std::memcpy(values, answer, sizeof(Hcpar) * static_cast<size_t>(count));
    *num_values = count;
    return H_MSG_OK;
}

HALCON_API Herror info_framegrabber(const char* name, int32_t query, const char** info,
                                    const Hcpar** values, int32_t* num_values) {
    if (info == nullptr || values == nullptr || num_values == nullptr)
        return H_STANDIN_ERR_BAD_ARGUMENT;
    Interface* iface = nullptr;
    Herror status = LoadInterface(name, &iface);
    if (status != H_MSG_OK) return status;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> infoLock(registry.infoMutex);
    standin::DisposeBlock(registry.infoValues);
    registry.infoValues = nullptr;
    std::lock_guard<std::mutex> classLock(iface->mutex);
    if (iface->fgClass.Info == nullptr) return H_STANDIN_ERR_NOT_OFFERED;
    const char* text = nullptr;
    Hcpar* list = nullptr;
    int32_t count = 0;
    status = iface->fgClass.Info(kProcId, query, &text, &list, &count);
    // The list is HALCON's whatever the status.
    registry.infoValues = list;
    *info = text;
    *values = list;
    *num_values = count;
    if (status != H_MSG_OK) return status;
    if (count < 0 || (count > 0 && list == nullptr)) return H_STANDIN_ERR_BAD_ANSWER;
    return H_MSG_OK;
}

HALCON_API void HStandinHoldCalls(int on) {
    CallHold& hold = TheCallHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.on = on != 0;
    hold.changed.notify_all();
}

HALCON_API int32_t HStandinHeldCallCount(void) {
    CallHold& hold = TheCallHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    return hold.held;
}

HALCON_API int32_t HStandinWaitingAbortCount(void) {
    CallHold& hold = TheCallHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    return hold.waitingAborts;
}

HALCON_API FGInstance* HStandinInstance(int32_t acq_handle) {
    std::shared_ptr<Handle> handle;
    std::unique_lock<std::mutex> lock;
    if (LockOpenHandle(acq_handle, &handle, &lock) != H_MSG_OK) return nullptr;
    return handle->instance.get();
}

HALCON_API FGClass* HStandinClass(const char* name) {
    if (name == nullptr) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.tableMutex);
    try {
        auto known = registry.byName.find(name);
        return known == registry.byName.end() ? nullptr : &known->second->fgClass;
    } catch (...) {
        return nullptr;
    }
}

HALCON_API Herror HStandinInterfaceFile(const char* name, char* buffer, int32_t size) {
    if (name == nullptr || name[0] == '\0' || buffer == nullptr || size <= 0)
        return H_STANDIN_ERR_BAD_ARGUMENT;
    try {
        const std::string file = InterfaceFile(name);
        if (file.size() >= static_cast<size_t>(size)) return H_STANDIN_ERR_BAD_ARGUMENT;
        std::memcpy(buffer, file.c_str(), file.size() + 1);
        return H_MSG_OK;
    } catch (...) {
        return H_STANDIN_ERR_NO_MEMORY;
    }
}

HALCON_API int32_t HStandinInterfaceTries(const char* name, HStandinInterfaceTry* tries,
                                          int32_t capacity) {
    if (name == nullptr || name[0] == '\0' || capacity < 0 || (tries == nullptr && capacity > 0))
        return -1;
    try {
        const std::vector<InterfaceCandidate> candidates = InterfaceCandidates(name);
        std::vector<std::string> outcomes;
        {
            Registry& registry = TheRegistry();
            std::lock_guard<std::mutex> lock(registry.tableMutex);
            auto known = registry.outcomes.find(name);
            if (known != registry.outcomes.end()) outcomes = known->second;
        }
        for (size_t i = 0; i < candidates.size() && i < static_cast<size_t>(capacity); ++i) {
            HStandinInterfaceTry& entry = tries[i];
            std::snprintf(entry.path, sizeof entry.path, "%s", candidates[i].path.c_str());
            std::snprintf(entry.origin, sizeof entry.origin, "%s", candidates[i].origin);
            std::snprintf(entry.outcome, sizeof entry.outcome, "%s",
                          i < outcomes.size() ? outcomes[i].c_str() : "");
        }
        return static_cast<int32_t>(candidates.size());
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
