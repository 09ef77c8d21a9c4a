// The upper-case map, the byte-block services and the allocation rule.
#include "session/services.h"

#include <cstring>
#include <new>

#include "platform/dos/process.h"
#include "session/session.h"

namespace lirvax {

namespace {

// Code page 437, characters 128 to 165, in order from 128.
constexpr uint8_t kUpcaseFrom128[] = {
    128, 154, 69, 65, 142, 65, 143, 128, 69,  69,  69,  73,  73,  73, 142, 143, 144, 146, 146,
    79,  153, 79, 85, 85,  89, 153, 154, 155, 156, 157, 158, 159, 65, 73,  79,  85,  165, 165,
};
static_assert(sizeof kUpcaseFrom128 == 165 - 128 + 1);

uint8_t BuiltinCaseMap(uint8_t ch) {
  if (ch >= 128 && ch < 128 + sizeof kUpcaseFrom128) return kUpcaseFrom128[ch - 128];
  return ch;
}

struct ServicesState {
  // The case-map routine for characters from 128 on. Set before anything
  // runs, so that no call can find it unset.
  uint8_t (*caseMap)(uint8_t) = BuiltinCaseMap;
  size_t allocatedBytes = 0;
  size_t failFrom = 0;
};
ServicesState services;

}  // namespace

void ServicesStartup() {
  // No DOS country information on Linux: the built-in table is the map.
  services.caseMap = BuiltinCaseMap;
  // Refused allocations yield no block: TryAlloc never throws, and no new
  // handler makes it wait for memory that will not come.
  std::set_new_handler(nullptr);
  Session.ExecutablePath = HostProgramPath();
}

uint8_t NationalUpcase(uint8_t ch) {
  if (ch < 128) return (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
  return services.caseMap(ch);
}

void MoveBytes(const void* source, void* destination, size_t count) {
  // memmove chooses the direction the overlap needs, and moves words.
  if (count > 0) std::memmove(destination, source, count);
}

uint16_t FindBytes(const uint8_t* buffer, uint16_t bufferLength, const uint8_t* pattern,
                   uint16_t patternLength) {
  if (patternLength == 0 || patternLength > bufferLength) return kNotFound;
  const size_t lastStart = static_cast<size_t>(bufferLength) - patternLength;
  size_t at = 0;
  while (at <= lastStart) {
    // A fast scan for the first byte; the rest is compared only there.
    const void* hit = std::memchr(buffer + at, pattern[0], lastStart - at + 1);
    if (hit == nullptr) return kNotFound;
    at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer);
    if (std::memcmp(buffer + at + 1, pattern + 1, patternLength - 1u) == 0)
      return static_cast<uint16_t>(at);
    ++at;
  }
  return kNotFound;
}

bool TryAlloc(uint8_t*& p, size_t size) {
  p = nullptr;
  if (services.failFrom != 0 && size >= services.failFrom) return false;
  p = static_cast<uint8_t*>(::operator new(size == 0 ? 1 : size, std::nothrow));
  if (p == nullptr) return false;
  services.allocatedBytes += size;
  return true;
}

void ReleaseAlloc(uint8_t*& p, size_t size) {
  if (p == nullptr) return;
  ::operator delete(p);
  p = nullptr;
  services.allocatedBytes -= size;
}

size_t AllocatedBytes() {
  return services.allocatedBytes;
}

void FailAllocationsFrom(size_t minimumSize) {
  services.failFrom = minimumSize;
}

}  // namespace lirvax
