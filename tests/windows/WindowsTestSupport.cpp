// Windows test helpers: registry scope and interface copies.
#include "windows/WindowsTestSupport.h"

#include <cstdio>
#include <cstring>

namespace wintest {

namespace {

constexpr DWORD kTextCapacity = 1024;

// A company of KorbelantiPrivate gives Software\KorbelantiPrivate\Settings; snprintf cuts the
// result at 259 characters.
std::string SettingsKeyOf(const std::string& company) {
    char key[MAX_PATH];
    std::snprintf(key, sizeof key, kSettingsKeyFormat, company.c_str());
    return key;
}

std::string CompanyKeyOf(const std::string& company) { return std::string("Software\\") + company; }

// Answers false and leaves *company untouched when the key or the value cannot be read.
bool ReadCompany(std::string* company) {
    char buffer[kTextCapacity] = {};
    DWORD size = sizeof buffer - 1;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBaseKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    LONG status = RegQueryValueExA(key, kCompanyValue, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    *company = buffer;
    return true;
}

void WriteText(const std::string& keyPath, const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size of a REG_SZ value counts its terminator, hence the added one: "Chinese" is stored
    // as 8 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// An existing key is opened rather than replaced, so callers that need an empty one delete it
// first.
void CreateKey(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
}

}  // namespace

std::string WindowsPath(const std::string& path) {
    char full[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed. Either failure hands the path back as given.
    if (length == 0 || length >= MAX_PATH) return path;
    // Trailing backslashes go, so callers can append "\\" and a name, but three characters always
    // stay: "C:\kit\" becomes "C:\kit" while "C:\" remains a root.
    std::string result(full);
    while (result.size() > 3 && result.back() == '\\') result.pop_back();
    return result;
}

std::string BinDirectory() { return WindowsPath(KB_BIN_DIR); }

std::string WorkDirectory() {
    std::string root = WindowsPath(KB_TEST_WORK_DIR);
    // CreateDirectoryA makes one level at a time, so the root comes first. A failure because the
    // directory already exists is expected and ignored.
    CreateDirectoryA(root.c_str(), nullptr);
    std::string own = root + "\\windows";
    CreateDirectoryA(own.c_str(), nullptr);
    return own;
}

// Compares the text without regard to case; it does not resolve relative parts or short names, so
// pass both paths in full form.
bool SamePath(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
}

RegistryScope::RegistryScope() { hadCompany_ = ReadCompany(&savedCompany_); }

RegistryScope::~RegistryScope() {
    for (const std::string& company : touchedCompanies_) {
        // The company found at construction is spared, because its key was on the machine before
        // the scope.
        if (!hadCompany_ || company != savedCompany_)
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, CompanyKeyOf(company).c_str());
    }
    if (hadCompany_) {
        WriteText(kBaseKey, kCompanyValue, savedCompany_);
    } else {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBaseKey);
    }
}

void RegistryScope::Apply(const RegistrySettings& settings) {
    if (settings.company == nullptr) {
        RemoveBaseKey();
        return;
    }
    // Has to come first: it records the company for the destructor to clean up, then the settings
    // key is built afresh below.
    SetCompanyOnly(settings.company);
    std::string settingsKey = SettingsKeyOf(settings.company);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, settingsKey.c_str());
    // Created even when neither value follows, so a case can have a settings key that is present
    // but empty.
    CreateKey(settingsKey);
    if (settings.language != nullptr) WriteText(settingsKey, "Language", settings.language);
    if (settings.writeSdkPath) WriteText(settingsKey, "SdkPath", settings.sdkPath);
}

void RegistryScope::SetCompanyOnly(const std::string& company) {
    // Deleting the whole key first leaves "Company" as its only value.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBaseKey);
    WriteText(kBaseKey, kCompanyValue, company);
    // Whatever the interface creates under the company is removed with the scope.
    touchedCompanies_.push_back(company);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SettingsKeyOf(company).c_str());
}

void RegistryScope::RemoveBaseKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBaseKey); }

std::string FreshInterfaceCopy() {
    // Numbers the copies within this process, from hAcqKorbelanti_1.dll on.
    static int copies = 0;
    std::string source = BinDirectory() + "\\" + kInterfaceFile;
    std::string target = WorkDirectory() + "\\hAcqKorbelanti_" + std::to_string(++copies) + ".dll";
    // FALSE lets a copy left by an earlier run be overwritten. A failed copy answers an empty
    // string, which callers check before loading.
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) return std::string();
    return target;
}

Herror CallFGInit(HMODULE module, FGClass* fgclass) {
    auto init =
        reinterpret_cast<FGInitProc>(reinterpret_cast<void*>(GetProcAddress(module, "FGInit")));
    // Answers 0 without touching the record when the module has no FGInit.
    if (init == nullptr) return 0;
    // Cleared first, so whatever is set afterwards was written by FGInit.
    std::memset(fgclass, 0, sizeof *fgclass);
    return init(nullptr, fgclass);
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH] = {};
    if (module == nullptr || GetModuleFileNameA(module, path, MAX_PATH) == 0) return std::string();
    return path;
}

// The current directory belongs to the whole process, so the change reaches other threads, and
// nested scopes must end in reverse order.
CurrentDirectoryScope::CurrentDirectoryScope(const std::string& directory) {
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    saved_ = saved;
    // A failed change leaves the directory as it was and is told only through Changed().
    changed_ = SetCurrentDirectoryA(directory.c_str()) != 0;
}

CurrentDirectoryScope::~CurrentDirectoryScope() { SetCurrentDirectoryA(saved_.c_str()); }

}  // namespace wintest
