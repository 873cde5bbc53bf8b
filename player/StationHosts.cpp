// The only place that names the stations' hosts. Compiled twice: as is for the program, and with
// VELNOR_LOCAL_HOSTS for a test build whose streams all come from one local server.
#include "player/Stations.h"

#ifdef VELNOR_LOCAL_HOSTS
#define VELNOR_STATION_HOST(real) "127.0.0.1:18081"
#else
#define VELNOR_STATION_HOST(real) real
#endif

namespace player {

extern const char kDefaultStationHost[] = VELNOR_STATION_HOST("live.velnor.net");
extern const char kStation1Host[] = VELNOR_STATION_HOST("203.0.113.17");
extern const char kStation2Host[] = VELNOR_STATION_HOST("203.0.113.42");
extern const char kStation6Host[] = VELNOR_STATION_HOST("203.0.113.61");
extern const char kQQRadioHost[] = VELNOR_STATION_HOST("mms.qqradio.velnor.net");
extern const char kCRIHost[] = VELNOR_STATION_HOST("mms.cri.velnor.net");

}  // namespace player
