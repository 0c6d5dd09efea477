#include "protocol/outgoing.h"

#include "app/application.h"
#include "net/transport.h"

namespace corvatel {

std::vector<std::uint8_t> buildOwnDatagram(MessageType type, std::span<FieldSpec> fields) {
  Application& app = application();
  return buildDatagram(type, fields, app.datagramCounter(), &app.crypto());
}

int sendDatagramToAll(std::span<const std::uint8_t> datagram) {
  sendToAll(datagram);
  return 0;
}

int sendDatagramToUser(const User& user, std::span<const std::uint8_t> datagram) {
  const int sent = sendToUser(user, datagram);
  if (sent == static_cast<int>(datagram.size())) return 0;
  // Nothing sent is a failure too, and must not read as success.
  return sent != 0 ? sent : -1;
}

}  // namespace corvatel
