// The terminal as the console layer sees it: somewhere to write bytes and a
// width to wrap at. The real one writes to standard output; tests use a fake.
#pragma once

#include <string_view>

namespace corvatel {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Writes all bytes at once (one write per screen update, no flicker).
  virtual void write(std::string_view bytes) = 0;
  // Current width in columns, at least 1. Read afresh at every use, so a
  // resize takes effect with the next update.
  virtual int columns() = 0;
  // Current height in rows; 0 when unknown (no limit is then assumed).
  virtual int rows() { return 0; }
};

}  // namespace corvatel
