/*
 * Opens libmpv at run time, collects the functions it exports in a table and hands out either that
 * table or the reason there is none. Open goes from dlopen to the symbols to the version check and
 * leaves at the first step that fails. LoadMpvLibrary wraps it and gives its callers the same
 * table pointer.
 */
#include "player/MpvLibrary.h"

#include <dlfcn.h>

#include <string>

#include "player/MpvApi.h"

namespace player {

namespace {

constexpr char kLibrary[] = "libmpv.so.2";
constexpr char kCannotLoad[] = "无法加载播放引擎: ";

// F is deduced from the table's member, and dlsym cannot check that type against the real
// function. `error` is written only when the symbol is missing.
template <typename F>
bool Resolve(void* library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  if (!function) error = std::string(kCannotLoad) + kLibrary + " 缺少 " + name;
  return function != nullptr;
}

TMpvLoad Open() {
  // Never closed: libmpv keeps threads and exit handlers of its own libraries for the life of the
  // process.
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror may return null, which std::string must not be built from, so the library name
    // stands in.
    const char* why = ::dlerror();
    return {nullptr, std::string(kCannotLoad) + (why ? why : kLibrary)};
  }
  // Static because the returned pointer has to outlive this call.
  static TMpvApi api;
  std::string error;
  // The && chain stops at the first missing symbol, so `error` names that one.
  const bool resolved =
      Resolve(library, "mpv_client_api_version", api.client_api_version, error) &&
      Resolve(library, "mpv_error_string", api.error_string, error) &&
      Resolve(library, "mpv_free_node_contents", api.free_node_contents, error) &&
      Resolve(library, "mpv_create", api.create, error) && Resolve(library, "mpv_initialize", api.initialize, error) &&
      Resolve(library, "mpv_terminate_destroy", api.terminate_destroy, error) &&
      Resolve(library, "mpv_set_option_string", api.set_option_string, error) &&
      Resolve(library, "mpv_request_log_messages", api.request_log_messages, error) &&
      Resolve(library, "mpv_observe_property", api.observe_property, error) &&
      Resolve(library, "mpv_set_wakeup_callback", api.set_wakeup_callback, error) &&
      Resolve(library, "mpv_wait_event", api.wait_event, error) && Resolve(library, "mpv_command", api.command, error) &&
      Resolve(library, "mpv_command_ret", api.command_ret, error) &&
      Resolve(library, "mpv_set_property", api.set_property, error) &&
      Resolve(library, "mpv_get_property", api.get_property, error);
  if (!resolved) return {nullptr, error};
  // The structures and enums compiled in here are those of the header's major version.
  const unsigned long version = api.client_api_version();
  // The major version sits above the low 16 bits: 0x00020003 is 2.3. A different minor version is
  // accepted.
  if (version >> 16 != MPV_CLIENT_API_VERSION >> 16) {
    return {nullptr, std::string(kCannotLoad) + kLibrary + " 的接口版本是 " + std::to_string(version >> 16) + "." +
                         std::to_string(version & 0xFFFF) + "，需要 " +
                         std::to_string(MPV_CLIENT_API_VERSION >> 16) + ".x"};
  }
  return {&api, {}};
}

}  // namespace

// A failure is kept like a success, so there is no second attempt. Threads arriving during the
// first call wait for it.
TMpvLoad LoadMpvLibrary() {
  // Tried once per process; later callers share the outcome.
  static const TMpvLoad loaded = Open();
  return loaded;
}

}  // namespace player
