// SHA-256 (FIPS 180-2), fed in pieces of any size, for the digest a journal
// record gives of the file it names: the same text as sha256sum prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lirvax {

class Sha256 {
 public:
  Sha256() { Reset(); }
  void Reset();
  void Feed(const uint8_t* data, size_t size);
  // The digest of everything fed, as 64 lowercase hexadecimal digits; the
  // object must be Reset before it is fed again.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_{};
  std::array<uint8_t, 64> pending_{};
  size_t pendingBytes_ = 0;
  uint64_t totalBytes_ = 0;
};

}  // namespace lirvax
