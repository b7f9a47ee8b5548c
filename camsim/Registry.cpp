// The simulator's shared state: the camera set, the open handles, and their teardown at reload
// and at unload.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "SimCore.h"

namespace camsim {
namespace {

constexpr const char* kCamerasVariable = "KB_CAMSIM_CAMERAS";

// Closes every session, waiting for the camera threads. Caller holds the registry's mutex.
void CloseAllLocked(Registry& registry) {
    for (const auto& cam : registry.cameras) {
        std::lock_guard<std::mutex> lifecycle(cam->lifecycle);
        CloseSession(*cam);
        cam->openHandles = 0;
    }
    registry.handles.clear();
}

void InstallLocked(Registry& registry, std::vector<CameraDescription> descriptions,
                   std::string error) {
    if (!error.empty()) {
        std::fprintf(stderr, "camsim: %s; no camera is connected\n", error.c_str());
        descriptions.clear();
    }
    registry.loadError = std::move(error);
    registry.cameras.clear();
    for (size_t i = 0; i < descriptions.size(); ++i)
        registry.cameras.push_back(MakeCamera(static_cast<int>(i), descriptions[i]));
    registry.loaded = true;
}

CameraSdkStatus ReadSource(CameraSource source, const char* argument, const char* sourceName,
                           std::vector<CameraDescription>& cameras, std::string& error) {
    if (source == CameraSource::Environment) {
        argument = std::getenv(kCamerasVariable);
        source =
            argument != nullptr && *argument != '\0' ? CameraSource::File : CameraSource::Default;
    }
    switch (source) {
        case CameraSource::File:
            if (argument != nullptr) return LoadDescriptionFile(argument, cameras, error);
            break;
        case CameraSource::Text:
            if (argument == nullptr) {
                error = "no description text";
                return kCameraStatusParameterInvalid;
            }
            return ParseDescriptions(argument, std::strlen(argument),
                                     sourceName != nullptr ? sourceName : "text", cameras, error)
                       ? kCameraStatusSuccess
                       : kCameraStatusParameterInvalid;
        default: break;
    }
    return ParseDescriptions(kDefaultCameras, kDefaultCamerasSize, kDefaultCamerasName, cameras,
                             error)
               ? kCameraStatusSuccess
               : kCameraStatusParameterInvalid;
}

// Stops the camera threads when the library goes away and gives back what the registry and the
// journal own, since the library may be unmapped right after. Where the platform forbids waiting
// in that step, nothing is done: the library stays mapped once a camera thread has started, so
// this runs only at process exit, after the system has ended every thread, perhaps one that held
// a camera's or the registry's lock, which must then not be taken again.
struct UnloadGuard {
    ~UnloadGuard() {
        if (!JoinThreadsAtUnload()) return;
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        CloseAllLocked(registry);
        std::vector<std::shared_ptr<SimCamera>>().swap(registry.cameras);
        std::string().swap(registry.loadError);
        ReleaseJournal();
    }
};
UnloadGuard gUnloadGuard;

}  // namespace

Registry& TheRegistry() {
    // Never destroyed, and not on the heap: calls may still arrive while other libraries unload,
    // and what it owns is given back by the unload step.
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* registry = new (storage) Registry;
    return *registry;
}

void EnsureLoadedLocked(Registry& registry) {
    if (registry.loaded) return;
    std::vector<CameraDescription> cameras;
    std::string error;
    ReadSource(CameraSource::Environment, nullptr, nullptr, cameras, error);
    InstallLocked(registry, std::move(cameras), std::move(error));
}

void EnsureLoaded() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    EnsureLoadedLocked(registry);
}

CameraSdkStatus ReloadCameras(CameraSource source, const char* argument, const char* sourceName) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    CloseAllLocked(registry);
    registry.nextHandle = 1;
    registry.language = -1;
    ClearJournal();
    ClearInjections();
    std::vector<CameraDescription> cameras;
    std::string error;
    const CameraSdkStatus status = ReadSource(source, argument, sourceName, cameras, error);
    InstallLocked(registry, std::move(cameras), std::move(error));
    return status;
}

std::shared_ptr<SimCamera> CameraOfHandle(CameraHandle handle) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    EnsureLoadedLocked(registry);
    const auto found = registry.handles.find(handle);
    return found == registry.handles.end() ? nullptr : found->second;
}

std::shared_ptr<SimCamera> CameraAtIndex(int index) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    EnsureLoadedLocked(registry);
    if (index < 0 || index >= static_cast<int>(registry.cameras.size())) return nullptr;
    return registry.cameras[index];
}

}  // namespace camsim
