#pragma once
// The built-in network addresses of the program (the station hosts live in the station table).
// They are build settings (cmake/VelnorHosts.cmake); a local build for the end-to-end tests points
// them at 127.0.0.1.

namespace app {

// The reachability probe: scheme http, path "/", no query.
extern const char* const kProbeURL;
// Host of kProbeURL, as the request's Host header carries it.
extern const char* const kProbeHost;
// The maker's home page, opened by the link on the face.
extern const char* const kHomePageURL;
// The name whose addresses are the open station directory's servers, with ":port" when it is not 443.
extern const char* const kDirectoryHost;

}  // namespace app
