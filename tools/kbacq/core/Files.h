// Files written whole or not at all, created only where nothing is, never through a link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kbacq {

// What ends a directory's name in a path: "/", on Windows "\\" as well.
extern const char* const kPathSeparators;
// Whether the registry is the system's, which a .reg file is imported into (Windows), or the
// .reg file itself, which the interface reads as it is and one edits in place (POSIX).
extern const bool kRegistryImported;

// Creates `path` for writing, only when nothing is at that name (not even a link, which is
// never followed): O_CREAT|O_EXCL|O_NOFOLLOW, on Windows CREATE_NEW. Null with `reason` set
// otherwise; `exists` tells that the name was taken.
FILE* CreateNewFile(const std::string& path, bool* exists, std::string* reason);
// Renames `from` to `to`, replacing what is at `to`: a file, or a link itself, never the
// link's target (rename; on Windows MoveFileEx). False with `reason` set.
bool MoveFileOver(const std::string& from, const std::string& to, std::string* reason);

// The narrow form of `path` that the file calls above and fopen take, in the encoding the
// program's own arguments come in: string() on POSIX; on Windows the ANSI code page's, since
// std::filesystem's string() gives UTF-8 there, which the system would read otherwise. For the
// system only: messages take string().
std::string NativePath(const std::filesystem::path& path);

// "PREFIX_000012.png": the name of frame `number` that `grab` writes and the view's snapshot
// offers, PREFIX being the device as SafeFileName gives it.
std::string FrameFileName(const std::string& prefix, uint32_t number);

// A file at a frame name of one device in a directory: a regular file, or a link, which is
// never followed (a link's target is neither counted nor removed).
struct FrameFile {
    std::filesystem::path path;
    uint32_t number = 0;
};
// The frame files of `prefix` directly in `directory` (no subdirectory), by number: the names
// FrameFileName gives for some number, nothing else. `reason` is set when the directory cannot
// be read; what was found until then is answered.
std::vector<FrameFile> FindFrameFiles(const std::filesystem::path& directory,
                                      const std::string& prefix, std::string* reason);
// Removes each file (a link itself, not its target); false with `reason` at the first that
// cannot be removed, `removed` counting those that were.
bool RemoveFrameFiles(const std::vector<FrameFile>& files, size_t* removed, std::string* reason);

// Fills an open file; false with `reason` set when it cannot.
using FileWriter = std::function<bool(FILE* file, std::string* reason)>;
// Writes `path` whole or not at all: `write` fills a new file beside it (".NAME.xxxxxxxx.tmp",
// made as CreateNewFile makes it), which replaces what is at `path` (MoveFileOver) only once it
// is written and closed without fault. False with `reason` set otherwise; the temporary file is
// then removed and `path` keeps what it held.
bool WriteFileWhole(const std::string& path, const FileWriter& write, std::string* reason);

}  // namespace kbacq
