#pragma once

#include <stdexcept>

namespace player {

// Raised by every player operation whose engine call fails. The message is UTF-8 plain language,
// because the application shows it unchanged in its error box.
class EPlayerError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

}  // namespace player
