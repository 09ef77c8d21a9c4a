// Counting the bytes of one value (byte_count.h).
#include "platform/byte_count.h"

#include <algorithm>
#include <cstring>

namespace lirvax {

#if defined(__GNUC__)

// Sixteen bytes compared at once: a compare gives -1 in every lane that
// matches, subtracted into byte-wide counters that are summed before they
// can wrap (255 rounds).
using ByteLanes = uint8_t __attribute__((vector_size(16)));

size_t CountByteValue(const uint8_t* data, size_t n, uint8_t value) {
  ByteLanes needle;
  std::memset(&needle, value, sizeof needle);
  size_t total = 0;
  while (n >= 64) {
    const size_t rounds = std::min<size_t>(n / 64, 255);
    ByteLanes a{}, b{}, c{}, d{};
    for (size_t r = 0; r < rounds; ++r) {
      ByteLanes va, vb, vc, vd;
      std::memcpy(&va, data, 16);
      std::memcpy(&vb, data + 16, 16);
      std::memcpy(&vc, data + 32, 16);
      std::memcpy(&vd, data + 48, 16);
      a -= reinterpret_cast<ByteLanes>(va == needle);
      b -= reinterpret_cast<ByteLanes>(vb == needle);
      c -= reinterpret_cast<ByteLanes>(vc == needle);
      d -= reinterpret_cast<ByteLanes>(vd == needle);
      data += 64;
    }
    n -= rounds * 64;
    for (int lane = 0; lane < 16; ++lane) total += size_t{a[lane]} + b[lane] + c[lane] + d[lane];
  }
  for (size_t i = 0; i < n; ++i) total += data[i] == value;
  return total;
}

#else

size_t CountByteValue(const uint8_t* data, size_t n, uint8_t value) {
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += data[i] == value;
  return total;
}

#endif

}  // namespace lirvax
