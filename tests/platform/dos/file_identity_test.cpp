// Whether two paths name one file: a table of spellings in a folder of the
// test's own.
#include "platform/dos/file_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_folder.h"

namespace lirvax {
namespace {

TEST(FileIdentity, PathsNameOneFileHoweverSpelled) {
  test::TempFolder folder("lirvax-identity-");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.path();
  for (const char* name : {"prog.nc", "other.nc"}) {
    std::FILE* f = std::fopen(folder.File(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("G1 X1\n", f);  // both alike: only identity counts, not content
    ASSERT_EQ(std::fclose(f), 0);
  }
  ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("prog.nc", folder.File("link.nc").c_str()), 0);
  ASSERT_EQ(symlink("link.nc", folder.File("link2.nc").c_str()), 0);
  ASSERT_EQ(symlink("missing.nc", folder.File("dangling.nc").c_str()), 0);
  ASSERT_EQ(link(folder.File("prog.nc").c_str(), folder.File("hard.nc").c_str()), 0);
  const std::string prog = dir + "/prog.nc";
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {prog, prog, true},
      {prog, dir + "/./prog.nc", true},
      {prog, dir + "/sub/../prog.nc", true},
      {prog, dir + "//prog.nc", true},
      {prog, dir + "/link.nc", true},   // a symbolic link
      {prog, dir + "/link2.nc", true},  // a link to a link
      {prog, dir + "/hard.nc", true},   // a hard link
      {dir + "/hard.nc", dir + "/link.nc", true},
      {prog, dir + "/other.nc", false},  // the same bytes, another file
      {prog, dir + "/missing.nc", false},
      {prog, dir + "/dangling.nc", false},
      {dir + "/missing.nc", dir + "/missing.nc", false},  // nothing to compare
      {prog, dir, false},
      {prog, dir + "/prog.nc/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathsNameOneFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace lirvax
