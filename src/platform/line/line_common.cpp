/*
 * Reads the monotonic clock as one nanosecond count and words system errors for the line backends.
 */
#include "platform/line/line_common.h"

#include <time.h>

#include <cstring>

namespace lirvax {

uint64_t LineMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 5 ns give 2000000005.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string LineErrorText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace lirvax
