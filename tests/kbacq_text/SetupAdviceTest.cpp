// check's reading of set-up values that lost their separators or were made of empty variables,
// in the words of both shells, whichever platform runs the test.
#include <gtest/gtest.h>

#include <string>

#include "core/SetupAdvice.h"

namespace {

using kbacq::Shell;

// One path as the set-up value would hold it, and whether it should be judged to have lost its
// separators. In these literals a doubled backslash stands for a single one in the path.
struct SeparatorCase {
    const char* path;
    bool lost;
};

// What Wine's reg import makes of single backslashes, beside paths that are sound.
const SeparatorCase kSeparatorCases[] = {
    {"C:kitshAcqKorbelanti-win64tools", true},
    {"Z:workbuildwin32kit-trialhAcqKorbelanti-win32tools", true},
    {"c:ProgramFilesKorbelantiSDK", true},
    // The first backslash written twice, the others single: the kit's folders run together.
    {"C:\\kitshAcqKorbelanti-win64tools", true},
    {"C:\\kits\\hacqkorbelanti-win64tools", true},
    {"C:\\kits\\hAcqKorbelanti-win64\\tools", false},
    {"C:\\Program Files\\Korbelanti\\SDK", false},
    {"C:/Program Files/Korbelanti/SDK", false},
    {"Z:\\work\\hAcqKorbelanti-win64\\toolsets", false},
    {"C:", false},
    {"C:\\", false},
    {"/usr/lib/korbelanti", false},
    {"relative", false},
    {"", false},
};

// The sound rows mark the limits of the judgement: a bare "C:" or "C:\" has no folders to run
// together, and "toolsets" after a proper separator is a folder of its own. The lower-case kit
// name that runs into "tools" must still be caught.
TEST(SetupAdvice, PathsThatLostTheirSeparators) {
    for (const SeparatorCase& c : kSeparatorCases)
        EXPECT_EQ(kbacq::LostSeparators(c.path), c.lost) << c.path;
}

// The advice is checked in pieces, so its other wording may change without breaking the test.
TEST(SetupAdvice, LostSeparatorsAskForDoubledBackslashes) {
    const std::string fix = kbacq::LostSeparatorsFix("[KEY]", "C:kitshAcqKorbelanti-win64tools");
    // The value is quoted in its mangled form, as it stands under the key, so that the user can
    // recognise it.
    EXPECT_NE(fix.find("\"SdkPath\" in [KEY] is \"C:kitshAcqKorbelanti-win64tools\""),
              std::string::npos)
        << fix;
    EXPECT_NE(fix.find("Write every backslash twice in the .reg file"), std::string::npos) << fix;
    EXPECT_NE(fix.find("import it again"), std::string::npos) << fix;
    // Never the advice to put the library into the mangled folder.
    EXPECT_EQ(fix.find("put "), std::string::npos) << fix;
}

// The note is a part that the answer must contain, except that an empty one demands an empty
// answer.
struct VariablesCase {
    const char* label;
    const char* value;
    Shell shell;
    const char* note;  // "" for none
};

// An empty variable shows by what it leaves behind: with no root the value starts at "\bin\", and
// with no architecture it ends there. So "\bin\x64-win64" blames HALCONROOT alone and
// "C:\halcon\BIN\" HALCONARCH alone, as case does not matter at the command prompt. The network
// path starts with two backslashes and a server name, so its root is not empty.
const VariablesCase kVariablesCases[] = {
    {"BothEmptyPrompt", "\\bin\\", Shell::kCommandPrompt,
     "HALCON_ACQ_PATH is \"\\bin\\\", as %HALCONROOT%\\bin\\%HALCONARCH% makes it while "
     "HALCONROOT and HALCONARCH are empty"},
    {"RootEmptyPrompt", "\\bin\\x64-win64", Shell::kCommandPrompt,
     "HALCON_ACQ_PATH is \"\\bin\\x64-win64\", as %HALCONROOT%\\bin\\%HALCONARCH% makes it while "
     "HALCONROOT is empty"},
    {"ArchEmptyPrompt", "C:\\halcon\\BIN\\", Shell::kCommandPrompt,
     "HALCON_ACQ_PATH is \"C:\\halcon\\BIN\\\", as %HALCONROOT%\\bin\\%HALCONARCH% makes it while "
     "HALCONARCH is empty"},
    // An interactive command prompt keeps a variable that is not set as it was typed.
    {"LeftAsTypedPrompt", "%HALCONROOT%\\bin\\%HALCONARCH%", Shell::kCommandPrompt,
     "HALCON_ACQ_PATH is \"%HALCONROOT%\\bin\\%HALCONARCH%\": %HALCONROOT% and %HALCONARCH% stay "
     "as typed, as the command prompt leaves a variable that is not set"},
    {"OneLeftAsTypedPrompt", "C:\\halcon\\bin\\%HALCONARCH%", Shell::kCommandPrompt,
     "\": %HALCONARCH% stays as typed, as the command prompt leaves a variable that is not set"},
    {"BothEmptyPosix", "/bin/", Shell::kPosix,
     "HALCON_ACQ_PATH is \"/bin/\", as $HALCONROOT/bin/$HALCONARCH makes it while HALCONROOT and "
     "HALCONARCH are empty"},
    // Sound folders, a network path, a percent sign that is no variable.
    {"SoundPrompt", "C:\\halcon\\bin\\x64-win64", Shell::kCommandPrompt, ""},
    {"NetworkPathPrompt", "\\\\server\\bin\\x64-win64", Shell::kCommandPrompt, ""},
    {"PercentInAName", "C:\\100% done\\bin\\x64", Shell::kCommandPrompt, ""},
    {"SoundPosix", "/opt/halcon/bin/x64-linux", Shell::kPosix, ""},
    // A POSIX folder named BIN is another folder, and a backslash no separator there.
    {"OtherCasePosix", "/opt/halcon/BIN/", Shell::kPosix, ""},
    {"BackslashPosix", "\\bin\\", Shell::kPosix, ""},
};

// GoogleTest finds this overload through the type's namespace, so it must stay beside the struct.
// Failures then show the label instead of the struct's raw bytes.
void PrintTo(const VariablesCase& c, std::ostream* os) { *os << c.label; }

// The fixture holds no state; it only ties the row type to the parameterised test, which runs once
// for each row.
class EmptyVariables : public testing::TestWithParam<VariablesCase> {};

TEST_P(EmptyVariables, AreNamed) {
    const VariablesCase& c = GetParam();
    const std::string note = kbacq::EmptyVariablesNote(c.value, c.shell);
    // Every string contains the empty string, so a search for an empty note would pass whatever
    // came back. Rows without a note need the exact comparison.
    if (c.note[0] == '\0') {
        EXPECT_EQ(note, "");
    } else {
        // A search rather than equality lets a row give only the telling part, as
        // OneLeftAsTypedPrompt does by starting at the quote that closes the value.
        EXPECT_NE(note.find(c.note), std::string::npos) << note;
    }
}

INSTANTIATE_TEST_SUITE_P(SetupAdvice, EmptyVariables, testing::ValuesIn(kVariablesCases),
                         [](const testing::TestParamInfo<VariablesCase>& info) {
                             // The label ends the test's name, as in
                             // SetupAdvice/EmptyVariables.AreNamed/BothEmptyPrompt, so labels must
                             // be unique within the table and hold no spaces or punctuation.
                             return info.param.label;
                         });

struct FixCase {
    const char* label;
    const char* value;
    // Whether the interface library lies in the current folder; the test passes it in, so no file
    // has to exist.
    bool here;
    Shell shell;
    const char* fix;  // "" when the fix has nothing to add
};

// The value and the library's place decide together. Empty variables are explained first and the
// remedy follows: the current folder if the library is there, otherwise setting the variables or
// the path. With a sound path, a library found here gives advice to copy it or try it from here,
// and one that is elsewhere gives no text.
const FixCase kFixCases[] = {
    {"EmptyVariablesInterfaceHere", "\\bin\\", true, Shell::kCommandPrompt,
     "HALCON_ACQ_PATH is \"\\bin\\\", as %HALCONROOT%\\bin\\%HALCONARCH% makes it while "
     "HALCONROOT and HALCONARCH are empty; the interface hAcqKorbelanti.dll lies in the current "
     "folder: set HALCON_ACQ_PATH=%CD%"},
    {"EmptyVariablesInterfaceElsewhere", "\\bin\\", false, Shell::kCommandPrompt,
     "HALCON_ACQ_PATH is \"\\bin\\\", as %HALCONROOT%\\bin\\%HALCONARCH% makes it while "
     "HALCONROOT and HALCONARCH are empty; set HALCONROOT and HALCONARCH (HALCON's set-up gives "
     "them to every new command prompt), or set HALCON_ACQ_PATH to the folder that holds "
     "hAcqKorbelanti.dll"},
    {"SoundPathInterfaceHere", "C:\\halcon\\bin\\x64-win64", true, Shell::kCommandPrompt,
     "the interface hAcqKorbelanti.dll lies in the current folder, not in the one HALCON_ACQ_PATH "
     "names: copy it there, or try it from here with set HALCON_ACQ_PATH=%CD%"},
    {"SoundPathInterfaceElsewhere", "C:\\halcon\\bin\\x64-win64", false, Shell::kCommandPrompt, ""},
    {"PosixInterfaceHere", "/bin/", true, Shell::kPosix,
     "the interface hAcqKorbelanti.dll lies in the current directory: export "
     "HALCON_ACQ_PATH=\"$PWD\""},
};

void PrintTo(const FixCase& c, std::ostream* os) { *os << c.label; }

class InterfacePathFix : public testing::TestWithParam<FixCase> {};

TEST_P(InterfacePathFix, SpeaksTheShell) {
    const FixCase& c = GetParam();
    // The library's name is handed in and repeated in the advice, so the POSIX row can use the
    // same .dll name.
    const std::string fix = kbacq::InterfacePathFix(c.value, c.here, "hAcqKorbelanti.dll", c.shell);
    if (c.fix[0] == '\0') {
        EXPECT_EQ(fix, "");
    } else {
        EXPECT_NE(fix.find(c.fix), std::string::npos) << fix;
    }
    // One shell's words only.
    if (c.shell == Shell::kPosix) {
        // A percent sign would be command prompt syntax such as %CD%, which a POSIX shell does not
        // expand. A new POSIX row should have none in its value, since advice that quotes the
        // value would then fail here.
        EXPECT_EQ(fix.find('%'), std::string::npos) << fix;
    } else {
        // Likewise "$PWD" means nothing to the command prompt. A row that expects no advice passes
        // this check trivially.
        EXPECT_EQ(fix.find('$'), std::string::npos) << fix;
    }
}

INSTANTIATE_TEST_SUITE_P(SetupAdvice, InterfacePathFix, testing::ValuesIn(kFixCases),
                         [](const testing::TestParamInfo<FixCase>& info) {
                             return info.param.label;
                         });

}  // namespace
