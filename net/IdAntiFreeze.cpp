#include "net/IdAntiFreeze.h"

#include "net/IdHTTP.h"

namespace net {

namespace {
// Touched only by the UI thread, like the anti-freeze itself.
TIdAntiFreeze* registered = nullptr;
}  // namespace

TIdAntiFreeze::TIdAntiFreeze() {
  if (registered) throw EIdException("Only one TIdAntiFreeze can exist per application.");
  registered = this;
}

TIdAntiFreeze::~TIdAntiFreeze() {
  if (registered == this) registered = nullptr;
}

TIdAntiFreeze* GAntiFreeze() { return registered; }

}  // namespace net
