// The module object: loads and binds the camera SDK when the interface library is loaded.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

// Registry locations, all under the local-machine root.
constexpr const char* kCompanyKey = "Software\\Zazizozu Dorazo";
constexpr const char* kCompanyValue = "Company";
constexpr const char* kSettingsKeyFormat = "Software\\%s\\Settings";
constexpr const char* kLanguageValue = "Language";
constexpr const char* kSdkPathValue = "SdkPath";
constexpr uint32_t kCompanyBufferSize = 64;
constexpr uint32_t kSettingBufferSize = 260;

// LoadCameraSdk results.
enum : int {
    kSdkLoaded = 0,
    kSdkLibraryNotLoaded = -1,
    kSdkNoCompany = -5,
};

extern bool gbSdkReady;
extern platform::LibraryHandle ghSdkModule;
extern int32_t LanguageIndex;

int32_t ReadLanguageSetting();
int LoadCameraSdk();
void UnloadCameraSdk();
// Resolves every SDK export name into SdkEntryPoints; a missing export leaves its entry null.
// Answers the number of entries bound.
int BindSdkEntryPoints(platform::LibraryHandle library);

class CAcqInterfaceApp {
public:
    constexpr CAcqInterfaceApp() = default;
    bool OnModuleAttach();
    void OnModuleDetach();
};

extern CAcqInterfaceApp theApp;
