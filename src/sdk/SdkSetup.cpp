// The registry reads of the load step, and the words for the first one that fails.
#include "sdk/SdkSetup.h"

#include <cstdio>
#include <cstring>

#include "messages/MessageTable.h"

namespace {

// Finds the directory the camera SDK is loaded from by way of registry values, and puts the first
// obstacle on that way into words. The company text under a fixed key completes the name of a
// settings key, whose texts give the language and the SDK directory; that directory and the
// library's file name make the path. ReadSdkSetup walks these steps and records each outcome in an
// SdkSetup, and DescribeSetupProblem tests the record in the same order to write one line.
// ExplainRefusedAttach joins the two and prints the line. The library itself is not loaded here.
constexpr const char* kChineseSetting = "Chinese";
constexpr const char* kTradChineseSetting = "TradChinese";
constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr const char* kRefusalPrefix = "hAcqKorbelanti: the camera SDK is not loaded: ";

// Longest explanation: a file path, two key names, a library path and the loader's words.
constexpr size_t kLineSize = 4096;
// Room for a path of kMaxPath bytes and what DescribeKey puts around it: the hive name, two
// brackets and a backslash are 21 characters.
constexpr size_t kKeyTextSize = platform::kMaxPath + 32;
constexpr size_t kLoadErrorSize = 1024;

constexpr size_t kValueProblemSize = 96;
constexpr size_t kErrorTextSize = 256;

// Cuts a text that does not fit and still terminates it. The text is an argument and not the
// format, so a percent sign in it stays as it is.
void Copy(const char* text, char* buffer, size_t size) { std::snprintf(buffer, size, "%s", text); }

}  // namespace

// Clears `info` first, so that when the key does not open the caller finds the default state there
// and not that of an earlier read.
bool ReadCompany(char (&company)[kCompanyBufferSize], platform::RegistryValueInfo* info) {
    if (info != nullptr) *info = platform::RegistryValueInfo{};
    platform::RegistryKey key = nullptr;
    if (!platform::OpenRegistryKey(kCompanyKey, &key)) return false;
    // The result waits in a local so that the key is closed after a failed read too.
    bool read = platform::ReadRegistryValue(key, kCompanyValue, company, kCompanyBufferSize, info);
    platform::CloseRegistryKey(key);
    return read;
}

// snprintf returns the length the whole text would have had, so a length equal to the buffer size
// already means a cut: of 10 bytes, 9 hold characters and one the closing zero.
bool ComposeSettingsKeyName(const char* company, char (&keyName)[platform::kMaxPath]) {
    int length = std::snprintf(keyName, sizeof keyName, kSettingsKeyFormat, company);
    return length >= 0 && static_cast<size_t>(length) < sizeof keyName;
}

// Reads the company afresh instead of taking it from the caller, so it can be called on its own.
// After true the caller owns the key and has to close it.
bool OpenSettingsKey(platform::RegistryKey* key) {
    char company[kCompanyBufferSize] = {};
    if (!ReadCompany(company)) return false;
    char keyName[platform::kMaxPath];
    if (!ComposeSettingsKeyName(company, keyName)) return false;
    return platform::OpenOrCreateRegistryKey(keyName, key);
}

bool ReadSetting(platform::RegistryKey key, const char* name, char (&value)[kSettingBufferSize],
                 platform::RegistryValueInfo* info) {
    // Whatever the read does not write stays zero, so no earlier text shows behind a shorter one.
    std::memset(value, 0, sizeof value);
    bool read = platform::ReadRegistryValue(key, name, value, kSettingBufferSize, info);
    // Ends the text inside the buffer whatever the read left there, as strcmp and "%s" run on to a
    // zero.
    value[kSettingBufferSize - 1] = '\0';
    return read;
}

// Has no failure result: "chinese", an empty text and an unknown word alike give English.
int32_t LanguageIndexOf(const char* setting) {
    if (std::strcmp(setting, kChineseSetting) == 0) return kLanguageChinese;
    if (std::strcmp(setting, kTradChineseSetting) == 0) return kLanguageTradChinese;
    return kLanguageEnglish;
}

