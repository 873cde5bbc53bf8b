#pragma once

#include <string>

struct AVDictionary;
struct AVIOInterruptCB;

namespace player {

struct TEngineLimits;

// Sets what every https connection of the engine is opened with: the certificate is verified, its
// chain against the system's trust store (or the limits' own authorities) and its names against the
// host asked for.
void SetTlsOptions(AVDictionary** options, const TEngineLimits& limits);

// After `url` failed to open: whether the reason was a certificate the engine refused. Follows the
// address's plain-HTTP redirects itself and shakes hands with the https server they lead to, once
// verified and, only when that fails, once more without verifying and without sending anything over
// it. FFmpeg tells a refused certificate from any other failure only in its log text, so the
// handshake is what tells it here.
bool CertificateRefused(const std::string& url, const AVIOInterruptCB& interrupt, const TEngineLimits& limits);

}  // namespace player
