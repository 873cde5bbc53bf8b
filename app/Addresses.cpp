#include "app/Addresses.h"

namespace app {

#ifdef VELNOR_LOCAL_HOSTS
const char* const kProbeHost = "127.0.0.1";
const char* const kProbeURL = "http://127.0.0.1:18080/";
const char* const kHomePageURL = "http://127.0.0.1:18082";
#else
// The API front of a public internet-radio directory; it answers a plain GET of "/" on port 80.
const char* const kProbeHost = "all.api.radio-browser.info";
const char* const kProbeURL = "http://all.api.radio-browser.info/";
const char* const kHomePageURL = "http://www.velnor.net";
#endif

}  // namespace app
