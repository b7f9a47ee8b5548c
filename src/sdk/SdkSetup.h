// The registry reads that lead to the SDK library, shared by the module's load step and by
// `kbacq check`: both read and compose with this code, so they cannot disagree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"
#include "sdk/ModuleApp.h"

// Keeps the registry on one reading while it lives, so that the reads of one load decide on one
// file, read once.
class RegistryReadingHold {
public:
    RegistryReadingHold() { platform::HoldRegistryReading(); }
    ~RegistryReadingHold() { platform::ReleaseRegistryReading(); }
    RegistryReadingHold(const RegistryReadingHold&) = delete;
    RegistryReadingHold& operator=(const RegistryReadingHold&) = delete;
};

// Reads "Company" under the base key; false when the key or the value cannot be read (`info`
// says why the value could not).
bool ReadCompany(char (&company)[kCompanyBufferSize], platform::RegistryValueInfo* info = nullptr);
// The settings key of `company`; false when the name does not fit a path.
bool ComposeSettingsKeyName(const char* company, char (&keyName)[platform::kMaxPath]);
// Opens (or creates) the settings key named by the company; false when none is obtained.
bool OpenSettingsKey(platform::RegistryKey* key);
// Reads a setting into a zero-filled buffer whose last byte is forced to zero.
bool ReadSetting(platform::RegistryKey key, const char* name, char (&value)[kSettingBufferSize],
                 platform::RegistryValueInfo* info = nullptr);
// The language a "Language" text chooses: the comparison is exact.
int32_t LanguageIndexOf(const char* setting);
// "%s%s" of the directory and the SDK file name; false when the path does not fit, in which
// case `path` holds its cut start and must not be loaded.
bool ComposeSdkLibraryPath(const char* directory, char (&path)[platform::kMaxPath]);

// Where the SDK directory came from.
enum class SdkDirectorySource { kSdkPath, kCurrentDirectory, kNone };

// Why there is no SDK directory.
enum class SdkDirectoryProblem {
    kNone,
    kSdkPathEmpty,            // "SdkPath" is an empty text
    kSdkPathNotText,          // "SdkPath" is there, but of another type or malformed
    kCurrentDirectoryFailed,  // the current directory does not fit its buffer, or cannot be read
};

// The SDK directory of the load step, from what the settings key gave: "SdkPath" when it is a
// text that names a directory; the current directory when there is no key, no "SdkPath", or one
// too long for its buffer; none when "SdkPath" is there but empty or no text (it names no
// directory, and the current directory is no place the settings named; an empty one would
// name the filesystem's root), or when the current directory cannot be had (`*error` is the
// system's number). `directory` holds an empty text when there is none.
SdkDirectorySource ChooseSdkDirectory(bool sdkPathRead, const char* sdkPathText,
                                      const platform::RegistryValueInfo& sdkPathInfo,
                                      char (&directory)[kSettingBufferSize],
                                      SdkDirectoryProblem* problem, uint32_t* error);

// A value that could not be read, in words: "missing", "longer than 63 bytes" (`limit` the most
// bytes it may hold), "a REG_DWORD value (dword:), not a text", "not a well-formed quoted text".
void DescribeValueProblem(const platform::RegistryValueInfo& info, uint32_t limit, char* buffer,
                          size_t bufferSize);

// Every read of the load step, in its order, with what each found.
struct SdkSetup {
    platform::RegistryOrigin registry;
    bool baseKey = false;
    bool company = false;
    bool companyTooLong = false;  // "Company" is there, but does not fit its 64-byte buffer
    platform::RegistryValueInfo companyInfo;
    char companyText[kCompanyBufferSize] = {};
    bool settingsKeyNameFits = false;
    char settingsKeyName[platform::kMaxPath] = {};
    bool settingsKey = false;
    bool language = false;
    platform::RegistryValueInfo languageInfo;
    char languageText[kSettingBufferSize] = {};
    int32_t languageIndex = 0;
    bool sdkPath = false;
    bool sdkPathTooLong = false;
    platform::RegistryValueInfo sdkPathInfo;
    char sdkPathText[kSettingBufferSize] = {};
    SdkDirectorySource directorySource = SdkDirectorySource::kNone;
    SdkDirectoryProblem directoryProblem = SdkDirectoryProblem::kNone;
    uint32_t directoryError = 0;  // of kCurrentDirectoryFailed
    char directory[kSettingBufferSize] = {};
    bool libraryPathFits = false;
    char libraryPath[platform::kMaxPath] = {};
};

// Walks the reads of the load step without loading anything, on one reading of the registry.
void ReadSdkSetup(SdkSetup* setup);

// The registry key in the form a .reg file names it: "[HKEY_LOCAL_MACHINE\<path>]".
void DescribeKey(const char* path, char* buffer, size_t bufferSize);

// Why the load step refuses, in one line naming the file and the key or value concerned: the
// first of the registry, the base key, "Company" and the SDK library that fails; when all the
// reads succeed, the library at the composed path did not load, and `loadError` (what the
// loader said, may be empty) says why.
void DescribeSetupProblem(const SdkSetup& setup, const char* loadError, char* line,
                          size_t lineSize);

// After a refused attach on a platform where nothing else would say why: the reason, once, on
// standard error.
void ExplainRefusedAttach();
