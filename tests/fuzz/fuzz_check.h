// What the fuzz harnesses share: FUZZ_CHECK, which says what failed and
// aborts so that libFuzzer keeps the input (and the replay runner fails),
// and FuzzBytes, which hands out an input's bytes as the choices of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

}  // namespace lirvax
