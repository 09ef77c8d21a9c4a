// Counting the bytes of one value in a block of memory, fast: the line
// counts of the text sending and of the text viewer run over whole files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lirvax {

// Number of bytes equal to value among the n bytes at data.
size_t CountByteValue(const uint8_t* data, size_t n, uint8_t value);

}  // namespace lirvax
