// The only place that names the stations' hosts. The values come from the build's host
// configuration (cmake/VelnorHosts.cmake): the program's own, or a test build's local one.
#include "stations/Stations.h"

#include <velnor/HostSettings.h>

namespace player {

extern const char kDefaultStationHost[] = VELNOR_STATION10_HOST;
extern const char kStation1Host[] = VELNOR_STATION1_HOST;
extern const char kStation2Host[] = VELNOR_STATION2_HOST;
extern const char kStation6Host[] = VELNOR_STATION6_HOST;
extern const char kQQRadioHost[] = VELNOR_STATION3_5_HOST;
extern const char kCRIHost[] = VELNOR_STATION7_9_HOST;

}  // namespace player
