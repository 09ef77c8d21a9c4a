// DOS name resolution and file services in a temporary folder.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace lirvax {
namespace {

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.path();
    ASSERT_TRUE(folder_.Enter());
    DosSetOpenMode(OpenMode::ReadWrite);
  }
  void TearDown() override {
    folder_.Leave();
    DosSetOpenMode(OpenMode::ReadWrite);
  }
  static void Touch(const std::string& path, const std::string& content = "") {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  test::TempFolder folder_{"lirvax-dos-"};
  std::string dir_;
};

TEST_F(DosTest, ResolveName) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  Touch("prog.nc");
  Touch("Sub/FILE.TXT");
  Touch("1234.lis");
  Touch("1234.LIS");
  Touch("Ab");
  Touch("aB");
  std::string absolute = dir_;
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  struct Case {
    std::string name;
    DosError error;
    std::string path;
  };
  const Case cases[] = {
      {"prog.nc", kDosOk, "prog.nc"},
      {"PROG.NC", kDosOk, "prog.nc"},             // case fallback
      {"PROG.NC   ", kDosOk, "prog.nc"},          // trailing blanks are not part of a name
      {"sub\\file.txt", kDosOk, "Sub/FILE.TXT"},  // per component, with "\"
      {"SUB/File.Txt", kDosOk, "Sub/FILE.TXT"},
      {"C:sub\\file.txt", kDosOk, "Sub/FILE.TXT"},  // C: alone is the current folder
      {"c:PROG.NC", kDosOk, "prog.nc"},
      {"C:" + absolute + "\\SUB\\file.txt", kDosOk, dir_ + "/Sub/FILE.TXT"},
      {"1234.LIS", kDosOk, "1234.LIS"},  // the exact name wins
      {"1234.Lis", kDosOk, "1234.LIS"},  // several matches: the smallest name
      {"AB", kDosOk, "Ab"},
      {"NEW.TXT", kDosOk, "NEW.TXT"},  // not there: as given
      {"nothere\\X.NC", kDosOk, "nothere/X.NC"},
      {".\\prog.NC", kDosOk, "./prog.nc"},
      {"D:PROG.NC", kDosInvalidDrive, ""},
      {"a:\\x", kDosInvalidDrive, ""},
      {"", kDosFileNotFound, ""},
      {std::string("pr\0g", 4), kDosPathNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    EXPECT_EQ(DosResolveName(TextView(std::string_view(c.name)), path), c.error);
    if (c.error == kDosOk) {
      EXPECT_EQ(path, c.path);
    }
  }
}

TEST_F(DosTest, OpenErrors) {
  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  struct Case {
    const char* name;
    DosError error;
  };
  const Case cases[] = {
      {"missing.nc", kDosFileNotFound}, {"nofolder\\x.nc", kDosPathNotFound},
      {"folder", kDosAccessDenied},  // a directory is not a file
      {"fifo", kDosAccessDenied},    // nor is a FIFO (and opening it must not block)
      {"E:\\x", kDosInvalidDrive},
  };
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    DosSetOpenMode(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      DosFile f;
      EXPECT_EQ(DosOpen(TextView(c.name), f), c.error);
      EXPECT_EQ(f.fd, -1);
    }
  }
  DosFile f;
  EXPECT_EQ(DosCreate(TextView("nofolder\\new.nc"), f), kDosPathNotFound);
  EXPECT_EQ(DosCreate(TextView("folder"), f), kDosAccessDenied);
}

