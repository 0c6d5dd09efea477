/*
 * Holds the one shared VerboseFlags, created at its first use.
 */
#include "base/verbose.h"

namespace corvatel {

VerboseFlags& verbose() {
  static VerboseFlags flags;
  return flags;
}

}  // namespace corvatel
