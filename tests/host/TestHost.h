// What tests need of the host system on either platform: a local-machine registry holding the
// keys of a case, and the texts of the message boxes that an operation shows.
#pragma once

#include <string>

namespace kbtest {

// Makes the local-machine registry that this process reads hold exactly the keys and values of
// the .reg text `body` (sections "[HKEY_LOCAL_MACHINE\...]", "Name"="text" lines, and values of
// other types as dword: and hex(N): lines, each on one line; the header line may be left out),
// and nothing of an earlier call.
// POSIX: writes the text to `fileName` in the test work directory and points KB_REGISTRY_FILE
// at it. Windows: the process's HKEY_LOCAL_MACHINE is redirected to a key of its own, which is
// emptied and written through the registry calls, so test programs running side by side never
// see each other's cases; child processes see the machine's real registry.
void UseRegistry(const std::string& fileName, const std::string& body);
// The same for the .reg file at `path`, for a child process handed the file by its parent
// through KB_REGISTRY_FILE (POSIX: points KB_REGISTRY_FILE at it).
void UseRegistryFile(const std::string& path);
// Undoes UseRegistry: the process reads the machine's own registry again (POSIX: the default
// registry file).
void UseMachineRegistry();

// The data of a REG_EXPAND_SZ value as a Windows export writes it: "hex(2):" and the ASCII
// `text` in UTF-16LE bytes with its zero ("SdkPath"=hex(2):2f,00,...,00,00).
std::string ExpandStringData(const std::string& text);

// `command` in the form std::system runs it as written: cmd.exe drops the outer quotes of a
// command that starts with one, so on Windows the whole is quoted once more.
std::string SystemCommand(const std::string& command);

// Collects what message boxes show from construction until Take: one line "caption: text" per
// box ("text" alone when the caption is empty), in UTF-8.
// POSIX: the boxes' text on standard error. Windows: a hook on the calling thread reads every
// dialog box as it opens and closes it at once, as if OK had been clicked, so none waits.
class ShownMessages {
public:
    ShownMessages();
    ~ShownMessages();
    ShownMessages(const ShownMessages&) = delete;
    ShownMessages& operator=(const ShownMessages&) = delete;

    // Ends the capture and answers what was shown. The boxes' texts are read as `codePage`
    // (0 ASCII, 936 GB2312, 950 Big5), the code page of the rows the case expects.
    std::string Take(int codePage = 0);

private:
    bool taking_ = true;
};

}  // namespace kbtest