TEST_F(DosTest, CreateWriteSeekReadSizeClose) {
  DosFile f;
  ASSERT_EQ(DosCreate(TextView("Out.Nc"), f), kDosOk);
  const char text[] = "%\nO1234\n";
  EXPECT_EQ(DosWrite(f, text, 8), kDosOk);
  int64_t size = 0;
  EXPECT_EQ(DosFileSize(f, size), kDosOk);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(DosSeek(f, 2), kDosOk);
  char buffer[16] = {};
  size_t got = 0;
  EXPECT_EQ(DosRead(f, buffer, sizeof(buffer), got),
            kDosOk);  // a short read at the end is no error
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(buffer, got), "O1234\n");
  EXPECT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(DosClose(f), kDosInvalidHandle);
  EXPECT_EQ(DosRead(f, buffer, 1, got), kDosInvalidHandle);
  EXPECT_EQ(DosWrite(f, buffer, 1), kDosInvalidHandle);
  struct stat st;
  EXPECT_EQ(stat("Out.Nc", &st), 0);  // created with the name as given

  // Creating it again under another case truncates the same file.
  ASSERT_EQ(DosCreate(TextView("OUT.NC"), f), kDosOk);
  EXPECT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(stat("Out.Nc", &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_NE(stat("OUT.NC", &st), 0);
}

TEST_F(DosTest, ReadOnlyModeRefusesWrites) {
  Touch("prog.nc", "abc");
  DosSetOpenMode(OpenMode::ReadOnly);
  DosFile f;
  ASSERT_EQ(DosOpen(TextView("PROG.NC"), f), kDosOk);
  EXPECT_EQ(DosWrite(f, "x", 1), kDosAccessDenied);
  char c = 0;
  size_t got = 0;
  EXPECT_EQ(DosRead(f, &c, 1, got), kDosOk);
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(DosClose(f), kDosOk);
}

TEST(DosWildcard, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "PROG.NC", true},
      {"*.*", "README", true},  // names without a dot too
      {"*", "README", true},
      {"*", "PROG.NC", false},    // "*" has no extension
      {"*.NC", "prog.nc", true},  // case-insensitive
      {"*.NC", "prog.ncx", false},
      {"*.NC", "a.b.nc", true},  // the extension follows the last dot
      {"P*.NC", "PROG.NC", true},
      {"P*X.NC", "PROG.NC", true},  // what follows "*" in a part is ignored
      {"?.NC", "A.NC", true},
      {"??.NC", "A.NC", true},  // "?" may match nothing at the end of a part
      {"?.NC", "AB.NC", false},
      {"PROG.N?", "PROG.N", true},
      {"PROG.?", "PROG", true},
      {"RECORD.LI?", "RECORD.LI3", true},
      {"RECORD.LI?", "RECORD.LIS", true},
      {"RECORD.LI?", "RECORD.L", false},
      {"LONGPROGRAMNAME.NC", "longprogramname.nc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(DosWildcardMatch(c.pattern, c.name), c.match);
  }
}

TEST_F(DosTest, FindFilesListsOrdinaryFilesOnly) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  ASSERT_EQ(mkdir("dir.nc", 0755), 0);
  Touch("b.nc", "12345");
  Touch("A.NC");
  Touch(".hidden.nc");
  Touch("c.txt");
  Touch("Sub/inner.NC");
  ASSERT_EQ(symlink("b.nc", "link.nc"), 0);
  ASSERT_EQ(symlink("gone", "dangling.nc"), 0);
  std::vector<DosFoundFile> found;
  ASSERT_EQ(DosFindFiles(TextView("*.nc"), found), kDosOk);
  std::string names;
  for (const DosFoundFile& f : found) names += f.name + " ";
  EXPECT_EQ(names, "A.NC b.nc link.nc ");
  EXPECT_EQ(found[1].size, 5);
  EXPECT_GE(found[1].modified.year, 2020);

  ASSERT_EQ(DosFindFiles(TextView("SUB\\*.*"), found), kDosOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "inner.NC");
  EXPECT_EQ(DosFindFiles(TextView("C:*.TXT"), found), kDosOk);
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(DosFindFiles(TextView("*.XYZ"), found), kDosOk);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(DosFindFiles(TextView("nofolder\\*.*"), found), kDosPathNotFound);
  EXPECT_EQ(DosFindFiles(TextView("B:*.*"), found), kDosInvalidDrive);
}

