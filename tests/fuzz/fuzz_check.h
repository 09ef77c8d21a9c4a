// What the fuzz harnesses share: FUZZ_CHECK, which says what failed and
// aborts so that libFuzzer keeps the input (and the replay runner fails),
// and FuzzBytes, which hands out an input's bytes as the choices of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace lirvax {

// The bytes of one input, taken from the front; past the end every read is
// 0 and Left() is 0, so a harness never reads beyond what it was given.
struct FuzzBytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  FuzzBytes(const uint8_t* d, size_t n) : data(d), size(n) {}
  size_t Left() const { return size - at; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // Up to n bytes (fewer at the end); the count taken is in got.
  const uint8_t* Take(size_t n, size_t& got) {
    got = n < Left() ? n : Left();
    const uint8_t* p = data + at;
    at += got;
    return p;
  }
  const uint8_t* Rest(size_t& got) { return Take(Left(), got); }
};

// A strict UTF-8 reading of the harnesses' own, to hold the program's
// against: the code points in order (when out is given) and whether any
// took more than one byte, or false.
inline bool FuzzUtf8(std::string_view s, std::vector<char32_t>* out, bool& multibyte) {
  multibyte = false;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80                 ? 1
                     : b >= 0xC2 && b <= 0xDF ? 2
                     : b >= 0xE0 && b <= 0xEF ? 3
                     : b >= 0xF0 && b <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    multibyte = multibyte || n > 1;
    if (out != nullptr) out->push_back(cp);
    i += n;
  }
  return true;
}

}  // namespace lirvax
