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
};

// The entry sequence: application object, title, main window, event loop, teardown.
// Returns the process exit code: 0 after a normal end, 1 when the main window cannot be built.
// Uses the running QApplication if there is one, otherwise creates its own.
int RunVelnor(int argc, char** argv, const TVelnorOptions& options = {});

}  // namespace app
