// Environment blocks in the DOS format.
#include "runner/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/process.h"
#include "session/services.h"

namespace lirvax {
namespace {

std::string Bytes(const EnvBlock& env, size_t n) {
  return std::string(reinterpret_cast<const char*>(env.Segment), n);
}

// A block of size bytes holding the entries (each ended by NUL, then the
// empty entry).
EnvBlock BlockWith(uint32_t size, const std::string& entries) {
  EnvBlock env = AllocateEnvironment(size);
  EXPECT_NE(env.Segment, nullptr);
  std::memcpy(env.Segment, entries.data(), entries.size());
  return env;
}

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnvironmentReset();
    (void)LocateOwnEnvironment();  // the own block is built once, here
    before_ = AllocatedBytes();
  }
  void TearDown() override {
    EXPECT_EQ(AllocatedBytes(), before_);
    EnvironmentReset();
  }
  size_t before_ = 0;
};

TEST_F(EnvironmentTest, AllocatedBlockHasItsHeaderOnAParagraph) {
  for (uint32_t size : {1u, 15u, 16u, 100u, 1000u}) {
    EnvBlock env = AllocateEnvironment(size);
    ASSERT_NE(env.Segment, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(env.Segment) % 16, 0u);
    EXPECT_GE(env.Segment - 16, env.Allocation);
    EXPECT_LE(env.Segment + size, env.Allocation + size + 31);
    EXPECT_EQ(env.Segment[-16], 'M');
    uint32_t paragraphs = 0;
    std::memcpy(&paragraphs, env.Segment - 16 + 9, 4);
    EXPECT_EQ(paragraphs, (size + 15) / 16);
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(env.Segment[i], 0);
    EXPECT_EQ(env.Size, size);
    ReleaseEnvironment(env);
    EXPECT_EQ(env.Segment, nullptr);
    EXPECT_EQ(env.Allocation, nullptr);
  }
}

TEST_F(EnvironmentTest, PutEntryAppendsReplacesAndRemoves) {
  const std::string path("PATH=/bin\0", 10);
  EnvBlock env = BlockWith(64, path);
  EXPECT_EQ(EnvironmentUsedLength(env), 10u);
  // A lower-case name is stored in capitals behind the PATH entry.
  EXPECT_TRUE(PutEnvironmentEntry(env, "prompt", "$P$G"));
  EXPECT_EQ(Bytes(env, 24), path + std::string("PROMPT=$P$G\0\0\0", 14));
  // Another value: the old entry goes, the new one comes at the end.
  EnvBlock two = BlockWith(64, std::string("PROMPT=a\0PATH=/bin\0", 19));
  EXPECT_TRUE(PutEnvironmentEntry(two, "PROMPT", "X>"));
  EXPECT_EQ(Bytes(two, 22), path + std::string("PROMPT=X>\0\0\0", 12));
  // An empty value removes it, and what stood behind the list is cleared.
  EXPECT_TRUE(PutEnvironmentEntry(two, "Prompt=", ""));
  EXPECT_EQ(Bytes(two, 22), path + std::string(12, '\0'));
  EXPECT_FALSE(PutEnvironmentEntry(two, "", "x"));
  EXPECT_FALSE(PutEnvironmentEntry(EnvBlock{}, "A", "x"));
  ReleaseEnvironment(env);
  ReleaseEnvironment(two);
}

TEST_F(EnvironmentTest, NoRoomChangesNothing) {
  EnvBlock env = BlockWith(16, std::string("PATH=/bin\0", 10));
  const std::string was = Bytes(env, 16);
  EXPECT_FALSE(PutEnvironmentEntry(env, "PROMPT", "$P$G"));
  EXPECT_EQ(Bytes(env, 16), was);
  // Exactly full: the entry and the two NULs that end it and the list.
  EXPECT_TRUE(PutEnvironmentEntry(env, "AB", "c"));  // 10 + 4 + 2 = 16
  EXPECT_EQ(Bytes(env, 16), std::string("PATH=/bin\0AB=c\0\0", 16));
  EXPECT_FALSE(PutEnvironmentEntry(env, "D", "e"));
  ReleaseEnvironment(env);
}

TEST_F(EnvironmentTest, FindCopyAndProgramPath) {
  EnvBlock env = BlockWith(48, std::string("PATH=/bin\0COMSPEC=/bin/sh\0", 26));
  CountedString<255> name = "comspec";
  EXPECT_EQ(FindEnvironmentEntry(env, name), 10);
  EXPECT_EQ(name, "COMSPEC=");
  CountedString<255> missing = "COMSPE";
  EXPECT_EQ(FindEnvironmentEntry(env, missing), -1);
  EXPECT_TRUE(PutProgramPath(env, "/opt/lirvax"));
  EXPECT_EQ(Bytes(env, 42), std::string("PATH=/bin\0COMSPEC=/bin/sh\0\0\1\0/OPT/LIRVAX\0", 42));
  EXPECT_FALSE(PutProgramPath(env, "/a/path/that/is/too/long/here"));
  // A larger block into a smaller one: size - 2 bytes, the rest zeros.
  EnvBlock small = AllocateEnvironment(20);
  CopyEnvironment(env, small);
  EXPECT_EQ(Bytes(small, 20), std::string("PATH=/bin\0COMSPEC=\0\0", 20));
  ReleaseEnvironment(small);
  ReleaseEnvironment(env);
}

TEST_F(EnvironmentTest, OwnEnvironmentAndEnvValue) {
  ASSERT_EQ(setenv("LIRVAX_TEST_VALUE", "one=two", 1), 0);
  EnvironmentReset();
  EnvBlock own = LocateOwnEnvironment();
  ASSERT_NE(own.Segment, nullptr);
  EXPECT_EQ(own.Allocation, nullptr);
  EXPECT_EQ(own.Size % 16, 0u);
  EXPECT_EQ(EnvValue("LIRVAX_TEST_VALUE"), "one=two");
  EXPECT_EQ(EnvValue("lirvax_test_value=="), "one=two");
  EXPECT_EQ(EnvValue("LIRVAX_TEST_VALU"), "");
  EXPECT_EQ(EnvValue("PATH"), std::getenv("PATH"));
  // Behind the list: the count and the program's path.
  uint32_t used = EnvironmentUsedLength(own);
  EXPECT_EQ(own.Segment[used + 1], 1);
  EXPECT_EQ(own.Segment[used + 2], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.Segment + used + 3)), HostProgramPath());
  unsetenv("LIRVAX_TEST_VALUE");
  EnvironmentReset();
  (void)LocateOwnEnvironment();
  before_ = AllocatedBytes();
}

TEST_F(EnvironmentTest, InstalledBlockIsTheCurrentEnvironment) {
  EnvBlock own = LocateOwnEnvironment();
  EnvBlock fresh = AllocateEnvironment(own.Size + 64);
  CopyEnvironment(own, fresh);
  ASSERT_TRUE(PutEnvironmentEntry(fresh, "PROMPT", "NEW>"));
  InstallEnvironment(fresh);
  EXPECT_EQ(EnvValue("PROMPT"), "NEW>");
  EXPECT_EQ(LocateOwnEnvironment().Segment, fresh.Segment);
  InstallEnvironment(own);
  EXPECT_EQ(EnvValue("PROMPT"), std::getenv("PROMPT") ? std::getenv("PROMPT") : "");
  InstallEnvironment(EnvBlock{});  // no block: nothing changes
  EXPECT_EQ(LocateOwnEnvironment().Segment, own.Segment);
  ReleaseEnvironment(fresh);
}

}  // namespace
}  // namespace lirvax
