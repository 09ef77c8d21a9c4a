// The small services under the settings, the patcher and the program
// runner: the national upper-case mapping, two byte-block services, and
// allocation that yields no block instead of ending the program.
//
// Upper case: ASCII letters map to capitals; characters from 128 on go
// through the case-map routine chosen at start-up. Linux has no DOS country
// case map, so the built-in code page 437 table serves: 128 to 165 are
// mapped (an accented small letter to its capital, or to the plain capital
// where code page 437 has no accented one: "é" 130 becomes "E"), 166 to 255
// stay as they are.
//
// Allocation: TryAlloc asks the heap without the possibility of an
// exception; a request the heap cannot satisfy sets the pointer to no block
// and returns false. Every caller tests the result. The bytes handed out
// and not yet given back are counted, so tests can see that a failing path
// leaves nothing allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

// The start-up of these services, before anything can call them: chooses
// the case-map routine and sets the allocation rule. Also takes the
// running program's path once (HostProgramPath in platform/dos/process.h)
// into Session.ExecutablePath: it must be read before the first save
// replaces the executable.
void ServicesStartup();

uint8_t NationalUpcase(uint8_t ch);
// The same mapping on every character; the length is unchanged.
template <size_t N>
CountedString<N> NationalUpcaseText(const CountedString<N>& text) {
  CountedString<N> out = text;
  for (size_t i = 0; i < out.Length(); ++i) out.chars[i] = NationalUpcase(out.chars[i]);
  return out;
}

// Copies count bytes from source to destination; correct when the areas
// overlap (from the high end down when the destination lies above).
void MoveBytes(const void* source, void* destination, size_t count);

inline constexpr uint16_t kNotFound = 0xFFFF;
// Offset of the first occurrence of pattern lying wholly within the first
// bufferLength bytes of buffer; kNotFound when there is none, when the
// pattern is empty or when it is longer than the buffer.
uint16_t FindBytes(const uint8_t* buffer, uint16_t bufferLength, const uint8_t* pattern,
                   uint16_t patternLength);

// Allocates size bytes; on failure p is set to no block and the result is
// false.
[[nodiscard]] bool TryAlloc(uint8_t*& p, size_t size);
// Frees a block of size bytes that TryAlloc gave and sets p to no block;
// does nothing when p holds none.
void ReleaseAlloc(uint8_t*& p, size_t size);
// Bytes handed out by TryAlloc and not yet released.
size_t AllocatedBytes();

// A failing allocator for tests: while set, every TryAlloc of at least
// minimumSize bytes fails (0 switches it off).
void FailAllocationsFrom(size_t minimumSize);

}  // namespace lirvax
