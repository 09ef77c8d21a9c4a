// The text viewer driven by key scripts: what the window rows and the
// status show, where the cursor goes, how the cache moves, and the picker
// loop of menu entry 6.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "console/file_picker.h"
#include "console/toolkit.h"
#include "viewer_fixture.h"

namespace lirvax::test {
namespace {

class TextViewerTest : public ViewerFixture {
 protected:
  // Window row i (1 to 17) of the last screen.
  static std::string Row(const std::vector<std::string>& screens, int i) {
    return CellsRowText(screens.back(), 8 + i);
  }
  static std::string Status(const std::vector<std::string>& screens) {
    return CellsRowText(screens.back(), 5);
  }
  // The window row that is highlighted on the last screen, 0 for none.
  static int HighlightedRow(const std::vector<std::string>& screens) {
    int found = 0;
    for (int i = 1; i <= 15; ++i) {
      if (CellsAttr(screens.back(), 1, 8 + i) == kAttrBright) {
        EXPECT_EQ(found, 0) << "two rows highlighted";
        found = i;
      }
    }
    return found;
  }
  static std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "N" + std::to_string(i) + "\n";
    return text;
  }
};

const std::string kEndMarker = "==== Fin de fichier ====";

TEST_F(TextViewerTest, AFileWithoutLineFeedShowsOnlyTheEndMarker) {
  const std::string path = WriteFile("a.txt", "G01 X1 Y2");
  auto screens = ShowText(path, {});
  EXPECT_EQ(TextViewer.lineCount, 0);
  EXPECT_EQ(Row(screens, 1), kEndMarker);
  EXPECT_EQ(HighlightedRow(screens), 1);
  for (int i = 2; i <= 17; ++i) EXPECT_EQ(Row(screens, i), "") << i;
  EXPECT_EQ(Status(screens), "Fichier : " + path + " Curseur sur la ligne : 1");
  EXPECT_EQ(CellsRowText(screens.back(), 6), "Presser <Ech.> pour quitter");
  std::string bar;
  for (int i = 0; i < 80; ++i) bar += "═";
  EXPECT_EQ(CellsRowText(screens.back(), 8), bar);
}

TEST_F(TextViewerTest, TheLastLineWithoutLineFeedIsNotShown) {
  auto screens = ShowText(WriteFile("a.txt", "%\nO1234\nM30"), {});
  EXPECT_EQ(TextViewer.lineCount, 2);
  EXPECT_EQ(Row(screens, 1), "%");
  EXPECT_EQ(Row(screens, 2), "O1234");
  EXPECT_EQ(Row(screens, 3), kEndMarker);
  EXPECT_EQ(Row(screens, 4), "");
}

TEST_F(TextViewerTest, BytesOfALineAreDecoded) {
  struct Case {
    std::string bytes;
    std::string shown;  // UTF-8 of the glyphs
  } cases[] = {
      {"A\x85"
       "B\n",
       "A      B"},                                           // 0x85: 6 spaces
      {"\xA9\n", "⌐"},                                        // 0xA9 is a character
      {"X\x80Y\xA8Z\n", "X Y" + std::string(41, ' ') + "Z"},  // 1 and 41 spaces
      {"G01\r\n", "G01"},                                     // CR dropped
      {"a\r\rb\n", "ab"},                                     // anywhere
      {"\x07\x08\tb\n", "•◘○b"},  // bell, backspace, tab: their glyphs, nothing rings
      {"\x01\xFF\n", "☺\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto screens = ShowText(WriteFile("d.txt", c.bytes), {});
    EXPECT_EQ(Row(screens, 1), c.shown);
    EXPECT_EQ(Row(screens, 2), kEndMarker);
  }
  EXPECT_EQ(ScreenBellCount(), 0u);
}

TEST_F(TextViewerTest, CtrlDEndsTheTextButNotTheLineCount) {
  auto screens = ShowText(WriteFile("a.txt", "L1\nL2\x04rest\nL3\nL4\n"), {kDown, kDown, kDown});
  EXPECT_EQ(TextViewer.lineCount, 4);
  EXPECT_EQ(Row(screens, 1), "L1");
  EXPECT_EQ(Row(screens, 2), kEndMarker);
  EXPECT_EQ(Row(screens, 3), "");
  EXPECT_EQ(Row(screens, 4), "");
  EXPECT_EQ(HighlightedRow(screens), 4);  // the cursor goes over the blank lines
  EXPECT_EQ(Status(screens).substr(Status(screens).rfind(' ') + 1), "4");
}

TEST_F(TextViewerTest, LongLinesAreCutAt78WithAMark) {
  const std::string l78(78, 'a'), l79(79, 'b'), l100(100, 'c');
  auto screens = ShowText(
      WriteFile("a.txt", l78 + "\n" + l79 + "\n" + l100 + "\n" + std::string(5, '\xA8') + "\n"),
      {});
  EXPECT_EQ(Row(screens, 1), l78);
  EXPECT_EQ(Row(screens, 2), std::string(78, 'b') + "»");
  EXPECT_EQ(Row(screens, 3), std::string(78, 'c') + "»");
  // 205 spaces kept as 80 by the accumulator, shown as 78 and the mark.
  EXPECT_EQ(Row(screens, 4), std::string(78, ' ') + "»");
}

TEST_F(TextViewerTest, EndOnAHundredLines) {
  auto screens = ShowText(WriteFile("a.txt", Lines(1, 100)), {kEnd});
  EXPECT_EQ(TextViewer.position.topLine, 87);
  EXPECT_EQ(Row(screens, 1), "N87");
  EXPECT_EQ(Row(screens, 14), "N100");
  EXPECT_EQ(Row(screens, 15), kEndMarker);
  EXPECT_EQ(HighlightedRow(screens), 14);
  EXPECT_EQ(Status(screens).substr(Status(screens).rfind(' ') + 1), "100");
}

TEST_F(TextViewerTest, PgDnOnTheLastPageKeepsTheCursorOnTheLastLine) {
  auto screens = ShowText(WriteFile("a.txt", Lines(1, 100)), {kEnd, kPgDn, kPgDn});
  EXPECT_EQ(TextViewer.position.topLine, 100);
  EXPECT_EQ(Row(screens, 1), "N100");
  EXPECT_EQ(Row(screens, 2), kEndMarker);
  EXPECT_EQ(HighlightedRow(screens), 1);
}

TEST_F(TextViewerTest, CursorMovesInsideTheWindowThenScrolls) {
  const std::string path = WriteFile("a.txt", Lines(1, 40));
  struct Case {
    std::vector<KeyStroke> keys;
    int64_t top, row;
  } cases[] = {
      {{kUp}, 1, 1},                   // nothing above line 1
      {{kDown, kDown}, 1, 3},          //
      {Repeat(kDown, 16), 3, 15},      // the window scrolls from row 15
      {{kPgDn, kPgDn, kPgUp}, 16, 1},  //
      {{kPgDn, kPgDn, kPgDn}, 40, 1},  // the top stops at the last line
      {{kPgDn, kUp}, 15, 1},           // Up on row 1 scrolls back
      {{kEnd, kHome}, 1, 1},           //
      {{kPgUp}, 1, 1},                 //
      {{Chr('x'), Ext(0x3B)}, 1, 1},   // other keys change nothing
      {{kLeft, kRight}, 1, 1},         //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "top " << c.top << " row " << c.row);
    auto screens = ShowText(path, c.keys);
    EXPECT_EQ(TextViewer.position.topLine, c.top);
    EXPECT_EQ(TextViewer.position.cursorRow, c.row);
    EXPECT_EQ(Row(screens, 1), "N" + std::to_string(c.top));
    EXPECT_EQ(HighlightedRow(screens), c.row);
    EXPECT_EQ(Status(screens).substr(Status(screens).rfind(' ') + 1),
              std::to_string(c.top + c.row - 1));
  }
}

TEST_F(TextViewerTest, PagingDownMovesTheCacheAtTop241To183) {
  std::vector<int64_t> tops, starts;
  auto screens = ShowText(WriteFile("a.txt", Lines(1, 1000)), Repeat(kPgDn, 70), [&] {
    tops.push_back(TextViewer.position.topLine);
    starts.push_back(TextViewer.position.cacheStart);
  });
  for (size_t k = 0; k < tops.size(); ++k) {
    SCOPED_TRACE(tops[k]);
    if (tops[k] < 241) {
      EXPECT_EQ(starts[k], 1);
    } else if (tops[k] == 241) {
      EXPECT_EQ(starts[k], 183);
    }
    // Further on, the window stays inside the cache: the top is past its
    // start by 1 to 230 lines.
    EXPECT_GT(tops[k], starts[k] - (tops[k] == 1 ? 1 : 0));
    EXPECT_LE(tops[k] - starts[k], 230);
    EXPECT_EQ(CellsRowText(screens[k], 9), "N" + std::to_string(tops[k]));
  }
  EXPECT_EQ(tops.back(), 1000);
  EXPECT_EQ(starts.back(), 911);  // 183 + 4 * 182
  // Paging back moves it by 98 once the top reaches it.
  starts.clear();
  tops.clear();
  ShowText(WriteFile("b.txt", Lines(1, 1000)), Join({Repeat(kPgDn, 17), Repeat(kPgUp, 17)}), [&] {
    tops.push_back(TextViewer.position.topLine);
    starts.push_back(TextViewer.position.cacheStart);
  });
  ASSERT_EQ(tops.size(), 35u);
  EXPECT_EQ(tops[17], 256);
  EXPECT_EQ(starts[17], 183);
  EXPECT_EQ(tops[22], 181);  // 183 - 98: top 181 is not past 183
  EXPECT_EQ(starts[22], 85);
  EXPECT_EQ(starts[34], 1);
}

TEST_F(TextViewerTest, MoreLinesThanSixteenBitsCount) {
  std::string text;
  for (int i = 1; i <= 70000; ++i) text += "N" + std::to_string(i) + " G01 X1\n";
  auto screens = ShowText(WriteFile("big.txt", text), {kEnd, kPgUp, kUp});
  EXPECT_EQ(TextViewer.lineCount, 70000);
  EXPECT_EQ(TextViewer.position.topLine, 69987 - 15);
  EXPECT_EQ(Row(screens, 1), "N69972 G01 X1");
  EXPECT_EQ(Row(screens, 14), "N69985 G01 X1");
  EXPECT_EQ(HighlightedRow(screens), 13);
  EXPECT_EQ(Status(screens).substr(Status(screens).rfind(' ') + 1), "69984");
}

TEST_F(TextViewerTest, AFileThatCannotBeOpenedIsEmpty) {
  const std::string path = (folder_ / "missing.txt").string();
  auto screens = ShowText(path, {kDown, kPgDn});
  EXPECT_EQ(TextViewer.lineCount, 0);
  EXPECT_EQ(Row(screens, 1), kEndMarker);
  // The keys leave the cursor on the end marker, in the first row.
  EXPECT_EQ(HighlightedRow(screens), 1);
  EXPECT_EQ(Status(screens), "Fichier : " + path + " Curseur sur la ligne : 1");
}

// A read that fails part way through the counting pass (a bad sector, a
// share that drops) leaves an unreadable file: shown as an empty one.
TEST_F(TextViewerTest, AReadErrorWhileCountingShowsAnEmptyFile) {
  const std::string path = WriteFile("big.nc", Lines(1, 40000));
  ASSERT_GT(std::filesystem::file_size(path), 2u * 128 * 1024);
  DosFailReadsOf(TextView(path), EIO, 128 * 1024);
  auto screens = ShowText(path, {kDown, kPgDn});
  DosFailReadsOf(TextView(), 0, 0);
  EXPECT_EQ(TextViewer.lineCount, 0);
  EXPECT_EQ(Row(screens, 1), kEndMarker);
  for (int i = 2; i <= 15; ++i) EXPECT_EQ(Row(screens, i), "") << i;
  // The keys leave the cursor on the end marker, in the first row.
  EXPECT_EQ(HighlightedRow(screens), 1);
  EXPECT_EQ(Status(screens), "Fichier : " + path + " Curseur sur la ligne : 1");
}

TEST_F(TextViewerTest, ALongNameIsCutAndTheLineNumberStays) {
  const std::string name = std::string(90, 'n') + ".lis";
  auto screens = ShowText(WriteFile(name, Lines(1, 3)), {kDown});
  const std::string status = Status(screens);
  EXPECT_EQ(status.size(), 79u) << status;
  EXPECT_EQ(status.substr(status.size() - 24), "Curseur sur la ligne : 2");
  EXPECT_EQ(CellsRowText(screens.back(), 6), "Presser <Ech.> pour quitter");
}

TEST_F(TextViewerTest, TheMenuEntryPicksFilesUntilNoneIsChosen) {
  WriteFile("p1.lis", Lines(1, 3));
  // The picker upper-cases a typed name; the file opens whatever its case.
  const std::string path = "P1.LIS";
  Toolkit.BoxBellDone = true;
  DosSetOpenMode(OpenMode::ReadWrite);
  KeyScript script;
  // A function key calls the picker again with the specification as it was.
  const size_t first = script.Add(NewSpec("*.nc"));
  const size_t functionKey = script.Add({FunctionKey(2)});
  const size_t second = script.Add(NewSpec("*.txt"));
  script.Add(Join({Typed("p1.lis"), {kEnter}}));
  const size_t shown = script.Add({kDown, kEsc}) + 1;
  const size_t third = script.Add(NewSpec("c:*.lis"));
  const size_t leave = script.Add({kEsc});
  const std::vector<std::string> screens = RunMenuEntry(ViewAsciiFile, script.keys);
  ASSERT_EQ(screens.size(), script.keys.size());
  EXPECT_EQ(CellsHeader(ScreenCells()), HeaderText(8));
  // The picker listed the setting's files (and nothing besides), the files
  // of the new specification before F2, the setting's again, and those of
  // the specification the second picker ended with.
  EXPECT_EQ(ListedSpec(screens[first]), "*.LIS");
  EXPECT_EQ(ListedSpec(screens[functionKey]), "*.NC");
  EXPECT_EQ(ListedSpec(screens[second]), "*.LIS");
  EXPECT_EQ(ListedSpec(screens[third]), "*.TXT");
  EXPECT_EQ(ListedSpec(screens[leave]), "C:*.LIS");
  EXPECT_EQ(Settings.ViewAsciiSpec, "C:*.LIS");
  EXPECT_EQ(DosGetOpenMode(), OpenMode::ReadOnly);
  EXPECT_FALSE(Toolkit.BoxBellDone);
  EXPECT_EQ(Session.LastKey, kKeyEsc);
  // The file was shown in between: the status of its last screen.
  EXPECT_EQ(DumpRowText(screens[shown], 5), "Fichier : " + path + " Curseur sur la ligne : 2");
  // Back in the picker: rows 4 to 25 cleared (the viewer's row 6 too, which
  // the picker does not draw), message 49 on row 5.
  EXPECT_EQ(DumpRowText(screens[third], 6), "");
  EXPECT_EQ(ScreenRowText(5), "Entrer le nom du fichier à visualiser");
  EXPECT_EQ(ScreenRowText(6), "");
  EXPECT_EQ(Screen().cursorShape, kCursorHidden);
}

// A name picked from the list keeps its padding to 13 on the status row, a
// longer one is followed by a blank: neither runs into the message.
TEST_F(TextViewerTest, ANameFromTheListStaysApartFromTheMessage) {
  const struct Case {
    const char* file;
    const char* status;
  } cases[] = {
      {"HIGH.LIS", "Fichier : HIGH.LIS     Curseur sur la ligne : 1"},
      {"a_long_program_name.lis", "Fichier : a_long_program_name.lis Curseur sur la ligne : 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = WriteFile(c.file, Lines(1, 3));
    KeyScript script;
    script.Add({kDown, kEnter});
    const size_t shown = script.Add({kEsc, kEsc});
    const std::vector<std::string> screens = RunMenuEntry(ViewAsciiFile, script.keys);
    ASSERT_EQ(screens.size(), script.keys.size());
    EXPECT_EQ(DumpRowText(screens[shown], 5), c.status);
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace lirvax::test
