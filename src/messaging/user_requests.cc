#include "messaging/user_requests.h"

namespace corvatel {

// Not wired yet: the request datagrams do not exist, so nothing is sent and
// nobody is blocked.
int beepUser(ChatContext&, std::string_view) { return 0; }
int pingUser(ChatContext&, std::string_view) { return 0; }
int requestInfo(ChatContext&, std::string_view) { return 0; }
int ignoreUser(ChatContext&, std::string_view, long long) { return 0; }

}  // namespace corvatel
