#pragma once

namespace player {

// What one reply showed, from which a failed attempt's status is told. It describes the reply being
// awaited or read, never an earlier one: a playlist's host that answered says nothing of the servers
// its entries name, so every request starts from a fresh value.
struct TReplyObservation {
  bool answered = false;            // a server spoke: a reply head, an error status, or bytes that are no HTTP
  bool refused = false;             // the connection was refused
  bool noSuchHost = false;          // the host's name has no address
  bool closedEarly = false;         // MMS over TCP: the connection was taken, but no handshake followed
  bool certificateRefused = false;  // the https server's certificate failed verification
  bool timedOut = false;            // a deadline passed while it was awaited or read
  int httpStatus = 0;               // its error status (400..599); 0 when it sent none
};

}  // namespace player
