// Windows test helpers: the real registry under HKEY_LOCAL_MACHINE and fresh copies of the
// interface library.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "halcon/halcon.h"

namespace wintest {

constexpr const char* kBaseKey = "Software\\Zazizozu Dorazo";
constexpr const char* kCompanyValue = "Company";
constexpr const char* kSettingsKeyFormat = "Software\\%s\\Settings";
constexpr const char* kInterfaceFile = "hAcqKorbelanti.dll";
constexpr const char* kSdkFile = "KBCAMSDK.dll";
// The loader's answer when a module's attach step refuses the load.
constexpr DWORD kAttachRefused = ERROR_DLL_INIT_FAILED;
constexpr DWORD kFileNotFound = ERROR_MOD_NOT_FOUND;

// The absolute Windows form of a directory given in either form.
std::string WindowsPath(const std::string& path);
std::string BinDirectory();
// A directory of this test program's own under the build's test work directory.
std::string WorkDirectory();
bool SamePath(const std::string& a, const std::string& b);

// Registry settings of one case. A null text leaves the value out.
struct RegistrySettings {
    const char* company;  // the base key is left out entirely when null
    const char* language;
    std::string sdkPath;
    bool writeSdkPath;
};

// Writes the settings over the registry for the scope's life and puts back what was there.
class RegistryScope {
public:
    RegistryScope();
    ~RegistryScope();
    RegistryScope(const RegistryScope&) = delete;
    RegistryScope& operator=(const RegistryScope&) = delete;

    // The base key with "Company", and the settings key named by it, exactly as given.
    void Apply(const RegistrySettings& settings);
    // Writes the base key with "Company" alone and removes that company's settings key.
    void SetCompanyOnly(const std::string& company);
    void RemoveBaseKey();

private:
    bool hadCompany_ = false;
    std::string savedCompany_;
    std::vector<std::string> touchedCompanies_;
};

// A copy of the built interface library under a name of its own: a module that has attached
// once stays in the process, so each case that loads the interface loads a fresh copy.
std::string FreshInterfaceCopy();

// Calls the module's FGInit with an empty class record; answers its status.
Herror CallFGInit(HMODULE module, FGClass* fgclass);

// The full path of a loaded module, or empty.
std::string ModulePath(HMODULE module);

// Restores the current directory when the scope ends.
class CurrentDirectoryScope {
public:
    explicit CurrentDirectoryScope(const std::string& directory);
    ~CurrentDirectoryScope();
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;
    bool Changed() const { return changed_; }

private:
    std::string saved_;
    bool changed_ = false;
};

}  // namespace wintest
