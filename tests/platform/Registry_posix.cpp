// The POSIX registry: the .reg file named by KB_REGISTRY_FILE, re-read at each open outside a
// hold, and only ever a regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "RegistryCases.h"
#include "platform/Platform.h"
#include "platform/common/RegistryFile.h"

namespace {

using registry_cases::GuardedBuffer;
using registry_cases::RegistryCase;

// Kept apart from the key's section so that the tests with long key paths can put the same value
// line under a section of their own.
constexpr const char* kCompanyLine = "\"Company\"=\"Korbelanti\"\n";
// The smallest export with something to read: header, one key, one value, with plain ASCII after
// the header. The tests open its key as registry_cases::kBaseKey, and pad it, edit its text or
// widen it to UTF-16 to make their own files.
const std::string kBaseFile = std::string(registry_cases::kHeader) +
                              "[HKEY_LOCAL_MACHINE\\Software\\Zazizozu Dorazo]\n" + kCompanyLine;

std::string WorkFile(const std::string& name) { return std::string(KB_TEST_WORK_DIR) + "/" + name; }

// Replaces a file left from an earlier run. The write goes in binary mode, since the cases depend
// on exact line ends, marks and sizes.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well: buffered bytes may reach the disk only here, and a full disk then shows here and
    // not at fwrite.
    return std::fclose(file) == 0 && ok;
}

// Points the registry at files of the test's own and puts the variable back afterwards.
class RegistryFile : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv(platform::kRegistryFileVariable);
        // Unset and set to an empty text are different states, so a flag records which one
        // TearDown has to restore.
        hadOld_ = old != nullptr;
        // The text is copied because the pointer from getenv may no longer be good once setenv has
        // changed the variable.
        if (hadOld_) old_ = old;
    }
    void TearDown() override {
        if (hadOld_) {
            setenv(platform::kRegistryFileVariable, old_.c_str(), 1);
        } else {
            unsetenv(platform::kRegistryFileVariable);
        }
    }
    // Changes the environment of the whole process. A key already open is not affected; the next
    // open outside a hold goes to the new path.
    static void UseFile(const std::string& path) {
        setenv(platform::kRegistryFileVariable, path.c_str(), 1);
    }
    // Writes the bytes as "platform-<name>.reg" in the work directory and selects that file:
    // "held" becomes platform-held.reg. A second call with another name leaves the first file on
    // disk as it was. A failed write is reported, but the test goes on.
    static std::string UseContent(const std::string& name, const std::string& bytes) {
        std::string path = WorkFile("platform-" + name + ".reg");
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
        UseFile(path);
        return path;
    }
    // Puts a read into one string that can be compared. A failed read gives "<failed>", so that it
    // cannot pass for a value that was read.
    static std::string ReadCompany(platform::RegistryKey key) {
        char buffer[registry_cases::kCompanyBuffer];
        if (!platform::ReadRegistryValue(key, "Company", buffer, sizeof buffer)) return "<failed>";
        return buffer;
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// RegistryFile already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RegistryFileCase : public RegistryFile, public testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistryFileCase, OpensAndReads) {
    const RegistryCase& c = GetParam();
    // A case names either a ready file among the fixtures or the content to write, and the fixture
    // wins if there is one.
    if (c.fixture != nullptr) {
        UseFile(std::string(KB_FIXTURE_DIR) + "/" + c.fixture);
    } else {
        UseContent(c.name, std::string(c.content));
    }
    platform::RegistryKey created = nullptr;
    // A registry held in a file gains no keys: open-or-create must succeed for just those keys
    // that a plain open finds.
    EXPECT_EQ(platform::OpenOrCreateRegistryKey(c.key, &created), c.keyExists);
    // Runs after a failed open too, when the key is still null; closing null is allowed.
    platform::CloseRegistryKey(created);

    platform::RegistryKey key = nullptr;
    ASSERT_EQ(platform::OpenRegistryKey(c.key, &key), c.keyExists);
    if (!c.keyExists) {
        EXPECT_EQ(key, nullptr);
        return;
    }
    GuardedBuffer buffer(c.bufferSize);
    // The read is told the case's size, which may be too small for the value. Whatever the
    // outcome, the bytes behind that size must stay as they were, which TailIntact checks next.
    EXPECT_EQ(platform::ReadRegistryValue(key, c.value, buffer.data(), buffer.size),
              c.readSucceeds);
    EXPECT_TRUE(buffer.TailIntact());
    if (c.readSucceeds) {
        EXPECT_EQ(buffer.Text(), c.text);
    } else {
        EXPECT_TRUE(buffer.HoldsNoText());
    }
    platform::CloseRegistryKey(key);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileCase, testing::ValuesIn(registry_cases::kRegistryCases),
                         [](const testing::TestParamInfo<RegistryCase>& info) {
                             // gtest takes only letters, digits and underscores in a test name,
                             // and each name once in a suite, so the cases supply their own.
                             return registry_cases::CaseName(info.param);
                         });

