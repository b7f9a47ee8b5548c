// Loading libraries, finding exports, the module's own path, pinning and the entry code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "RegistryCases.h"
#include "platform/Platform.h"

namespace {

using AttachCountFunction = int (*)();
using OwnPathFunction = int (*)(char*, uint32_t);

// Export lookup is by exact spelling, so these two names must match the probe library's exports
// letter for letter.
constexpr const char* kAttachCountExport = "ProbeAttachCount";
constexpr const char* kOwnPathExport = "ProbeOwnPath";
// Compared with the whole detach file, so missing or extra text fails the test as surely as a
// wrong word.
constexpr const char* kDetachLine = "detach\n";

std::string BinFile(const char* name) { return std::string(KB_BIN_DIR) + "/" + name; }

bool FileExists(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// An unreadable file gives an empty string, which never equals kDetachLine, so a detach that left
// no file fails the comparison.
std::string FileText(const char* path) {
    std::string bytes;
    return registry_cases::ReadWholeFile(path, &bytes) ? bytes : std::string();
}

// The length test comes first because the subtraction after it is unsigned: a text shorter than
// its end would wrap to a huge position and make compare throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int AttachCount(platform::LibraryHandle library) {
    auto count =
        reinterpret_cast<AttachCountFunction>(platform::FindExport(library, kAttachCountExport));
    // The -1 stands for a missing export and can't be mistaken for the count of 1 the tests
    // expect.
    return count != nullptr ? count() : -1;
}

// A function that answers a path into a caller's buffer, as GetOwnModulePath does.
template <typename PathFunction>
void ExpectExactFit(PathFunction answer, const std::string& path) {
    // The callers read the path into kMaxPath bytes, so a path that leaves room to spare there is
    // known to be whole. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_LT(path.size() + 1, platform::kMaxPath);
    // The size counts the closing zero: "/a/b" has 4 characters and needs 5 bytes.
    uint32_t exact = static_cast<uint32_t>(path.size() + 1);
    registry_cases::GuardedBuffer fits(exact);
    EXPECT_TRUE(answer(fits.data(), fits.size));
    EXPECT_EQ(fits.Text(), path);
    EXPECT_TRUE(fits.TailIntact());
    // One byte less would still hold the characters but not their zero, and a cut path must not
    // pass as an answer.
    registry_cases::GuardedBuffer shortBy1(exact - 1);
    EXPECT_FALSE(answer(shortBy1.data(), shortBy1.size));
    EXPECT_TRUE(shortBy1.TailIntact());
    EXPECT_TRUE(shortBy1.HoldsNoText());
    // A null buffer must be refused even when the size given with it would be enough.
    EXPECT_FALSE(answer(nullptr, exact));
}

TEST(Library, LoadingAMissingFileFailsWithAnErrorNumber) {
    EXPECT_EQ(platform::LoadLibraryFile(BinFile("kb-no-such-library").c_str()), nullptr);
    // Read straight after the failed load, before another platform call can replace the number.
    EXPECT_NE(platform::LastErrorNumber(), 0u);
    EXPECT_EQ(platform::LoadLibraryFile(nullptr), nullptr);
    EXPECT_NE(platform::LastErrorNumber(), 0u);
}

TEST(Library, FindsExportsByExactName) {
    platform::LibraryHandle library =
        platform::LoadLibraryFile(BinFile(KB_PROBE_ACCEPT_FILE).c_str());
    ASSERT_NE(library, nullptr) << platform::LastErrorNumber();
    EXPECT_NE(platform::FindExport(library, kAttachCountExport), nullptr);
    EXPECT_EQ(platform::FindExport(library, "ProbeNoSuchExport"), nullptr);
    // The same name in lower case must not be found, on Windows as elsewhere.
    EXPECT_EQ(platform::FindExport(library, "probeattachcount"), nullptr);
    EXPECT_EQ(platform::FindExport(library, nullptr), nullptr);
    EXPECT_EQ(platform::FindExport(nullptr, kAttachCountExport), nullptr);
    platform::FreeLibraryFile(library);
    // Nothing is checked here but that releasing a null handle returns.
    platform::FreeLibraryFile(nullptr);
}

// The entry code runs the module's attach on load and its detach on unload.
TEST(ModuleEntry, AttachesOnLoadAndDetachesOnUnload) {
    // A file left by an earlier run would make the check before the unload fail.
    std::remove(KB_PROBE_ACCEPT_DETACH_FILE);
    platform::LibraryHandle library =
        platform::LoadLibraryFile(BinFile(KB_PROBE_ACCEPT_FILE).c_str());
    ASSERT_NE(library, nullptr) << platform::LastErrorNumber();
    EXPECT_EQ(AttachCount(library), 1);
    EXPECT_FALSE(FileExists(KB_PROBE_ACCEPT_DETACH_FILE));
    platform::FreeLibraryFile(library);
    EXPECT_EQ(FileText(KB_PROBE_ACCEPT_DETACH_FILE), kDetachLine);
}

TEST(ModuleEntry, RefusedAttachFailsTheLoadWhereThePlatformAllows) {
    platform::LibraryHandle library =
        platform::LoadLibraryFile(BinFile(KB_PROBE_REFUSE_FILE).c_str());
    // Compares two truths, so a load that succeeds where it should fail and one that fails where
    // it should succeed are both caught.
    EXPECT_EQ(library == nullptr, platform::kAttachFailureFailsLoad);
    if (library != nullptr) {
        EXPECT_EQ(AttachCount(library), 1);
        platform::FreeLibraryFile(library);
    }
}

// After pinning, releasing the caller's handle no longer unloads the library.
TEST(ModuleEntry, PinnedLibraryStaysLoaded) {
    std::remove(KB_PROBE_PINNED_DETACH_FILE);
    std::string path = BinFile(KB_PROBE_PINNED_FILE);
    platform::LibraryHandle library = platform::LoadLibraryFile(path.c_str());
    ASSERT_NE(library, nullptr) << platform::LastErrorNumber();
    // Pinned while the caller's handle still holds the library, so that the release after it isn't
    // the last one.
    platform::PinLibrary(path.c_str());
    platform::FreeLibraryFile(library);
    EXPECT_FALSE(FileExists(KB_PROBE_PINNED_DETACH_FILE));

    library = platform::LoadLibraryFile(path.c_str());
    ASSERT_NE(library, nullptr);
    // A freshly loaded copy would also count 1; it is the missing detach file that shows the
    // library never left.
    EXPECT_EQ(AttachCount(library), 1);
    platform::FreeLibraryFile(library);
    EXPECT_FALSE(FileExists(KB_PROBE_PINNED_DETACH_FILE));
    platform::PinLibrary(nullptr);
}

// The path is that of the library holding the code, not of the program that loaded it.
TEST(OwnModulePath, NamesTheLibraryThatHoldsTheCode) {
    platform::LibraryHandle library =
        platform::LoadLibraryFile(BinFile(KB_PROBE_ACCEPT_FILE).c_str());
    ASSERT_NE(library, nullptr);
    auto ownPath = reinterpret_cast<OwnPathFunction>(platform::FindExport(library, kOwnPathExport));
    ASSERT_NE(ownPath, nullptr);
    char path[platform::kMaxPath];
    ASSERT_EQ(ownPath(path, sizeof path), 1);
    EXPECT_TRUE(EndsWith(path, KB_PROBE_ACCEPT_FILE)) << path;
    EXPECT_TRUE(FileExists(path)) << path;
    // The export answers an int, so the lambda turns it into the bool that ExpectExactFit checks.
    // The library must stay loaded until this returns, as each call runs its code.
    ExpectExactFit([&](char* buffer, uint32_t size) { return ownPath(buffer, size) == 1; }, path);
    platform::FreeLibraryFile(library);
}

TEST(OwnModulePath, NamesTheProgramForCodeInTheProgram) {
    char path[platform::kMaxPath];
    ASSERT_TRUE(platform::GetOwnModulePath(path, sizeof path));
    EXPECT_TRUE(FileExists(path)) << path;
    ExpectExactFit(platform::GetOwnModulePath, path);
}

TEST(CurrentDirectory, FitsExactlyOrFails) {
    char path[platform::kMaxPath];
    ASSERT_TRUE(platform::GetCurrentDirectoryText(path, sizeof path));
    EXPECT_NE(path[0], '\0');
    ExpectExactFit(platform::GetCurrentDirectoryText, path);
}

}  // namespace
