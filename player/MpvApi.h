#pragma once

#include <mpv/client.h>

namespace player {

// The libmpv client functions the player uses, resolved at run time (see MpvLibrary.h). Only the
// player's own sources see this header, so nothing else needs libmpv's headers.
struct TMpvApi {
  decltype(&::mpv_client_api_version) client_api_version;
  decltype(&::mpv_error_string) error_string;
  decltype(&::mpv_free_node_contents) free_node_contents;
  decltype(&::mpv_create) create;
  decltype(&::mpv_initialize) initialize;
  decltype(&::mpv_terminate_destroy) terminate_destroy;
  decltype(&::mpv_set_option_string) set_option_string;
  decltype(&::mpv_request_log_messages) request_log_messages;
  decltype(&::mpv_observe_property) observe_property;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
  decltype(&::mpv_wait_event) wait_event;
  decltype(&::mpv_command) command;
  decltype(&::mpv_command_ret) command_ret;
  decltype(&::mpv_set_property) set_property;
  decltype(&::mpv_get_property) get_property;
};

}  // namespace player