class RegistryFileValueCase : public RegistryFile,
                              public testing::WithParamInterface<registry_cases::ValueCase> {};

TEST_P(RegistryFileValueCase, SaysWhatTheValueIs) {
    const registry_cases::ValueCase& c = GetParam();
    // The prefix keeps these files apart from those of RegistryFileCase, which are named by the
    // bare case name.
    UseContent(std::string("value-") + c.name, std::string(c.content));
    platform::RegistryKey key = nullptr;
    ASSERT_EQ(platform::OpenRegistryKey(c.key, &key), c.keyExists);
    if (!c.keyExists) return;
    GuardedBuffer buffer(c.bufferSize);
    platform::RegistryValueInfo info;
    // The return value only says whether a text was read; the state in info tells the refusals
    // apart, and the two must agree.
    EXPECT_EQ(platform::ReadRegistryValue(key, c.value, buffer.data(), buffer.size, &info),
              c.state == platform::kValueRead);
    EXPECT_EQ(info.state, c.state);
    EXPECT_TRUE(buffer.TailIntact());
    if (c.state == platform::kValueRead) {
        EXPECT_EQ(buffer.Text(), c.answer);
    }
    // The answer column has two uses: it is the text for a value that was read, and the type's
    // name for a value of another type.
    EXPECT_STREQ(info.type, c.state == platform::kValueOtherType ? c.answer : "");
    platform::CloseRegistryKey(key);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryFileValueCase,
                         testing::ValuesIn(registry_cases::kValueCases),
                         [](const testing::TestParamInfo<registry_cases::ValueCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RegistryFile, MissingFileOpensNothing) {
    // No test here writes a file of this name, so none can be left over from an earlier run.
    UseFile(WorkFile("platform-no-such-file.reg"));
    platform::RegistryKey key = nullptr;
    EXPECT_FALSE(platform::OpenRegistryKey(registry_cases::kBaseKey, &key));
    // Open-or-create makes neither the missing file nor a key in it.
    EXPECT_FALSE(platform::OpenOrCreateRegistryKey(registry_cases::kBaseKey, &key));
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryFile, DirectoryOpensNothing) {
    // On Linux a directory can be opened for reading and fails only at the read itself, so a
    // successful open of the path proves nothing.
    UseFile(KB_TEST_WORK_DIR);
    platform::RegistryKey key = nullptr;
    EXPECT_FALSE(platform::OpenRegistryKey(registry_cases::kBaseKey, &key));
}

TEST_F(RegistryFile, FileUpToTheSizeLimitIsRead) {
    std::string bytes = kBaseFile;
    // Padding with line feeds adds only blank lines, so the size is the one thing that changes and
    // the export stays well formed.
    bytes.resize(platform::kMaxRegistryFileBytes, '\n');
    UseContent("size-limit", bytes);
    platform::RegistryKey key = nullptr;
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &key));
    EXPECT_EQ(ReadCompany(key), "Korbelanti");
    platform::CloseRegistryKey(key);

    // One byte more, 1048577 in all, and the whole file is refused. It is not cut at the limit:
    // the key stands at the start and would still be found in a cut file.
    bytes.push_back('\n');
    UseContent("over-size-limit", bytes);
    EXPECT_FALSE(platform::OpenRegistryKey(registry_cases::kBaseKey, &key));
}

// Each open reads the file anew; a key already open keeps the file it was opened on.
TEST_F(RegistryFile, EachOpenReadsTheFileAgain) {
    UseContent("first", kBaseFile);
    platform::RegistryKey first = nullptr;
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &first));

    std::string second = kBaseFile;
    // 10 is the length of "Korbelanti", so the whole name is replaced and the quotes around it
    // stay.
    second.replace(second.find("Korbelanti"), 10, "Other");
    UseContent("second", second);
    platform::RegistryKey again = nullptr;
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &again));
    EXPECT_EQ(ReadCompany(again), "Other");
    // The older key is read after the newer one, which shows that the second open did not replace
    // the data behind the first.
    EXPECT_EQ(ReadCompany(first), "Korbelanti");
    platform::CloseRegistryKey(again);
    platform::CloseRegistryKey(first);
}