// Nothing is put between the two parts, so a separator has to come from one of them.
bool ComposeSdkLibraryPath(const char* directory, char (&path)[platform::kMaxPath]) {
    int length = std::snprintf(path, sizeof path, "%s%s", directory, platform::kSdkLibraryFileName);
    return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

SdkDirectorySource ChooseSdkDirectory(bool sdkPathRead, const char* sdkPathText,
                                      const platform::RegistryValueInfo& sdkPathInfo,
                                      char (&directory)[kSettingBufferSize],
                                      SdkDirectoryProblem* problem, uint32_t* error) {
    *problem = SdkDirectoryProblem::kNone;
    *error = 0;
    // Happens before `sdkPathText` is looked at, so the two must not share a buffer.
    directory[0] = '\0';
    if (sdkPathRead) {
        // An empty text was read successfully, so it ends the search here and does not fall back
        // to the current directory.
        if (sdkPathText[0] == '\0') {
            *problem = SdkDirectoryProblem::kSdkPathEmpty;
            return SdkDirectorySource::kNone;
        }
        Copy(sdkPathText, directory, sizeof directory);
        return SdkDirectorySource::kSdkPath;
    }
    // These two states alone bar the fallback; a value that is missing or too long goes on to the
    // current directory.
    if (sdkPathInfo.state == platform::kValueOtherType ||
        sdkPathInfo.state == platform::kValueMalformed) {
        *problem = SdkDirectoryProblem::kSdkPathNotText;
        return SdkDirectorySource::kNone;
    }
    // The error number is fetched straight after the failing call, before another system call can
    // replace it.
    if (!platform::GetCurrentDirectoryText(directory, sizeof directory)) {
        *problem = SdkDirectoryProblem::kCurrentDirectoryFailed;
        *error = platform::LastErrorNumber();
        return SdkDirectorySource::kNone;
    }
    return SdkDirectorySource::kCurrentDirectory;
}

void DescribeValueProblem(const platform::RegistryValueInfo& info, uint32_t limit, char* buffer,
                          size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    switch (info.state) {
        // DescribeSetupProblem asks for these words before it knows whether it needs them, so a
        // value that was read needs a case as well; its wording is then not printed.
        case platform::kValueRead:
        case platform::kValueMissing: std::snprintf(buffer, bufferSize, "missing"); break;
        // The limit leaves out the closing zero: the 64-byte company buffer gives "longer than 63
        // bytes".
        case platform::kValueTooLong:
            std::snprintf(buffer, bufferSize, "longer than %u bytes", static_cast<unsigned>(limit));
            break;
        case platform::kValueOtherType:
            std::snprintf(buffer, bufferSize, "a %s value, not a text", info.type);
            break;
        case platform::kValueMalformed:
            std::snprintf(buffer, bufferSize, "not a well-formed quoted text");
            break;
    }
}

void ReadSdkSetup(SdkSetup* setup) {
    if (setup == nullptr) return;
    *setup = SdkSetup{};
    // Lives until the function returns, so the company read below and the second one inside
    // OpenSettingsKey work on the same reading. ExplainRefusedAttach has its own hold around this
    // one, so holds nest.
    RegistryReadingHold hold;
    platform::InspectRegistry(&setup->registry);

    setup->company = ReadCompany(setup->companyText, &setup->companyInfo);
    setup->companyTooLong = setup->companyInfo.state == platform::kValueTooLong;
    platform::RegistryKey base = nullptr;
    // ReadCompany answers false for a missing key and for a missing value alike; this separate
    // open tells the two apart.
    setup->baseKey = platform::OpenRegistryKey(kCompanyKey, &base);
    platform::CloseRegistryKey(base);
    if (setup->company) {
        setup->settingsKeyNameFits =
            ComposeSettingsKeyName(setup->companyText, setup->settingsKeyName);
    }

    platform::RegistryKey settings = nullptr;
    // Needs no test of the earlier results: it repeats the company read and the name check, and
    // fails where they fail.
    setup->settingsKey = OpenSettingsKey(&settings);
    if (setup->settingsKey) {
        setup->language =
            ReadSetting(settings, kLanguageValue, setup->languageText, &setup->languageInfo);
        // Without a readable text the index keeps its default of 0.
        if (setup->language) setup->languageIndex = LanguageIndexOf(setup->languageText);
        setup->sdkPath =
            ReadSetting(settings, kSdkPathValue, setup->sdkPathText, &setup->sdkPathInfo);
        setup->sdkPathTooLong = setup->sdkPathInfo.state == platform::kValueTooLong;
        platform::CloseRegistryKey(settings);
    }
    // Also runs when no settings key was opened: `sdkPath` is then false and its info untouched,
    // which leads to the current directory.
    setup->directorySource =
        ChooseSdkDirectory(setup->sdkPath, setup->sdkPathText, setup->sdkPathInfo, setup->directory,
                           &setup->directoryProblem, &setup->directoryError);
    if (setup->directorySource != SdkDirectorySource::kNone) {
        setup->libraryPathFits = ComposeSdkLibraryPath(setup->directory, setup->libraryPath);
    }
}

void DescribeKey(const char* path, char* buffer, size_t bufferSize) {
    std::snprintf(buffer, bufferSize, "[%s\\%s]", kLocalMachine, path);
}

// The order of the branches matters: one failure makes the later flags false too. Without the base
// key, for example, `company` is false as well, yet the line has to name the key.
void DescribeSetupProblem(const SdkSetup& setup, const char* loadError, char* line,
                          size_t lineSize) {
    if (line == nullptr || lineSize == 0) return;
    const platform::RegistryOrigin& registry = setup.registry;
    char file[sizeof registry.location + sizeof registry.chosenBy + 32];
    std::snprintf(file, sizeof file, "%s %s (%s)", registry.kind, registry.location,
                  registry.chosenBy);
    char baseKey[kKeyTextSize];
    DescribeKey(kCompanyKey, baseKey, sizeof baseKey);

    if (registry.state != platform::kRegistryReadable) {
        std::snprintf(line, lineSize, "%s: %s", file, registry.problem);
    } else if (!setup.baseKey) {
        std::snprintf(line, lineSize, "%s has no key %s", file, baseKey);
    } else if (!setup.company) {
        char why[kValueProblemSize];
        DescribeValueProblem(setup.companyInfo, kCompanyBufferSize - 1, why, sizeof why);
        std::snprintf(line, lineSize, "%s: key %s has no readable \"%s\" (it is %s)", file, baseKey,
                      kCompanyValue, why);
    } else if (!setup.settingsKeyNameFits) {
        std::snprintf(line, lineSize, "%s: \"%s\" of %s is too long for a key name", file,
                      kCompanyValue, baseKey);
    } else {
        char settingsKey[kKeyTextSize];
        DescribeKey(setup.settingsKeyName, settingsKey, sizeof settingsKey);
        char origin[kKeyTextSize * 2];
        // Says where the directory came from, ahead of the branches below because several of them
        // quote it.
        if (setup.sdkPath) {
            std::snprintf(origin, sizeof origin, "\"%s\" of %s", kSdkPathValue, settingsKey);
        } else if (!setup.settingsKey) {
            std::snprintf(origin, sizeof origin, "the current directory, as %s is missing",
                          settingsKey);
        } else {
            // The 259 is spelled out here while the limit below is kSettingBufferSize - 1, so a
            // change of that size concerns both.
            std::snprintf(origin, sizeof origin,
                          "the current directory, as %s has no readable \"%s\"%s", settingsKey,
                          kSdkPathValue,
                          setup.sdkPathTooLong ? " (it is longer than 259 bytes)" : "");
        }
        char why[kValueProblemSize];
        DescribeValueProblem(setup.sdkPathInfo, kSettingBufferSize - 1, why, sizeof why);
        if (setup.directoryProblem == SdkDirectoryProblem::kSdkPathEmpty) {
            std::snprintf(line, lineSize,
                          "%s: \"%s\" of %s is empty: it names no directory, so no SDK library "
                          "is loaded",
                          file, kSdkPathValue, settingsKey);
        } else if (setup.directoryProblem == SdkDirectoryProblem::kSdkPathNotText) {
            std::snprintf(line, lineSize,
                          "%s: \"%s\" of %s is %s: it names no directory, so no SDK library is "
                          "loaded",
                          file, kSdkPathValue, settingsKey, why);
        } else if (setup.directorySource == SdkDirectorySource::kNone) {
            // Too long a path gets a sentence with the limit in bytes, which tells the reader more
            // than the system's number would.
            if (setup.directoryError == platform::kPathTooLongError) {
                std::snprintf(
                    line, lineSize,
                    "%s: the SDK directory would be %s, but that is longer than %zu bytes", file,
                    origin, platform::kMaxPath - 1);
            } else {
                char error[kErrorTextSize];
                platform::ErrorNumberText(setup.directoryError, error, sizeof error);
                std::snprintf(line, lineSize,
                              "%s: the SDK directory would be %s, but it cannot be read: %s (%u)",
                              file, origin, error, static_cast<unsigned>(setup.directoryError));
            }
        } else if (!setup.libraryPathFits) {
            // `libraryPath` holds the cut start of the path here, hence the dots after it.
            std::snprintf(line, lineSize,
                          "%s: the SDK directory from %s makes a library path longer than %zu "
                          "bytes: %s...",
                          file, origin, platform::kMaxPath - 1, setup.libraryPath);
        } else {
            // Reached when the reads gave a complete path, so the load itself is what failed. The
            // colon appears only when the loader left words; null and empty add nothing.
            std::snprintf(line, lineSize, "%s: the SDK library %s (from %s) does not load%s%s",
                          file, setup.libraryPath, origin,
                          loadError != nullptr && loadError[0] != '\0' ? ": " : "",
                          loadError != nullptr ? loadError : "");
        }
    }
}

void ExplainRefusedAttach() {
    RegistryReadingHold hold;
    if (!platform::kExplainsRefusedAttach) return;
    // What the loader said goes first: the registry reads below may not disturb it, but keep it.
    static char loadError[kLoadErrorSize];
    platform::LastLoadErrorText(loadError, sizeof loadError);
    // Static, as the record with its path buffers is large for a stack; calls must therefore not
    // overlap.
    static SdkSetup setup;
    ReadSdkSetup(&setup);
    static char line[kLineSize];
    DescribeSetupProblem(setup, loadError, line, sizeof line);
    std::fprintf(stderr, "%s%s\n", kRefusalPrefix, line);
    // Brings the line out at once even where standard error has been given a buffer.
    std::fflush(stderr);
}
