// The four diagnostic switches of the /d option. Written once while the options
// are parsed, before any other thread exists; read-only afterwards.
#pragma once

namespace corvatel {

struct VerboseFlags {
  bool messages = false;       // value 1: diagnostics of the handlers of received messages
  bool reserved = false;       // value 2: stored, consulted nowhere
  bool traceReceived = false;  // value 4: trace of every received datagram
  bool traceSent = false;      // value 8: trace of every sent datagram
};

VerboseFlags& verbose();

}  // namespace corvatel
