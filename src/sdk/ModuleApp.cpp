// Module lifecycle: registry look-up, loading and binding the camera SDK, unloading.
#include "sdk/ModuleApp.h"

#include <cstdio>
#include <cstring>

#include "messages/MessageTable.h"
#include "sdk/SdkEntryPoints.h"
#include "sdk/SdkSetup.h"

bool gbSdkReady = false;
platform::LibraryHandle ghSdkModule = nullptr;
int32_t LanguageIndex = kLanguageEnglish;
CAcqInterfaceApp theApp;

namespace {

// Longest failure message: the format, a path of kMaxPath bytes and an error number.
constexpr size_t kLoadMessageSize = 512;
constexpr size_t kLoadCaptionSize = 16;
// Stands for a current directory that cannot be read at all in the failure message.
constexpr const char* kCurrentDirectoryShown = ".";

// The failure texts and captions are contracts: users and the tests see them byte for byte, so
// they keep their exact bytes, odd spacing included (" ,put the file", "!  Err"). Do not
// correct them.
constexpr const char* kLoadFailedEnglish =
    "Failed to load file[%s] ,put the file on the directory or re-install the platform and try "
    "again!  Err %d";
constexpr const char* kLoadFailedChinese =
    "\xCE\xC4\xBC\xFE[%s]\xBC\xD3\xD4\xD8\xCA\xA7\xB0\xDC ,\xC7\xEB\xC8\xB7\xC8\xCF\xB8\xC3\xC2"
    "\xB7\xBE\xB6\xB4\xE6\xD4\xDA\xB8\xC3\xCE\xC4\xBC\xFE\xBB\xF2\xD5\xDF\xD6\xD8\xD0\xC2\xBD\xF8"
    "\xD0\xD0\xB0\xB2\xD7\xB0! Err %d";
constexpr const char* kCaptionEnglish = "Error";
constexpr const char* kCaptionChinese = "\xB4\xED\xCE\xF3";

// The path goes into the message as it is: only the table's own text is in the row's code page.
void ReportLoadFailure(const char* path, int32_t language) {
    int error = static_cast<int>(platform::LastErrorNumber());
    // Only Simplified Chinese has its own text; Traditional Chinese reads the English one.
    bool chinese = language == kLanguageChinese;
    platform::CodePage codePage = chinese ? platform::kCodePageGb2312 : platform::kCodePageAscii;
    char format[kLoadMessageSize];
    platform::TextForDisplay(chinese ? kLoadFailedChinese : kLoadFailedEnglish, codePage, format,
                             sizeof format);
    char caption[kLoadCaptionSize];
    platform::TextForDisplay(chinese ? kCaptionChinese : kCaptionEnglish, codePage, caption,
                             sizeof caption);
    char message[kLoadMessageSize];
    std::snprintf(message, sizeof message, format, path, error);
    platform::ShowMessageBox(message, caption, platform::kCodePageDisplay);
}

// An SDK directory that cannot be had: the current directory does not fit its buffer or cannot
// be read. Nothing is loaded, since an empty directory would name a file at the filesystem's
// root; the message shows the directory as far as it can be read, with the true reason.
void ReportNoDirectory(int32_t language) {
    uint32_t reason = platform::LastErrorNumber();
    char directory[kLoadMessageSize];
    if (!platform::GetCurrentDirectoryText(directory, sizeof directory))
        std::snprintf(directory, sizeof directory, "%s", kCurrentDirectoryShown);
    char path[kLoadMessageSize];
    std::snprintf(path, sizeof path, "%s%s", directory, platform::kSdkLibraryFileName);
    platform::SetLastErrorNumber(reason);
    ReportLoadFailure(path, language);
}

// "SdkPath" is there but names no directory: nothing is loaded, and the message names the file
// the settings should lead to.
void ReportBadSdkPath(int32_t language) {
    platform::SetLastErrorNumber(platform::kBadSdkPathError);
    ReportLoadFailure(platform::kSdkLibraryFileName + 1, language);
}

}  // namespace

int32_t ReadLanguageSetting() {
    RegistryReadingHold hold;
    platform::RegistryKey key = nullptr;
    if (!OpenSettingsKey(&key)) return kLanguageEnglish;
    char language[kSettingBufferSize];
    int32_t index = kLanguageEnglish;
    if (ReadSetting(key, kLanguageValue, language)) index = LanguageIndexOf(language);
    platform::CloseRegistryKey(key);
    return index;
}

int LoadCameraSdk() {
    RegistryReadingHold hold;
    int32_t language = ReadLanguageSetting();

    char company[kCompanyBufferSize] = {};
    if (!ReadCompany(company)) return kSdkNoCompany;

    char sdkPath[kSettingBufferSize] = {};
    bool sdkPathRead = false;
    platform::RegistryValueInfo sdkPathInfo;
    platform::RegistryKey key = nullptr;
    if (OpenSettingsKey(&key)) {
        sdkPathRead = ReadSetting(key, kSdkPathValue, sdkPath, &sdkPathInfo);
        platform::CloseRegistryKey(key);
    }
    char directory[kSettingBufferSize];
    SdkDirectoryProblem problem = SdkDirectoryProblem::kNone;
    uint32_t error = 0;
    if (ChooseSdkDirectory(sdkPathRead, sdkPath, sdkPathInfo, directory, &problem, &error) ==
        SdkDirectorySource::kNone) {
        if (problem == SdkDirectoryProblem::kCurrentDirectoryFailed) {
            platform::SetLastErrorNumber(error);
            ReportNoDirectory(language);
        } else {
            ReportBadSdkPath(language);
        }
        return kSdkLibraryNotLoaded;
    }

    char path[platform::kMaxPath];
    // A path that does not fit is never loaded: a cut path could name another file.
    platform::LibraryHandle library = nullptr;
    if (ComposeSdkLibraryPath(directory, path)) {
        library = platform::LoadLibraryFile(path);
    } else {
        platform::SetLastErrorNumber(platform::kPathTooLongError);
    }
    if (library == nullptr) {
        ReportLoadFailure(path, language);
        return kSdkLibraryNotLoaded;
    }

    ghSdkModule = library;
    BindSdkEntryPoints(library);
    return kSdkLoaded;
}

void UnloadCameraSdk() {
    if (ghSdkModule != nullptr) {
        platform::FreeLibraryFile(ghSdkModule);
        ghSdkModule = nullptr;
    }
}

bool CAcqInterfaceApp::OnModuleAttach() {
    if (gbSdkReady) return true;
    // One reading of the registry serves the load, the language and any explanation.
    RegistryReadingHold hold;
    if (LoadCameraSdk() != kSdkLoaded) {
        ExplainRefusedAttach();
        return false;
    }
    LanguageIndex = ReadLanguageSetting();
    SDK_CALL(CameraSdkInit, LanguageIndex);
    gbSdkReady = true;
    // One more load of ourselves keeps the interface in the process whatever the host releases.
    char ownPath[platform::kMaxPath];
    if (platform::GetOwnModulePath(ownPath, sizeof ownPath)) platform::PinLibrary(ownPath);
    return true;
}

void CAcqInterfaceApp::OnModuleDetach() {
    if (gbSdkReady) {
        gbSdkReady = false;
        UnloadCameraSdk();
    }
}

namespace platform {

bool ModuleAttach() { return theApp.OnModuleAttach(); }
void ModuleDetach() { theApp.OnModuleDetach(); }

}  // namespace platform
