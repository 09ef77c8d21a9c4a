// The message catalogue: defaults, the message file's line rules, the
// finishing steps, and files that must not hurt.
#include "session/messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console/toolkit.h"
#include "session/settings.h"
#include "support/machine.h"
#include "support/temp_folder.h"

namespace lirvax {
namespace {

std::string Msg(int k) {
  return Message(k).Str();
}

// The toolkit from the machine's bring-up; the catalogue's own steps (the
// defaults, reading, finishing) are what these tests run.
class MessageFileTest : public test::MachineTest<test::kToolkitPart> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.path();
    path_ = dir_ + "/LIRVAX.MSG";
    SettingsReset();
    MessagesReset();
  }
  void TearDown() override {
    MessagesReset();
    MachineTest::TearDown();
  }
  // Loads a message file holding bytes, with the finishing steps.
  void Load(const std::string& bytes) {
    ToolkitStart();
    MessagesReset();
    std::ofstream(path_, std::ios::binary) << bytes;
    ASSERT_TRUE(ReadMessageFile(path_));
    FinishMessages();
  }
  test::TempFolder folder_{"lirvax-msg-"};
  std::string dir_, path_;
};

TEST_F(MessageFileTest, DefaultsWithoutAFile) {
  ASSERT_FALSE(ReadMessageFile(dir_ + "/none.MSG"));
  FinishMessages();
  EXPECT_EQ(Msg(1), " LIRVAX Version 3.15 ");
  EXPECT_EQ(Msg(10), " EXECUTION DE : EDIT");
  EXPECT_EQ(Messages.ExecPrefix.Str(), " EXECUTION DE : ");
  // Accented defaults are CP437 bytes.
  EXPECT_EQ(Msg(2), " R\x82pertoire actuel : ");
  EXPECT_EQ(Msg(31), " \x85 ");
  EXPECT_EQ(Msg(46), "DATA TERMINAL non pr\x88t ( presser <Ech.> )");
  EXPECT_EQ(Msg(63).size(), 70u);
  EXPECT_EQ(Msg(63).substr(62), "seront s");
  EXPECT_EQ(Msg(84), "Secs.");
  // The toolkit's texts come from the catalogue now.
  EXPECT_EQ(Toolkit.ToolkitTexts[SpecPromptText],
            " Sp\x82"
            "cification des fichiers ? ");
  EXPECT_EQ(Toolkit.ToolkitTexts[PathTooLongText], " Nom de chemin trop long ");
  EXPECT_EQ(Toolkit.ToolkitTexts[ProtectedText], "est prot\x82g\x82");
  EXPECT_EQ(Toolkit.DayNames[1], "Lun");
}

// The defaults, byte for byte: a message file written out by hand from the
// French texts (CP437, CR LF) reads back as the built table with the one
// blank every read line gets (none behind a full 70).
TEST_F(MessageFileTest, BuiltDefaultsMatchTheFrenchTextsByteForByte) {
  const std::string file = std::string(LIRVAX_SOURCE_DIR) + "/tests/app/default_messages.MSG";
  ASSERT_TRUE(ReadMessageFile(file)) << file;
  for (int k = 1; k <= kMessageCount; ++k) {
    std::string want(DefaultMessage(k).AsStringView());
    if (want.size() < kMessageCapacity) want += ' ';
    EXPECT_EQ(Msg(k), want) << "message " << k;
  }
}

std::string Lines(int from, int to, const char* end = "\r\n") {
  std::string out;
  for (int i = from; i <= to; ++i) out += "L" + std::to_string(i) + end;
  return out;
}

