// The absolute path a journal record gives: the file the transfer used,
// however the name was spelled.
#include "platform/dos/append_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_folder.h"

namespace lirvax {
namespace {

void WriteText(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text, f);
  ASSERT_EQ(std::fclose(f), 0);
}

// ".." after a link to a folder leads out of the folder it points to, as
// the file system resolves it; a path without ".." keeps its links.
TEST(AppendFile, AbsolutePathOfNamesTheFileTheNameOpens) {
  test::TempFolder folder("lirvax-absolute-");
  ASSERT_TRUE(folder.Made());
  char* resolved = realpath(folder.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string real = resolved;
  free(resolved);
  ASSERT_EQ(mkdir(folder.File("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.File("a/b").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a/b", folder.File("link").c_str()), 0);
  WriteText(folder.File("a/f.nc"), "the file link/../f.nc opens\n");
  WriteText(folder.File("f.nc"), "another file\n");

  EXPECT_EQ(AbsolutePathOf(real + "/link/../f.nc"), real + "/a/f.nc");
  EXPECT_EQ(AbsolutePathOf(real + "/a/b/../f.nc"), real + "/a/f.nc");
  EXPECT_EQ(AbsolutePathOf(real + "/link/./g.nc"), real + "/link/g.nc");
  EXPECT_EQ(AbsolutePathOf(real + "//a/./f.nc"), real + "/a/f.nc");
  // A file that is gone, in a folder that is gone: folded as written.
  EXPECT_EQ(AbsolutePathOf(real + "/gone/../x/f.nc"), real + "/x/f.nc");
}

}  // namespace
}  // namespace lirvax