// Within a hold every open and the inspection see the reading made at the first of them; after
// the last release the file is read again. A key open across the release keeps its reading.
TEST_F(RegistryFile, HoldKeepsOneReading) {
    UseContent("held", kBaseFile);
    std::string other = kBaseFile;
    other.replace(other.find("Korbelanti"), 10, "Other");

    platform::HoldRegistryReading();
    // Holds are counted: after two of them the first release leaves the reading in force and only
    // the second ends it.
    platform::HoldRegistryReading();
    platform::RegistryKey first = nullptr;
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &first));
    // Both the variable and the content are now different, and this content opens nothing when
    // read. Whatever succeeds from here to the last release therefore comes from the held reading.
    UseContent("held-later", "not an export");
    platform::RegistryOrigin origin;
    platform::InspectRegistry(&origin);
    EXPECT_EQ(origin.state, platform::kRegistryReadable) << origin.problem;
    platform::RegistryKey again = nullptr;
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &again));
    EXPECT_EQ(ReadCompany(again), "Korbelanti");
    platform::CloseRegistryKey(again);
    // One of the two holds is still left, so the open that follows must still succeed on the first
    // file's text.
    platform::ReleaseRegistryReading();
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &again));
    platform::CloseRegistryKey(again);
    platform::ReleaseRegistryReading();

    EXPECT_EQ(ReadCompany(first), "Korbelanti");
    platform::CloseRegistryKey(first);
    // The hold is over, so "not an export" is read at last and refused. The failure proves that
    // the old reading was dropped; the next content then proves that a good file is picked up
    // again.
    EXPECT_FALSE(platform::OpenRegistryKey(registry_cases::kBaseKey, &again));
    UseContent("held-other", other);
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &again));
    EXPECT_EQ(ReadCompany(again), "Other");
    platform::CloseRegistryKey(again);
    // A release without a hold changes nothing.
    platform::ReleaseRegistryReading();
}

struct SpecialFileCase {
    const char* name;
    const char* path;  // null: a FIFO the test makes
    // The whole message, compared for equality, so a change of wording in the platform code has to
    // be made here as well.
    const char* problem;
};

// gtest finds this through the argument's namespace and prints the case's name in its messages, in
// place of the raw bytes of the struct.
void PrintTo(const SpecialFileCase& c, std::ostream* os) { *os << c.name; }

const SpecialFileCase kSpecialFileCases[] = {
    {"Fifo", nullptr, "cannot be read: it is a FIFO, not a regular file"},
    {"CharacterDevice", "/dev/null",
     "cannot be read: it is a character device, not a regular file"},
    {"Directory", KB_TEST_WORK_DIR, "cannot be read: it is a directory, not a regular file"},
};

class RegistrySpecialFile : public RegistryFile,
                            public testing::WithParamInterface<SpecialFileCase> {};

