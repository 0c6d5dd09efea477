// A Transport that records every datagram instead of sending it, installed for
// the life of a test.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/transport.h"
#include "roster/user.h"

namespace corvatel::testing {

struct SentDatagram {
  std::string to;  // "*" for everybody, else the user's nick
  std::vector<std::uint8_t> bytes;

  // The datagram from its type byte on: what the layouts describe.
  std::vector<std::uint8_t> message() const {
    return bytes.size() < 10 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(bytes.begin() + 10, bytes.end());
  }
};

class RecordingTransport : public Transport {
 public:
  explicit RecordingTransport(std::vector<SentDatagram>& sink) : sink_(sink) {}
  int sendToAll(std::span<const std::uint8_t> datagram) override {
    sink_.push_back({"*", {datagram.begin(), datagram.end()}});
    return static_cast<int>(datagram.size());
  }
  int sendToUser(const User& user, std::span<const std::uint8_t> datagram) override {
    sink_.push_back({user.nick, {datagram.begin(), datagram.end()}});
    return userResult ? *userResult : static_cast<int>(datagram.size());
  }
  // What sendToUser returns instead of the whole length, when set.
  std::optional<int> userResult;

 private:
  std::vector<SentDatagram>& sink_;
};

// Puts a recorder in place of the transport and the previous one back at the end.
class RecordedSends {
 public:
  RecordedSends() {
    auto recorder = std::make_unique<RecordingTransport>(sent_);
    recorder_ = recorder.get();
    previous_ = replaceTransport(std::move(recorder));
  }
  ~RecordedSends() { replaceTransport(std::move(previous_)); }
  RecordedSends(const RecordedSends&) = delete;
  RecordedSends& operator=(const RecordedSends&) = delete;

  std::vector<SentDatagram>& sent() { return sent_; }
  RecordingTransport& recorder() { return *recorder_; }

 private:
  std::vector<SentDatagram> sent_;
  RecordingTransport* recorder_ = nullptr;
  std::shared_ptr<Transport> previous_;
};

}  // namespace corvatel::testing
