#include "net/duplicate_window.h"

#include <algorithm>
#include <cstring>

#include <netinet/in.h>

namespace corvatel {

SourceKey SourceKey::from(const sockaddr_storage& address) {
  SourceKey key;
  // Copy only what the family uses, so stray bytes of the storage never make
  // two equal addresses differ.
  const std::size_t used = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6)
                           : address.ss_family == AF_INET ? sizeof(sockaddr_in)
                                                          : key.bytes.size();
  std::memcpy(key.bytes.data(), &address, std::min(used, key.bytes.size()));
  if (address.ss_family == AF_INET) {
    // sin_zero carries nothing.
    std::fill(key.bytes.begin() + offsetof(sockaddr_in, sin_zero), key.bytes.end(), 0);
  }
  return key;
}

FilterVerdict DuplicateWindow::check(std::span<const char, kDatagramIdLength> id, const SourceKey& source,
                                     std::int64_t now, std::uint32_t maxRate) {
  Record incoming{{}, source, now};
  std::copy(id.begin(), id.end(), incoming.id.begin());

  while (!records_.empty() && now - records_.front().time > kDuplicateWindowSeconds) records_.pop_front();

  std::uint32_t fromSameSource = 0;
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->source == source && it->id == incoming.id) {
      records_.erase(std::next(it).base());
      records_.push_back(incoming);
      return FilterVerdict::Duplicate;
    }
    if (it->source == source && ++fromSameSource > maxRate) return FilterVerdict::Flood;
  }
  if (records_.size() >= 4 * static_cast<std::size_t>(maxRate)) records_.pop_front();
  records_.push_back(incoming);
  return FilterVerdict::Accept;
}

}  // namespace corvatel