TEST_F(MessageFileTest, LineRules) {
  const std::string s69(69, 'a'), s70(70, 'b'), s71(70, 'c');
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::pair<int, std::string>> want;  // message, text
  } cases[] = {
      {"three CR LF lines",
       "A\r\nB\r\nC\r\n",
       {{1, "A  3.15 "}, {2, "B "}, {3, "C "}, {4, " RECEPTION D'UN FICHIER ASCII "}}},
      {"last line without an end",
       "A\r\nB",
       {{1, "A  3.15 "}, {2, "B "}, {3, " DEFINITION DES PARAMETRES "}}},
      {"empty file", "", {{1, "  3.15 "}, {2, " R\x82pertoire actuel : "}}},
      {"empty line", "A\r\n\r\nC\r\n", {{2, " "}, {3, "C "}}},
      {"CR alone ends a line", "A\rB\r", {{2, "B "}, {3, " DEFINITION DES PARAMETRES "}}},
      {"69 characters", "x\r\n" + s69 + "\r\nnext\r\n", {{2, s69 + " "}, {3, "next "}}},
      {"70 characters", "x\r\n" + s70 + "\r\nnext\r\n", {{2, s70}, {3, "next "}}},
      {"71 characters", "x\r\n" + s71 + "cut\r\nnext\r\n", {{2, s71}, {3, "next "}}},
      {"70 characters at the end", "x\r\n" + s70, {{2, s70}, {3, " DEFINITION DES PARAMETRES "}}},
      {"Ctrl-Z in line 5",
       Lines(1, 4) + "ab\x1A"
                     "cd\r\nL6\r\n",
       {{4, "L4 "}, {5, "ab "}, {6, " EMISSION D'UN FICHIER ASCII OU OBJET "}}},
      {"Ctrl-Z at the start of a line",
       "A\r\n\x1A"
       "B\r\n",
       {{1, "A  3.15 "}, {2, " R\x82pertoire actuel : "}}},
      // A file without any CR was written on Linux: LF ends its lines.
      {"LF line ends",
       "one\ntwo\nthree\n",
       {{1, "one  3.15 "}, {2, "two "}, {3, "three "}, {4, " RECEPTION D'UN FICHIER ASCII "}}},
      {"LF line ends, lines of 40",
       std::string(40, 'a') + "\n" + std::string(40, 'b') + "\n",
       {{1, std::string(40, 'a') + "  3.15 "}, {2, std::string(40, 'b') + " "}}},
      {"LF line ends, an empty line and a last line without an end",
       "A\n\nC",
       {{2, " "}, {3, "C "}, {4, " RECEPTION D'UN FICHIER ASCII "}}},
      {"LF line ends, a long line is cut", "x\n" + s71 + "cut\nnext\n", {{2, s71}, {3, "next "}}},
      {"a CR after the Ctrl-Z does not count", "A\nB\x1A\r\n", {{1, "A  3.15 "}, {2, "B "}}},
      // One CR anywhere and the file is read as a DOS file.
      {"LF alone is a character beside a CR",
       "one\ntwo\r\nthree\n",
       {{1, "one\ntwo  3.15 "}, {2, "three\n "}}},
      {"LF after LF is a character", "A\r\n\nB\r\n", {{2, "\nB "}}},
      {"bytes pass unchanged",
       std::string("x\r\n\x82\x85\xff\x00z\r\n", 9),
       {{2, std::string("\x82\x85\xff\x00z ", 6)}}},
      {"CR LF after 4095 characters",
       std::string(4095, 'q') + "\r\nB\r\n",
       {{1, std::string(70, 'q')}, {2, "B "}}},
      {"84 lines", Lines(1, 84), {{83, "L83 "}, {84, "L84 "}}},
      {"line 85 is ignored", Lines(1, 90), {{84, "L84 "}}},
      {"a full title keeps its length", s70 + "\r\n", {{1, s70}}},
      {"program name follows message 10", Lines(1, 9) + "RUN:\r\n", {{10, "RUN: EDIT"}}},
      {"a full message 10 has no room for the program name",
       Lines(1, 9) + s69 + "\r\n",
       {{10, s69 + " "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.file);
    for (const auto& [k, text] : c.want) EXPECT_EQ(Msg(k), text) << "message " << k;
  }
}

// A message file in UTF-8 (well-formed, with at least one character of more
// than one byte) is turned into CP437 before the line rules; anything else
// is CP437 and read as it stands.
TEST_F(MessageFileTest, Utf8Files) {
  std::string e70;
  for (int i = 0; i < 75; ++i) e70 += "\xC3\xA9";  // 75 "é", 150 bytes
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::pair<int, std::string>> want;  // message, text in CP437
  } cases[] = {
      {"accents, CR LF",
       "x\r\nR\xC3\xA9"
       "ception binaire\r\n",
       {{2,
         "R\x82"
         "ception binaire "}}},
      {"accents, LF",
       "Titre accentu\xC3\xA9\n\xC3\x89t\xC3\xA9 \xC3\xA0 No\xC3\xABl\n",
       {{1, "Titre accentu\x82  3.15 "}, {2, "\x90t\x82 \x85 No\x89l "}}},
      {"a character CP437 lacks is '?'",
       "x\n\xE9\x83\xA8\xE5\x93\x81 P\xC3\x88"
       "CE\n",  // "部品 PIÈCE"
       {{2, "?? P?CE "}}},
      {"frames and Greek",
       "x\n\xE2\x95\x94\xE2\x95\x90 \xCE\xB1\xCF\x80\n",
       {{2, "\xC9\xCD \xE0\xE3 "}}},
      {"glyphs of control codes: kept, except those that act",
       "x\n\xE2\x98\xBA \xE2\x86\x92 \xE2\x99\xAA \xE2\x97\x99 \xE2\x80\xA2\n",  // ☺ → ♪ ◙ •
       {{2, "\x01 ? ? ? ? "}, {3, " DEFINITION DES PARAMETRES "}}},
      {"a byte order mark is dropped", "\xEF\xBB\xBFTitre\n", {{1, "Titre  3.15 "}}},
      {"70 characters are counted after the translation",
       "x\n" + e70 + "\nnext\n",
       {{2, std::string(70, '\x82')}, {3, "next "}}},
      {"only what comes before a Ctrl-Z decides",
       "\xC3\xA9\n\x1A\x82",
       {{1, "\x82  3.15 "}, {2, " R\x82pertoire actuel : "}}},
      {"one byte that is not UTF-8: CP437 as it stands",
       "\xC3\xA9\x82\r\n",
       {{1, "\xC3\xA9\x82  3.15 "}}},
      {"a cut sequence: CP437", "x\n\xC3\xA9\xC3", {{2, "\xC3\xA9\xC3 "}}},
      {"an overlong form: CP437", "x\n\xC0\xA9\n", {{2, "\xC0\xA9 "}}},
      {"a surrogate: CP437", "x\n\xED\xA0\x80\n", {{2, "\xED\xA0\x80 "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.file);
    for (const auto& [k, text] : c.want) EXPECT_EQ(Msg(k), text) << "message " << k;
  }
}

// Only the first kMessageFileMaxBytes are read; a UTF-8 character cut by
// that bound leaves the file UTF-8.
TEST_F(MessageFileTest, SizeBound) {
  Load("A\r\n" + std::string(kMessageFileMaxBytes, 'x') + "\r\nC\r\n");
  EXPECT_EQ(Msg(2), std::string(70, 'x'));
  EXPECT_EQ(Msg(3), " DEFINITION DES PARAMETRES ");  // beyond the bound

  // "é\n", filler, then an "é" whose first byte is the last one read.
  std::string file = "\xC3\xA9\n" + std::string(kMessageFileMaxBytes - 4, 'x') + "\xC3\xA9\nC\n";
  ASSERT_EQ(static_cast<uint8_t>(file[kMessageFileMaxBytes - 1]), 0xC3);
  Load(file);
  EXPECT_EQ(Msg(1), "\x82  3.15 ");
  EXPECT_EQ(Msg(2), std::string(70, 'x'));
  EXPECT_EQ(Msg(3), " DEFINITION DES PARAMETRES ");
}

TEST_F(MessageFileTest, DayNamesFromMessage80) {
  struct Case {
    const char* line;
    const char* sunday;
    const char* saturday;
  } cases[] = {
      {"Sun,Mon,Tue,Wed,Thu,Fri,S", "Dim", "Sam"},    // message of 26: ignored
      {"Sun,Mon,Tue,Wed,Thu,Fri,Sa", "Sun", "Sa "},   // 27 with the blank
      {"Sun,Mon,Tue,Wed,Thu,Fri,Sat", "Sun", "Sat"},  // a translated list
      {"Son Mon Die Mit Don Fre Sam", "Son", "Sam"},  // any separators
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Load(Lines(1, 79) + c.line + "\r\n");
    EXPECT_EQ(Toolkit.DayNames[0].Str(), c.sunday);
    EXPECT_EQ(Toolkit.DayNames[6].Str(), c.saturday);
  }
}

TEST_F(MessageFileTest, ToolkitTextsAndExecPrefixFromTheFile) {
  std::string file;
  for (int i = 1; i <= 84; ++i) file += "T" + std::to_string(i) + "\r\n";
  Settings.ExternalProgram = "VI";
  Load(file);
  const int from[] = {75, 29, 30, 31, 32, 57, 76, 77, 78, 58};
  for (int i = 0; i < kToolkitTextCount; ++i)
    EXPECT_EQ(Toolkit.ToolkitTexts[i].Str(), "T" + std::to_string(from[i]) + " ");
  EXPECT_EQ(Messages.ExecPrefix.Str(), "T10 ");
  EXPECT_EQ(Msg(10), "T10 VI");
  EXPECT_EQ(Msg(1), "T1  3.15 ");
  SettingsReset();
}

TEST_F(MessageFileTest, ReloadStartsFromTheDefaults) {
  Load("A\r\nB\r\n");
  ASSERT_EQ(Msg(2), "B ");
  MessagesReset();
  EXPECT_EQ(Msg(2), " R\x82pertoire actuel : ");
  EXPECT_EQ(Msg(1), " LIRVAX Version");
}

// The file is read in blocks: a line end split between two blocks (CR at
// the end of one, LF at the start of the next) must read as one line end.
TEST_F(MessageFileTest, PiecesOfAnySizeReadLikeTheWhole) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x1A', ' ', '\0'};
  for (int round = 0; round < 200; ++round) {
    std::string bytes(static_cast<size_t>(random() % 400), 'x');
    for (char& b : bytes) b = alphabet[random() % (round % 10 == 0 ? 7 : 6)];
    MessagesReset();
    MessageFileParser whole;
    whole.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    whole.Finish();
    std::vector<std::string> want;
    for (int k = 1; k <= kMessageCount; ++k) want.push_back(Msg(k));

    const size_t piece = 1 + random() % 5;
    MessagesReset();
    MessageFileParser parts;
    for (size_t i = 0; i < bytes.size() && !parts.Done(); i += piece)
      parts.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + i,
                 std::min(piece, bytes.size() - i));
    parts.Finish();
    for (int k = 1; k <= kMessageCount; ++k)
      ASSERT_EQ(Msg(k), want[k - 1])
          << "round " << round << " pieces of " << piece << " message " << k;
  }
}

