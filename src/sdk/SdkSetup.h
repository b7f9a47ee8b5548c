// The registry reads that lead to the SDK library, shared by the module's load step and by
// `kbacq check`: both read and compose with this code, so they cannot disagree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"
#include "sdk/ModuleApp.h"

// Reads "Company" under the base key; false when the key or the value cannot be read.
bool ReadCompany(char (&company)[kCompanyBufferSize]);
// The settings key of `company`; false when the name does not fit a path.
bool ComposeSettingsKeyName(const char* company, char (&keyName)[platform::kMaxPath]);
// Opens (or creates) the settings key named by the company; false when none is obtained.
bool OpenSettingsKey(platform::RegistryKey* key);
// Reads a setting into a zero-filled buffer whose last byte is forced to zero.
bool ReadSetting(platform::RegistryKey key, const char* name, char (&value)[kSettingBufferSize]);
// The language a "Language" text chooses: the comparison is exact.
int32_t LanguageIndexOf(const char* setting);
// "%s%s" of the directory and the SDK file name; false when the path does not fit, in which
// case `path` holds its cut start and must not be loaded.
bool ComposeSdkLibraryPath(const char* directory, char (&path)[platform::kMaxPath]);

// Where the SDK directory came from.
enum class SdkDirectorySource { kSdkPath, kCurrentDirectory, kNone };

// Every read of the load step, in its order, with what each found.
struct SdkSetup {
    platform::RegistryOrigin registry;
    bool baseKey = false;
    bool company = false;
    bool companyTooLong = false;  // "Company" is there, but does not fit its 64-byte buffer
    char companyText[kCompanyBufferSize] = {};
    bool settingsKeyNameFits = false;
    char settingsKeyName[platform::kMaxPath] = {};
    bool settingsKey = false;
    bool language = false;
    char languageText[kSettingBufferSize] = {};
    int32_t languageIndex = 0;
    bool sdkPath = false;
    bool sdkPathTooLong = false;
    char sdkPathText[kSettingBufferSize] = {};
    SdkDirectorySource directorySource = SdkDirectorySource::kNone;
    char directory[kSettingBufferSize] = {};
    bool libraryPathFits = false;
    char libraryPath[platform::kMaxPath] = {};
};

// Walks the reads of the load step without loading anything.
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
