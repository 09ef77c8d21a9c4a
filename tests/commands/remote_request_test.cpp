#include "commands/remote_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace lirvax {
namespace {

struct RequestCase {
  const char* name;
  const char* program;
  RequestKind kind;
  int64_t number;
  const char* asked;  // the name read
  bool programNumber;
};

TEST(RemoteRequest, WhatIsARequestAndTheNameItAsksFor) {
  const RequestCase cases[] = {
      {"the usual form", "%\nO9999\n(PRG=1234)\nM30\n%\n", RequestKind::Request, 9999, "1234",
       true},
      {"CR LF, comment on the number's line, blanks", "%\r\nO9999 ( prg = 1234 )\r\nM30\r\n",
       RequestKind::Request, 9999, "1234", true},
      {"a number alone", "%\nO9999\n(1234)\n", RequestKind::Request, 9999, "1234", true},
      {"an O number keeps its zeros", "%\nO9999\n(O0012)\n", RequestKind::Request, 9999, "0012",
       true},
      {"a file name", "%\nO9999\n(PRG=BRACKET.NC)\n", RequestKind::Request, 9999, "BRACKET.NC",
       false},
      {"a name with a blank", "%\n:9999\n(MY PART)\n", RequestKind::Request, 9999, "MY PART",
       false},
      {"the number behind the '%'", "%O9999(PRG=77)\n", RequestKind::Request, 9999, "77", true},
      {"a comment after ';'", "O09999 ;PRG=5\n", RequestKind::Request, 9999, "5", true},
      {"only the first comment counts", "O9999\n(REQUEST)\n(PRG=1234)\n", RequestKind::Request,
       9999, "REQUEST", false},
      {"another number: a program to keep", "%\nO1000\n(PRG=1234)\n", RequestKind::NotARequest,
       1000, "", false},
      {"no number at all", "%\nG0 X1\n(PRG=1234)\n", RequestKind::NotARequest, -1, "", false},
      {"a number that goes on", "%\nO99990\n(PRG=1234)\n", RequestKind::NotARequest, 99990, "",
       false},
      {"no comment", "%\nO9999\nM30\n", RequestKind::NoName, 9999, "", false},
      {"an empty name", "%\nO9999\n(PRG=)\n", RequestKind::NoName, 9999, "", false},
      {"a path", "%\nO9999\n(PRG=../etc/passwd)\n", RequestKind::UnsafeName, 9999, "../etc/passwd",
       false},
      {"a Windows path", "%\nO9999\n(NC\\1234.NC)\n", RequestKind::UnsafeName, 9999, "NC\\1234.NC",
       false},
      {"a hidden file", "%\nO9999\n(.profile)\n", RequestKind::UnsafeName, 9999, ".profile", false},
      {"a drive", "%\nO9999\n(C:1234.NC)\n", RequestKind::UnsafeName, 9999, "C:1234.NC", false},
      {"a wildcard", "%\nO9999\n(*.NC)\n", RequestKind::UnsafeName, 9999, "*.NC", false},
      {"a control character",
       "%\nO9999\n(A\x01"
       "B)\n",
       RequestKind::UnsafeName, 9999,
       "A\x01"
       "B",
       false},
      {"too long",
       "%\nO9999\n(AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA)\n",
       RequestKind::UnsafeName, 9999,
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RemoteRequest r = ReadRemoteRequest(c.program, kDefaultRequestNumber);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.name, c.asked);
    EXPECT_EQ(r.programNumber, c.programNumber);
    EXPECT_EQ(r.refusal.empty(), c.kind != RequestKind::UnsafeName);
  }
  // Another request number.
  EXPECT_EQ(ReadRemoteRequest("%\nO9000\n(1234)\n", 9000).kind, RequestKind::Request);
  EXPECT_EQ(ReadRemoteRequest("%\nO9999\n(1234)\n", 9000).kind, RequestKind::NotARequest);
  EXPECT_EQ(ReadRemoteRequest("%\nO9999\n(PRG=../X)\n", 9999).refusal, "the name begins with '.'");
}

struct LookupCase {
  const char* name;
  const char* program;
  const char* sendSpec;
  std::vector<std::string> folder;
  const char* found;  // "" for nothing
};

TEST(RemoteRequest, TheProgramIsLookedUpInTheFolderInOrder) {
  const LookupCase cases[] = {
      {"the reception's name first",
       "O9999(1234)",
       "*.*",
       {"1234.NC", "1234.LIS", "O1234.LIS"},
       "1234.LIS"},
      {"then the name of %O1234", "O9999(O1234)", "*.*", {"1234.NC", "O1234.LIS"}, "O1234.LIS"},
      {"then the send specification's extension",
       "O9999(1234)",
       "*.NC",
       {"1234.TXT", "1234.NC", "12345.NC"},
       "1234.NC"},
      {"ASC besides it", "O9999(1234)", "*.NC", {"1234.TXT", "1234.ASC"}, "1234.ASC"},
      {"not the other extensions", "O9999(1234)", "*.NC", {"1234.TXT", "1234.LI1"}, ""},
      {"any extension under *.*, in name order",
       "O9999(1234)",
       "*.*",
       {"1234.TXT", "1234.NC"},
       "1234.NC"},
      {"a name without extension under *.*", "O9999(1234)", "*.*", {"1234"}, "1234"},
      {"a specification with a folder", "O9999(1234)", "C:\\NC\\*.N?", {"1234.NC"}, "1234.NC"},
      {"letters in any case", "O9999(PRG=bracket)", "*.NC", {"BRACKET.nc"}, "BRACKET.nc"},
      {"a file name as given only",
       "O9999(PART7.NC)",
       "*.*",
       {"PART7.LIS", "PART7.NC"},
       "PART7.NC"},
      {"a file name without extension",
       "O9999(PART7)",
       "*.*",
       {"PART7.NC", "PART7.LIS"},
       "PART7.LIS"},
      {"not found", "O9999(4321)", "*.*", {"1234.LIS", "43210.LIS"}, ""},
      {"an unsafe name finds nothing", "O9999(../1234.LIS)", "*.*", {"1234.LIS"}, ""},
      {"not a request finds nothing", "O1000(1234)", "*.*", {"1234.LIS"}, ""},
      {"the listing's unsafe names are never taken",
       "O9999(1234)",
       "*.*",
       {"1234.:B", "1234.NC"},
       "1234.NC"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RemoteRequest r = ReadRemoteRequest(c.program, kDefaultRequestNumber);
    EXPECT_EQ(FindRequestedProgram(r, c.folder, c.sendSpec).value_or(""), c.found);
  }
}

TEST(RemoteRequest, PatternsInTheOrderTheyAreTried) {
  const RemoteRequest number = ReadRemoteRequest("O9999(PRG=1234)", kDefaultRequestNumber);
  EXPECT_EQ(RequestPatterns(number, "*.NC"),
            (std::vector<std::string>{"1234.LIS", "O1234.LIS", "1234.NC", "O1234.NC", "1234.ASC",
                                      "O1234.ASC"}));
  const RemoteRequest name = ReadRemoteRequest("O9999(PRG=BRACKET)", kDefaultRequestNumber);
  EXPECT_EQ(RequestPatterns(name, "*"),
            (std::vector<std::string>{"BRACKET.LIS", "BRACKET.*", "BRACKET.ASC"}));
}

// The folder itself: only its ordinary files, never a folder or a hidden
// file of the name asked for, and nothing outside it.
TEST(RemoteRequest, TheLookupInARealFolder) {
  test::TempFolder parent("lirvax-request-");
  ASSERT_TRUE(parent.Made());
  const std::string dir = parent.File("REQ");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/1234.LIS").c_str(), 0755), 0);  // a folder is no program
  std::ofstream(dir + "/1234.nc") << "%\nO1234\n%\n";
  std::ofstream(dir + "/.5555.LIS") << "hidden";
  std::ofstream(parent.File("7777.LIS")) << "outside";
  const auto find = [&](const char* program, std::string& found) {
    return FindRequestInFolder(ReadRemoteRequest(program, kDefaultRequestNumber), dir, "*.NC",
                               found);
  };
  std::string found;
  ASSERT_EQ(find("O9999(PRG=1234)", found), kDosOk);
  EXPECT_EQ(found, dir + "/1234.nc");
  ASSERT_EQ(find("O9999(PRG=5555)", found), kDosOk);
  EXPECT_EQ(found, "");
  ASSERT_EQ(find("O9999(PRG=.5555.LIS)", found), kDosOk);
  EXPECT_EQ(found, "");
  ASSERT_EQ(find("O9999(PRG=../7777.LIS)", found), kDosOk);
  EXPECT_EQ(found, "");
  ASSERT_EQ(find("O9999(PRG=7777)", found), kDosOk);
  EXPECT_EQ(found, "");
  EXPECT_EQ(FindRequestInFolder(ReadRemoteRequest("O9999(1234)", kDefaultRequestNumber),
                                parent.File("NONE"), "*.*", found),
            kDosPathNotFound);
}

}  // namespace
}  // namespace lirvax
