// Private ("mass") messages to one user or to everybody, and their
// confirmations.
//
// "msg" sends MassTextMsg to one user, "mass" one MassTextMsg to every user of
// the registry (the local user too), each datagram with its own id and to the
// address the user was last heard from. A user shown a MassTextMsg addressed
// to it answers, after a random delay, with MassTextMsgConfirm naming its
// status and the id of the datagram it confirms; the sender prints the
// confirmation as it comes, without matching it to what it sent. Every
// operation here is called with the registry's lock held. The sending
// operations return 0 after sending or after refusing their input with a
// message, else the failed send's value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvatel {

struct ChatContext;
struct Recipient;
class Dispatcher;

// The longest text of a MassTextMsg, in UTF-16 code units.
inline constexpr std::size_t kMaxMassTextUnits = 960;

// The msg command: `text` to the user named `nick` (sent under the nick as
// typed). Nothing is printed when it went out.
int sendMassTextMsg(ChatContext& chat, std::string_view nick, std::string_view text);
// The mass command: `text` to every user of the registry in list order; the
// first send that does not go out whole ends the loop.
int sendMassTextMsgToAll(ChatContext& chat, std::string_view text);
// Confirms the datagram whose id digits are `datagramId` to the user who sent it.
int sendMassTextMsgConfirm(ChatContext& chat, std::string_view datagramId, const Recipient& recipient);

// The name a confirmation line gives a status character: "Normal", "DND",
// "Away", "Offline", or the character itself.
std::string statusName(char status);

// Installs the handlers of MassTextMsg and MassTextMsgConfirm.
void installMassMessageHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