// Nothing that is no regular file is read, and nothing waits: a FIFO without a writer would
// block an open for ever. Should the reads block, a writer comes after a while to end them.
TEST_P(RegistrySpecialFile, IsRefusedAtOnce) {
    const SpecialFileCase& c = GetParam();
    std::string path = c.path != nullptr ? c.path : WorkFile("platform-fifo.reg");
    if (c.path == nullptr) {
        // A FIFO left by an earlier run would make mkfifo fail with EEXIST. The result is ignored
        // because there is usually nothing to remove.
        std::remove(path.c_str());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    UseFile(path);
    // The reads run on a thread of their own so that this one can time them. The lambda captures
    // nothing and returns its results by value, so the threads share no test data.
    auto reads = std::async(std::launch::async, [] {
        platform::RegistryOrigin origin;
        platform::InspectRegistry(&origin);
        platform::RegistryKey key = nullptr;
        const bool opened = platform::OpenRegistryKey("", &key);
        platform::CloseRegistryKey(key);
        return std::make_pair(origin, opened);
    });
    // A refusal should come at once; 20 seconds leave room for a loaded machine and still tell a
    // slow run from a blocked one.
    const bool blocked = reads.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
    if (blocked) {
        // Writers that open and close at once let each blocked open see an empty file.
        for (int i = 0;
             i < 3 && reads.wait_for(std::chrono::seconds(1)) != std::future_status::ready; ++i) {
            // With O_NONBLOCK an open for writing fails with ENXIO when no reader waits; without
            // it this thread could block as well.
            int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
    }
    // get waits without a limit, and so would the future's destructor. The blocked reads must
    // therefore be let go first, or the test would hang where it should fail.
    const auto [origin, opened] = reads.get();
    EXPECT_FALSE(blocked) << "the reads waited for a writer";
    EXPECT_EQ(origin.state, platform::kRegistryUnreadable);
    EXPECT_STREQ(origin.problem, c.problem);
    EXPECT_FALSE(opened);
}

INSTANTIATE_TEST_SUITE_P(Files, RegistrySpecialFile, testing::ValuesIn(kSpecialFileCases),
                         [](const testing::TestParamInfo<SpecialFileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RegistryFile, KeyPathLongerThanAPathFails) {
    // "Software\" has 9 characters, so the path is 9 longer than kMaxPath.
    std::string longKey = "Software\\" + std::string(platform::kMaxPath, 'k');
    // The file does hold this long key, so the open can fail only for the length and not because
    // the key is missing.
    UseContent("long-key", std::string(registry_cases::kHeader) + "[HKEY_LOCAL_MACHINE\\" +
                               longKey + "]\n" + kCompanyLine);
    platform::RegistryKey key = nullptr;
    EXPECT_FALSE(platform::OpenRegistryKey(longKey.c_str(), &key));
    // With its ending zero this path takes exactly kMaxPath bytes. The file is written again with
    // the shortened key, since the first one has no section of that name.
    std::string fitting = longKey.substr(0, platform::kMaxPath - 1);
    UseContent("fitting-key", std::string(registry_cases::kHeader) + "[HKEY_LOCAL_MACHINE\\" +
                                  fitting + "]\n" + kCompanyLine);
    ASSERT_TRUE(platform::OpenRegistryKey(fitting.c_str(), &key));
    EXPECT_EQ(ReadCompany(key), "Korbelanti");
    platform::CloseRegistryKey(key);
}

TEST_F(RegistryFile, RefusesMissingArguments) {
    UseContent("arguments", kBaseFile);
    platform::RegistryKey key = nullptr;
    EXPECT_FALSE(platform::OpenRegistryKey(nullptr, &key));
    EXPECT_FALSE(platform::OpenRegistryKey(registry_cases::kBaseKey, nullptr));
    EXPECT_FALSE(platform::OpenOrCreateRegistryKey(nullptr, &key));
    // Old text in the buffer lets the check after the failed read show what the read did to it.
    char buffer[8] = "stale";
    EXPECT_FALSE(platform::ReadRegistryValue(nullptr, "Company", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    // A good key is needed from here on, so that the null name and the null buffer are the only
    // reasons to fail.
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &key));
    EXPECT_FALSE(platform::ReadRegistryValue(key, nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(platform::ReadRegistryValue(key, "Company", nullptr, sizeof buffer));
    platform::CloseRegistryKey(key);
    // Closing null does nothing, which the other tests use when they close after a failed open.
    platform::CloseRegistryKey(nullptr);
}

// A UTF-16 file as large as may be read, full of characters that take three bytes in UTF-8.
TEST_F(RegistryFile, Utf16FileUpToTheSizeLimitIsRead) {
    // Puts a zero byte after each character, which is UTF-16 with the low byte first: "K" becomes
    // 4B 00. This holds for ASCII only.
    auto utf16 = [](const std::string& ascii) {
        std::string bytes;
        for (char c : ascii) {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    std::string bytes = "\xFF\xFE" + utf16(kBaseFile) + utf16("\"Filler\"=\"");
    // Goes on while one more character (2 bytes) and the closing quote with its line feed (4
    // bytes) still fit. All sizes are even, so the loop stops 4 bytes below the limit and the
    // closing line fills the file exactly.
    while (bytes.size() + 2 + utf16("\"\n").size() <= platform::kMaxRegistryFileBytes) {
        // The bytes are the unit 0x0800, the first that needs three bytes in UTF-8. Converted, the
        // text is about half as large again as the file, so a limit put on the converted text
        // would refuse it. The length is given because the first byte is zero.
        bytes.append("\x00\x08", 2);
    }
    bytes += utf16("\"\n");
    bytes.resize(platform::kMaxRegistryFileBytes, '\0');
    UseContent("utf16-size-limit", bytes);
    platform::RegistryKey key = nullptr;
    ASSERT_TRUE(platform::OpenRegistryKey(registry_cases::kBaseKey, &key));
    EXPECT_EQ(ReadCompany(key), "Korbelanti");
    platform::CloseRegistryKey(key);
}

struct OriginCase {
    const char* name;
    const char* content;  // null: no such file
    bool directory;
    platform::RegistryState state;
    const char* form;     // a text the form must hold
    const char* problem;  // a text the problem must hold
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

// The form depends on the bytes: "\n" is reported as LF and "\r\n" as CRLF. REGEDIT4 alone means
// ANSI text, but behind a UTF-8 byte order mark the same line means UTF-8.
const OriginCase kOriginCases[] = {
    {"NoFile", nullptr, false, platform::kRegistryNotFound, "", "No such file"},
    {"Directory", nullptr, true, platform::kRegistryUnreadable, "", "cannot be read"},
    {"Empty", "", false, platform::kRegistryNotAnExport, "no text at all", "empty"},
    {"OtherFirstLine", "[HKEY_LOCAL_MACHINE\\Software]\r\n", false, platform::kRegistryNotAnExport,
     "CRLF", "neither \"Windows Registry Editor Version 5.00\" nor \"REGEDIT4\""},
    {"Version5", "Windows Registry Editor Version 5.00\n", false, platform::kRegistryReadable,
     "UTF-8 without byte order mark, LF line ends, \"Windows Registry Editor Version 5.00\"", ""},
    {"Regedit4", "REGEDIT4\r\n", false, platform::kRegistryReadable,
     "ANSI text, CRLF line ends, \"REGEDIT4\"", ""},
    {"Utf8Mark", "\xEF\xBB\xBFREGEDIT4\r\n", false, platform::kRegistryReadable,
     "UTF-8 with byte order mark, CRLF", ""},
};

class RegistryOriginCase : public RegistryFile, public testing::WithParamInterface<OriginCase> {};

TEST_P(RegistryOriginCase, SaysWhereAndWhy) {
    const OriginCase& c = GetParam();
    std::string path = WorkFile(std::string("platform-origin-") + c.name + ".reg");
    // A file from an earlier run would turn the case without a file into a readable one.
    std::remove(path.c_str());
    if (c.directory) {
        path = KB_TEST_WORK_DIR;
    } else if (c.content != nullptr) {
        ASSERT_TRUE(WriteFile(path, c.content));
    }
    UseFile(path);
    platform::RegistryOrigin origin;
    platform::InspectRegistry(&origin);
    EXPECT_EQ(origin.state, c.state) << origin.problem;
    // The location is the path just as the variable gives it, also when nothing can be read there.
    EXPECT_EQ(std::string(origin.location), path);
    EXPECT_STREQ(origin.chosenBy, platform::kRegistryFileVariable);
    EXPECT_NE(std::string(origin.form).find(c.form), std::string::npos) << origin.form;
    EXPECT_NE(std::string(origin.problem).find(c.problem), std::string::npos) << origin.problem;
    // What the inspection calls readable is what opens.
    platform::RegistryKey key = nullptr;
    EXPECT_EQ(platform::OpenRegistryKey("", &key), c.state == platform::kRegistryReadable);
    platform::CloseRegistryKey(key);
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryOriginCase, testing::ValuesIn(kOriginCases),
                         [](const testing::TestParamInfo<OriginCase>& info) {
                             return info.param.name;
                         });

TEST_F(RegistryFile, OriginNamesTheDefaultPathWhenTheVariableIsUnset) {
    // TearDown puts the variable back. The state is not checked, because it depends on whether
    // this machine has a file at the default path.
    unsetenv(platform::kRegistryFileVariable);
    platform::RegistryOrigin origin;
    platform::InspectRegistry(&origin);
    EXPECT_STREQ(origin.location, platform::kDefaultRegistryFile);
    EXPECT_NE(std::string(origin.chosenBy).find("default path"), std::string::npos);
}

TEST_F(RegistryFile, OriginCutsAnOverlongPath) {
    std::string path = "/" + std::string(2000, 'p');
    UseFile(path);
    platform::RegistryOrigin origin;
    platform::InspectRegistry(&origin);
    std::string location = origin.location;
    // The cut text fills the field up to its ending zero. This is an ASSERT because substr throws
    // if the text is shorter than the three characters taken next.
    ASSERT_EQ(location.size(), sizeof origin.location - 1);
    EXPECT_EQ(location.substr(location.size() - 3), "...");
    EXPECT_EQ(location.substr(0, 100), path.substr(0, 100));
}

TEST_F(RegistryFile, OriginOfATooLargeFile) {
    std::string bytes = kBaseFile;
    bytes.resize(platform::kMaxRegistryFileBytes + 1, '\n');
    UseContent("origin-too-large", bytes);
    platform::RegistryOrigin origin;
    platform::InspectRegistry(&origin);
    // Too large a file counts as no export, while kRegistryUnreadable is what directories, devices
    // and FIFOs get.
    EXPECT_EQ(origin.state, platform::kRegistryNotAnExport);
    EXPECT_NE(std::string(origin.problem).find("larger than 1048576 bytes"), std::string::npos);
}

}  // namespace