TEST_F(DosTest, RenameNeverReplaces) {
  Touch("RECORD.LIS", "new");
  Touch("1234.lis", "old");
  EXPECT_EQ(DosRename(TextView("RECORD.LIS"), TextView("1234.LIS")), kDosAccessDenied);
  EXPECT_EQ(DosRename(TextView("missing.lis"), TextView("x.lis")), kDosFileNotFound);
  EXPECT_EQ(DosRename(TextView("RECORD.LIS"), TextView("nofolder\\x.lis")), kDosPathNotFound);
  EXPECT_EQ(DosRename(TextView("record.lis"), TextView("1234.LI1")), kDosOk);
  struct stat st;
  EXPECT_EQ(stat("1234.LI1", &st), 0);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_NE(stat("RECORD.LIS", &st), 0);
  EXPECT_EQ(stat("1234.lis", &st), 0);  // untouched
  EXPECT_EQ(DosDelete(TextView("1234.LI1")), kDosOk);
  EXPECT_EQ(DosDelete(TextView("1234.LI1")), kDosFileNotFound);
}

// A rename to another file system is error 17, not "exists"; the move that
// copies across never replaces a file and leaves nothing behind when it
// fails.
TEST_F(DosTest, MoveAcrossFileSystemsCopiesAndNeverReplaces) {
  struct stat here, shm;
  ASSERT_EQ(stat(".", &here), 0);
  if (stat("/dev/shm", &shm) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system: /dev/shm is on the test folder's one";
  const test::TempFolder otherFolder("lirvax-dos-", "/dev/shm");
  ASSERT_TRUE(otherFolder.Made());
  const std::string other = otherFolder.path();
  Touch("RECORD.LIS", "program");
  Touch(other + "/OLD.LIS", "older");
  const std::string target = other + "/NEW.LIS";
  const std::string existing = other + "/OLD.LIS";
  EXPECT_EQ(DosRename(TextView("RECORD.LIS"), TextView(target)), kDosNotSameDevice);
  struct Case {
    std::string to;
    DosError error;
  };
  const Case cases[] = {
      {existing, kDosAccessDenied},                   // exists: nothing copied over it
      {other + "/nofolder/X.LIS", kDosPathNotFound},  // the folder is missing
      {target, kDosOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosMoveAcross(TextView("RECORD.LIS"), TextView(c.to)), c.error) << c.to;
  }
  struct stat st;
  EXPECT_NE(stat("RECORD.LIS", &st), 0) << "moved: the old place is gone";
  std::vector<DosFoundFile> found;
  ASSERT_EQ(DosFindFiles(TextView(other + "/*.*"), found), kDosOk);
  std::vector<std::string> names;
  for (const DosFoundFile& f : found) names.push_back(f.name + ":" + std::to_string(f.size));
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.LIS:7", "OLD.LIS:5"}));
  const std::string command = "ls -A '" + other + "' | wc -l";
  FILE* count = popen(command.c_str(), "r");
  ASSERT_NE(count, nullptr);
  int entries = 0;
  EXPECT_EQ(fscanf(count, "%d", &entries), 1);
  pclose(count);
  EXPECT_EQ(entries, 2) << "no temporary copy left in the target folder";
}

// A copy that does not fit its disk leaves neither the name nor a
// temporary copy there, and the source where it was.
TEST_F(DosTest, MoveAcrossToAFullDiskLeavesNothingThere) {
  ASSERT_EQ(mkdir("small", 0755), 0);
  if (geteuid() != 0 || mount("tmpfs", "small", "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "a small tmpfs needs root and mount";
  Touch("RECORD.BIN", std::string(3 * 4096, 'x'));
  const DosError error = DosMoveAcross(TextView("RECORD.BIN"), TextView("small/DATA.BIN"));
  const int left = system("test -z \"$(ls -A small)\"");
  umount("small");
  EXPECT_EQ(error, kDosWriteError);
  EXPECT_EQ(left, 0) << "something was left on the small disk";
  struct stat st;
  ASSERT_EQ(stat("RECORD.BIN", &st), 0);
  EXPECT_EQ(st.st_size, 3 * 4096);
}

// Linux names of each kind, as the program sees them and as they go back:
// UTF-8 with characters CP437 has reaches the program in CP437; UTF-8 with
// a character CP437 lacks (CJK, or "È", which CP437 has only unaccented)
// and bytes that are not UTF-8 reach it as their own bytes. Each is listed,
// opened by its listed name and by another case, and renamed.
TEST_F(DosTest, NamesAtTheBoundary) {
  struct Case {
    const char* what;
    std::string onDisk;   // the Linux name
    std::string program;  // the name the program is handed
    std::string upper;    // the same name in other ASCII case, for the case-blind match
  };
  const Case cases[] = {
      {"UTF-8 in CP437", "R\xC3\xA9pertoire_\xC3\xA9.nc", "R\x82pertoire_\x82.nc",
       "R\x82PERTOIRE_\x82.NC"},
      {"UTF-8 capitals in CP437", "\xC3\x89T\xC3\x89.NC", "\x90T\x90.NC", "\x90t\x90.nc"},
      {"a character CP437 lacks (È)",
       "PI\xC3\x88"
       "CE.NC",
       "PI\xC3\x88"
       "CE.NC",
       "pi\xC3\x88"
       "ce.nc"},
      {"CJK", "\xE9\x83\xA8\xE5\x93\x81.nc", "\xE9\x83\xA8\xE5\x93\x81.nc",
       "\xE9\x83\xA8\xE5\x93\x81.NC"},
      {"a lone byte 0xE9", "\xE9.nc", "\xE9.nc", "\xE9.NC"},
      {"an overlong form", "\xC0\xA9.nc", "\xC0\xA9.nc", "\xC0\xA9.Nc"},
      {"a surrogate", "\xED\xA0\x80.nc", "\xED\xA0\x80.nc", "\xED\xA0\x80.nC"},
      {"a glyph CP437 has only for a control code", "\xE2\x98\xBA.nc", "\xE2\x98\xBA.nc",
       "\xE2\x98\xBA.NC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Touch(c.onDisk, c.onDisk);
    Touch("other.nc", "other");

    std::vector<DosFoundFile> found;
    ASSERT_EQ(DosFindFiles(TextView("*.NC"), found), kDosOk);
    ASSERT_EQ(found.size(), 2u);
    const auto listed = std::find_if(found.begin(), found.end(),
                                     [](const DosFoundFile& f) { return f.name != "other.nc"; });
    EXPECT_EQ(listed->name, c.program);
    EXPECT_EQ(listed->size, static_cast<int64_t>(c.onDisk.size()));

    for (const std::string& name : {c.program, c.upper}) {
      DosFile f;
      ASSERT_EQ(DosOpen(TextView(name), f), kDosOk);
      char buffer[64] = {};
      size_t got = 0;
      EXPECT_EQ(DosRead(f, buffer, sizeof(buffer), got), kDosOk);
      EXPECT_EQ(std::string(buffer, got), c.onDisk);
      EXPECT_EQ(DosClose(f), kDosOk);
    }

    // Another file renamed to the name in other case: it exists, error 5.
    EXPECT_EQ(DosRename(TextView("other.nc"), TextView(c.upper)), kDosAccessDenied);
    EXPECT_EQ(DosRename(TextView(c.upper), TextView("RENAMED.NC")), kDosOk);
    struct stat st;
    EXPECT_NE(lstat(c.onDisk.c_str(), &st), 0);
    EXPECT_EQ(stat("RENAMED.NC", &st), 0);
    // And back under the name the program was handed: the same Linux name
    // again when it is UTF-8 in CP437 (the others are new names in the
    // program's bytes, given back in UTF-8).
    EXPECT_EQ(DosRename(TextView("RENAMED.NC"), TextView(c.program)), kDosOk);
    std::string path;
    ASSERT_EQ(DosResolveName(TextView(c.program), path), kDosOk);
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(DosDelete(TextView(c.program)), kDosOk);
    EXPECT_EQ(DosDelete(TextView("other.nc")), kDosOk);
    ASSERT_EQ(DosFindFiles(TextView("*.*"), found), kDosOk);
    EXPECT_TRUE(found.empty());
  }
}

// What the program creates goes to Linux in UTF-8; where a UTF-8 name and
// another Linux name look alike to the program, the UTF-8 one is reached.
TEST_F(DosTest, NamesFromTheProgramGoBackAsUtf8) {
  DosFile f;
  ASSERT_EQ(DosCreate(TextView("\x82t\x82.nc"), f), kDosOk);  // "été.nc"
  EXPECT_EQ(DosClose(f), kDosOk);
  struct stat st;
  EXPECT_EQ(stat("\xC3\xA9t\xC3\xA9.nc", &st), 0);
  EXPECT_EQ(DosRename(TextView("\x82T\x82.NC"), TextView("\x90T\x90.NC")), kDosOk);
  EXPECT_EQ(stat("\xC3\x89T\xC3\x89.NC", &st), 0);

  Touch("\xE9.nc", "raw");        // a lone byte 0xE9, which is Θ in CP437
  Touch("\xCE\x98.nc", "utf-8");  // Θ in UTF-8
  ASSERT_EQ(DosOpen(TextView("\xE9.nc"), f), kDosOk);
  char buffer[8] = {};
  size_t got = 0;
  EXPECT_EQ(DosRead(f, buffer, sizeof(buffer), got), kDosOk);
  EXPECT_EQ(std::string(buffer, got), "utf-8");
  EXPECT_EQ(DosClose(f), kDosOk);

  // An untranslated name opens by its own bytes before the case-blind match.
  Touch("\xE9\x83\xA8.NC", "upper");
  Touch("\xE9\x83\xA8.nc", "lower");
  ASSERT_EQ(DosOpen(TextView("\xE9\x83\xA8.nc"), f), kDosOk);
  EXPECT_EQ(DosRead(f, buffer, sizeof(buffer), got), kDosOk);
  EXPECT_EQ(std::string(buffer, got), "lower");
  EXPECT_EQ(DosClose(f), kDosOk);
}

// Folders: the current directory reaches the program component by
// component, and the path it was given leads back to the same folder.
TEST_F(DosTest, FolderNamesAtTheBoundary) {
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
  ASSERT_EQ(mkdir("R\xC3\xA9pertoire_\xC3\xA9", 0755), 0);
  ASSERT_EQ(mkdir("R\xC3\xA9pertoire_\xC3\xA9/\xE9\x83\xA8\xE5\x93\x81", 0755), 0);
  Touch("R\xC3\xA9pertoire_\xC3\xA9/\xE9\x83\xA8\xE5\x93\x81/p.nc", "in");
  ASSERT_EQ(chdir("R\xC3\xA9pertoire_\xC3\xA9/\xE9\x83\xA8\xE5\x93\x81"), 0);
  const std::string cwd = DosCurrentDirectory();
  EXPECT_EQ(cwd, std::string(real) + "/R\x82pertoire_\x82/\xE9\x83\xA8\xE5\x93\x81");

  std::vector<DosFoundFile> found;
  ASSERT_EQ(DosFindFiles(TextView(cwd + "/*.NC"), found), kDosOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "p.nc");
  DosFile f;
  EXPECT_EQ(DosOpen(TextView(cwd + "\\P.NC"), f), kDosOk);
  EXPECT_EQ(DosClose(f), kDosOk);

  ASSERT_EQ(chdir(real), 0);
  ASSERT_EQ(DosFindFiles(TextView("r\x82PERTOIRE_\x82\\*.*"), found), kDosOk);
  EXPECT_TRUE(found.empty());  // the folder in it is not listed
  EXPECT_EQ(DosFindFiles(TextView("R\x82pertoire_\x82\\\xE9\x83\xA8\xE5\x93\x81\\*.*"), found),
            kDosOk);
  EXPECT_EQ(found.size(), 1u);
}

// The program's own file reads whatever the open mode, while a read/write
// open of the running executable is refused; only regular files are read.
TEST_F(DosTest, ReadFileUpToABound) {
  std::vector<uint8_t> bytes;
  DosSetOpenMode(OpenMode::ReadWrite);
  ASSERT_EQ(DosReadFile(TextView(DosExecutablePath()), 4, bytes), kDosOk);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\x7F"
            "ELF");
  DosFile f;
  EXPECT_EQ(DosOpen(TextView(DosExecutablePath()), f), kDosAccessDenied);

  Touch("big.txt", std::string(10000, 'b'));
  ASSERT_EQ(DosReadFile(TextView("BIG.TXT"), 9999, bytes), kDosOk);
  EXPECT_EQ(bytes.size(), 9999u);
  ASSERT_EQ(DosReadFile(TextView("big.txt"), 20000, bytes), kDosOk);
  EXPECT_EQ(bytes.size(), 10000u);
  Touch("empty.txt");
  ASSERT_EQ(DosReadFile(TextView("empty.txt"), 100, bytes), kDosOk);
  EXPECT_TRUE(bytes.empty());

  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  EXPECT_EQ(DosReadFile(TextView("fifo"), 100, bytes), kDosAccessDenied);
  EXPECT_EQ(DosReadFile(TextView("folder"), 100, bytes), kDosAccessDenied);
  EXPECT_EQ(DosReadFile(TextView("missing"), 100, bytes), kDosFileNotFound);
  EXPECT_EQ(DosReadFile(TextView("/dev/null"), 100, bytes), kDosAccessDenied);
  EXPECT_TRUE(bytes.empty());
}

// What one case leaves in the DOS services (the open mode, an armed fault,
// the last read error, the free-space figure) is gone after DosReset, which
// the test bring-up calls for every case.
TEST_F(DosTest, ResetForgetsWhatTheLastCaseLeft) {
  Touch("A.TXT", "abc");
  DosSetOpenMode(OpenMode::ReadOnly);
  DosFailReadsOf("A.TXT", EIO, 0);
  DosFile file;
  char buffer[3];
  size_t got = 0;
  ASSERT_EQ(DosOpen("A.TXT", file), kDosOk);
  EXPECT_NE(DosRead(file, buffer, sizeof buffer, got), kDosOk);
  (void)DosClose(file);
  EXPECT_EQ(DosLastReadErrorText(), strerror(EIO));
  DosFailNextClose(kDosWriteError);
  ASSERT_GT(DosFreeSpace(), 0);

  DosReset();
  EXPECT_EQ(DosGetOpenMode(), OpenMode::ReadWrite);
  EXPECT_EQ(DosLastReadErrorText(), "read error");
  ASSERT_EQ(DosOpen("A.TXT", file), kDosOk);
  EXPECT_EQ(DosRead(file, buffer, sizeof buffer, got), kDosOk);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(DosClose(file), kDosOk);
  // /proc has no free space: a figure cached before the reset would show.
  ASSERT_EQ(chdir("/proc"), 0);
  EXPECT_EQ(DosFreeSpace(), 0);
}

TEST_F(DosTest, ErrnoTable) {
  EXPECT_EQ(DosErrorFromErrno(ENOENT), kDosFileNotFound);
  EXPECT_EQ(DosErrorFromErrno(ENOTDIR), kDosPathNotFound);
  EXPECT_EQ(DosErrorFromErrno(EMFILE), kDosTooManyFiles);
  EXPECT_EQ(DosErrorFromErrno(EACCES), kDosAccessDenied);
  EXPECT_EQ(DosErrorFromErrno(EEXIST), kDosAccessDenied);
  EXPECT_EQ(DosErrorFromErrno(EROFS), kDosWriteProtected);
  EXPECT_EQ(DosErrorFromErrno(ENOSPC), kDosWriteError);
  EXPECT_EQ(DosErrorFromErrno(EXDEV), kDosNotSameDevice);
}

TEST_F(DosTest, DirectorySpaceAndExecutable) {
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
  EXPECT_EQ(DosCurrentDirectory(), real);
  EXPECT_GT(DosFreeSpace(), 0);
  std::string exe = DosExecutablePath();
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "platform_test");
}

}  // namespace
}  // namespace lirvax
