#pragma once
#include <functional>

#include "app/MainForm.h"

namespace app {

struct TVelnorOptions {
  TForm1Options Form;
  // Test seam: answers the program's message boxes instead of showing them.
  forms::TApplication::TMessageBoxHook MessageBoxHook;
  // Test seam: runs once the main window exists, before the event loop starts.
  std::function<void(TForm1&)> OnFormCreated;
  // One player per session: the first start owns the session-bus name, a later start with a
  // stream hands it over and ends with 0, one without raises the first player's window and ends
  // with 0. Off, every start is a player of its own.
  bool SingleInstance = false;
};

// The entry sequence: application object, title, main window, event loop, teardown. A stream on
// the command line (a URL or a playlist file) plays in place of the default station; input that
// cannot be played is said in a message box once the window is up, and the start goes on.
// Returns the process exit code: 0 after a normal end, 1 when the main window cannot be built.
// Uses the running QApplication if there is one, otherwise creates its own.
int RunVelnor(int argc, char** argv, const TVelnorOptions& options = {});

}  // namespace app
