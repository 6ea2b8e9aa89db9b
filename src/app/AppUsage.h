#pragma once

#include <string>

namespace kelvaro {

// What `kelvaro --help` prints: how the program is started and the dialog's own help (the text F1
// shows), wrapped for a terminal. The manual page is made from it, so it needs no display.
std::string AppUsageText();

// Whether the arguments ask for the usage or the version rather than the dialog; if so prints it to
// stdout and sets nStatus to the exit status. Anything else is the dialog's (Qt takes its own).
bool AnswerUsageCall(int argc, char** argv, int& nStatus);

}  // namespace kelvaro
