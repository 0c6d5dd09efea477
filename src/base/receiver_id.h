// The name of one receiver of one network start, held by value: users remember
// where they were heard by this id, never by a pointer, so a datagram handled
// while the network is rebuilt cannot reach a receiver that is gone. Every
// network start has a generation of its own; an id of an older generation
// names nothing.
#pragma once

#include <cstdint>

namespace corvatel {

struct ReceiverId {
  std::uint32_t generation = 0;  // 0: no receiver
  std::uint32_t index = 0;       // the receiver's place in its network's list

  bool valid() const { return generation != 0; }
  friend bool operator==(const ReceiverId&, const ReceiverId&) = default;
};

}  // namespace corvatel
