// The values come from the build's host configuration (cmake/VelnorHosts.cmake).
#include "app/Addresses.h"

#include <velnor/HostSettings.h>

namespace app {

const char* const kProbeHost = VELNOR_PROBE_HOST_NAME;
const char* const kProbeURL = "http://" VELNOR_PROBE_HOST "/";
const char* const kHomePageURL = "http://" VELNOR_HOME_PAGE_HOST;
const char* const kDirectoryHost = VELNOR_DIRECTORY_HOST;

}  // namespace app
