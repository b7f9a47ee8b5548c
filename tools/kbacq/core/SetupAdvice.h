// What check makes of set-up values that a shell or reg import has mangled, as text alone, so
// that the words of both platforms are tested on either.
#pragma once

#include <string>

namespace kbacq {

// The shell a user types the fix into: Windows' command prompt (%NAME%, set, %CD%) or a POSIX
// shell ($NAME, export, $PWD).
enum class Shell { kCommandPrompt, kPosix };
// This platform's (platform/Files_*.cpp).
extern const Shell kShell;

// Whether `path` is a Windows path whose backslashes are gone, as reg import drops a single
// backslash before a letter: a drive letter and colon with no separator after them nor anywhere
// in the rest ("C:kitshAcqKorbelanti-win64tools"), or the kit's folder names run together.
bool LostSeparators(const std::string& path);

// The fix for an "SdkPath" of `settingsKey` that lost its backslashes in the import.
std::string LostSeparatorsFix(const std::string& settingsKey, const std::string& path);

// What HALCON_ACQ_PATH's `value` shows of the variables the kit's line makes it of
// (%HALCONROOT%\bin\%HALCONARCH%, $HALCONROOT/bin/$HALCONARCH): those left as typed because
// they are not set, or those that were empty; "" when it shows nothing of the kind.
std::string EmptyVariablesNote(const std::string& value, Shell shell);

// The line that points HALCON_ACQ_PATH at the current folder.
std::string CurrentFolderCommand(Shell shell);

// The fix when the interface `file` is not found in the folder HALCON_ACQ_PATH (`value`) names:
// what its value shows, and the current folder when the interface lies there (`here`); "" when
// neither says more than that the file is not there.
std::string InterfacePathFix(const std::string& value, bool here, const std::string& file,
                             Shell shell);

}  // namespace kbacq
