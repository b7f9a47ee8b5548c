// The terminal: its width, UTF-8 text, the program's path, and quiet interface messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kbacq {

// Readies the terminal for kbacq's UTF-8 text and progress bar; runs once, first.
void PrepareConsole();
// Whether standard output is a terminal, where the progress bar replaces a line a grab.
bool OutputIsTerminal();
// The full path of the running program, or "" when the system does not say.
std::string ProgramPath();

// The terminal's width, or 0 when standard output is no terminal.
size_t TerminalColumns();
// The width the text should fit: COLUMNS when it holds a number, else the terminal's width,
// else 0 (no limit: a pipe or a file).
size_t OutputColumns();

// While one lives, the interface's messages (message boxes on Windows, standard error lines on
// POSIX) are dismissed unseen: for opens that kbacq makes to ask the camera something, whose
// refusal is the answer and not news for the user. One implementation per platform.
class QuietMessages {
public:
    QuietMessages();
    ~QuietMessages();
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

private:
    intptr_t saved_ = -1;
};

}  // namespace kbacq