TEST(MessageFileName, BesideTheExecutable) {
  struct Case {
    const char* exe;
    const char* msg;
  } cases[] = {
      {"/usr/local/bin/lirvax", "/usr/local/bin/lirvax.MSG"},
      {"/opt/nc/LIRVAX.EXE", "/opt/nc/LIRVAX.MSG"},
      {"/opt/nc/lirvax.bin", "/opt/nc/lirvax.MSG"},
      {"/opt/v1.2/lirvax", "/opt/v1.2/lirvax.MSG"},  // a dot in a folder name
      {"/opt/nc/lirvax.x", "/opt/nc/lirvax.x.MSG"},  // not a three-letter extension
      {"/opt/nc/lirvax.test", "/opt/nc/lirvax.test.MSG"},
      {"/opt/nc/.abc", "/opt/nc/.abc.MSG"},
      {"lirvax", "lirvax.MSG"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageFileName(c.exe), c.msg) << c.exe;
}

// Files that no one meant as message files load without harm: every
// message stays a valid text of at most 70 characters.
TEST_F(MessageFileTest, BadFilesLoadWithoutHarm) {
  std::mt19937 random(20260101);
  std::vector<std::pair<std::string, std::string>> corpus;
  for (int i = 0; i < 20; ++i) {
    std::string bytes(static_cast<size_t>(random() % 20000), '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    corpus.emplace_back("random " + std::to_string(i), bytes);
  }
  corpus.emplace_back("one line of 1 MB", std::string(1 << 20, 'x') + "\r\n");
  corpus.emplace_back("1 MB without CR", std::string(1 << 20, '\n'));
  corpus.emplace_back("NUL bytes", std::string(5000, '\0'));
  corpus.emplace_back("only CRs", std::string(100000, '\r'));
  corpus.emplace_back("only Ctrl-Z", std::string(1000, '\x1A'));
  for (const auto& [what, bytes] : corpus) {
    SCOPED_TRACE(what);
    Load(bytes);
    for (int k = 1; k <= kMessageCount; ++k) EXPECT_LE(Message(k).Length(), kMessageCapacity);
  }
  // Only CRs: 84 empty lines.
  Load(std::string(100000, '\r'));
  EXPECT_EQ(Msg(84), " ");
}

// The message file is found by the name the program was given for it: a
// folder in UTF-8 reaches the program in CP437 and is resolved back.
TEST_F(MessageFileTest, ReadThroughAFolderNamedInUtf8) {
  const std::string folder = dir_ + "/R\xC3\xA9pertoire_\xC3\xA9";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::ofstream(folder + "/LIRVAX.MSG", std::ios::binary) << "Titre\n";
  EXPECT_TRUE(ReadMessageFile(dir_ + "/R\x82pertoire_\x82/LIRVAX.MSG"));
  EXPECT_EQ(Msg(1), "Titre ");
}

TEST_F(MessageFileTest, OnlyRegularFilesAreRead) {
  // A fifo could block the start-up for ever, a folder cannot be read.
  const std::string fifo = dir_ + "/fifo.MSG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadMessageFile(fifo));
  EXPECT_FALSE(ReadMessageFile(dir_));
  EXPECT_EQ(Msg(2), " R\x82pertoire actuel : ");
}

}  // namespace
}  // namespace lirvax
