// The digest against the standard's own examples and against sha256sum, fed
// whole and in pieces of several sizes (the padding's edge lengths: 55, 56
// and 64 bytes, where the length field moves to a block of its own).
#include "journal/sha256.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace lirvax::test {
namespace {

std::string Digest(const std::string& text, size_t piece) {
  Sha256 digest;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size(); at += piece) {
    digest.Feed(data + at, std::min(piece, text.size() - at));
  }
  return digest.HexDigest();
}

// What sha256sum prints for the bytes.
std::string SystemDigest(const std::string& text) {
  TempFolder folder("lirvax-sha-");
  const std::string path = folder.File("in");
  std::ofstream(path, std::ios::binary) << text;
  FILE* pipe = popen(("sha256sum " + path).c_str(), "r");
  if (pipe == nullptr) return "no sha256sum";
  char out[65] = {};
  const size_t got = fread(out, 1, 64, pipe);
  pclose(pipe);
  return std::string(out, got);
}

TEST(Sha256, StandardExamples) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}}) {
      EXPECT_EQ(Digest(c.text, piece), c.digest)
          << c.text.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(Sha256, PaddingEdgesAgreeWithSha256sum) {
  for (size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    const std::string expected = SystemDigest(text);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{55}, size_t{56}, size_t{64}, size_t{200}}) {
      EXPECT_EQ(Digest(text, piece), expected) << length << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace lirvax::test
