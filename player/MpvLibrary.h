#pragma once

// libmpv is opened at run time, not linked, because its couple of hundred libraries would
// otherwise hold up the program's start before its window is shown.

#include <functional>
#include <string>

namespace player {

struct TMpvApi;  // MpvApi.h

// The outcome of bringing libmpv in: the function table, or, when there is none, why (UTF-8 plain
// language, shown to the listener as it is).
struct TMpvLoad {
  const TMpvApi* api = nullptr;
  std::string error;
};

// Opens libmpv.so.2 (client API 2.x) once per process; any thread, never throws, never unloads.
TMpvLoad LoadMpvLibrary();

// How a backend brings libmpv in. Runs on a thread of its own; tests put their own in to watch the
// load or make it fail.
using TMpvLoader = std::function<TMpvLoad()>;

}  // namespace player
