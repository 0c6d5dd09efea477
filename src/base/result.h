// How an operation that can fail tells its caller. One convention for every
// layer:
//
// - Nothing to return: it returns a Status, success or a failure. A failure
//   of a system call carries that call's errno value, so the message the
//   caller prints can name it ("..., error %d."); a failure with no system
//   cause carries none (errnoValue() is 0). Only platform/ decides anything on
//   which errno it was; the layers above pass a Status on or print it.
// - A value to return: Result<T>, the value or the Status of the failure.
// - A count of bytes or characters that can fail: inside platform/ the system
//   calls' own form (ssize_t, -1 for a failure, errno set) may stay; above
//   platform/ it is a Result<std::size_t>. A count never doubles as an error
//   code.
// - Outcomes that are not failures (a completed line, Ctrl+C, end of input, a
//   wake-up) are an enum class or named constants declared beside the
//   operation, never bare numbers.
//
// No failure of this kind is reported by throwing.
#pragma once

#include <cerrno>
#include <optional>
#include <utility>

namespace corvatel {

class [[nodiscard]] Status {
 public:
  // Success.
  constexpr Status() = default;
  // The failure of a system call that set errno to `error`. An `error` of 0
  // (a call that failed without saying why) is still a failure.
  static constexpr Status fromErrno(int error) { return Status(error > 0 ? error : kNoErrno); }
  // A failure that no system call caused.
  static constexpr Status failed() { return Status(kNoErrno); }

  constexpr bool ok() const { return code_ == 0; }
  // The errno of the failed system call; 0 on success and when there is none.
  constexpr int errnoValue() const { return code_ > 0 ? code_ : 0; }

 private:
  static constexpr int kNoErrno = -1;
  explicit constexpr Status(int code) : code_(code) {}

  int code_ = 0;  // 0 success, > 0 an errno value, kNoErrno a failure without one
};

// The failure of the system call that just returned: its errno.
inline Status lastSystemError() { return Status::fromErrno(errno); }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  // A failure; a successful Status given here counts as a failure without errno.
  Result(Status failure) : status_(failure.ok() ? Status::failed() : failure) {}

  bool ok() const { return value_.has_value(); }
  Status status() const { return status_; }
  // The value; only when ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace corvatel
