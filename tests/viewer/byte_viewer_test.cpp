// The binary viewer driven by key scripts: the page of hexadecimal pairs
// and characters, the cursor byte, the status, the cache refills, and the
// picker loop of menu entry 7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/toolkit.h"
#include "viewer_fixture.h"

namespace lirvax::test {
namespace {

// Runs the binary viewer on small generated files and compares the screens it leaves with
// worked-out rows, cursor offsets and status figures. ShowBytes types the keys of a script and
// returns one screen more than there are keys: screens[0] is the first page and screens[i + 1] the
// page after key i. Positions in the file and on the page count from 1. The tests also read the
// global ByteViewer once the viewer has returned, so its state carries over from one file to the
// next. The last two tests replace ShowBytes by a key source of their own and by the menu entry
// with the scripted picker.
class ByteViewerTest : public ViewerFixture {
 protected:
  // Page row r (1 to 16) of a screen.
  static std::string Row(const std::string& cells, int r) { return CellsRowText(cells, 8 + r); }
  // The page offset (1 to 256) highlighted in the hexadecimal part, 0 for
  // none; the character column must agree.
  static int CursorOffset(const std::string& cells) {
    int found = 0;
    for (int offset = 1; offset <= 256; ++offset) {
      // Offset 1 is row 9, k 1; offset 17 is row 10, k 1; offset 256 is row 24, k 16. A pair and
      // its blank take three columns, so pair 16 starts in column 46, while its character stands
      // in column 77.
      const int row = 8 + (offset - 1) / 16 + 1, k = (offset - 1) % 16 + 1;
      const bool hex = CellsAttr(cells, (k - 1) * 3 + 1, row) == kAttrBright;
      const bool chr = CellsAttr(cells, 61 + k, row) == kAttrBright;
      EXPECT_EQ(hex, chr) << "offset " << offset;
      if (hex) {
        // The check does not end the loop: with two highlighted bytes the test fails and the later
        // offset is returned.
        EXPECT_EQ(found, 0) << "two cursors";
        found = offset;
      }
    }
    return found;
  }
  static std::string StatusFigure(const std::string& cells) {
    return FigureOf(CellsRowText(cells, 5));
  }
  // The figure at the end of a status row.
  static std::string FigureOf(const std::string& status) {
    // Without a blank, rfind gives npos, which wraps to 0 when 1 is added, so the whole text is
    // returned.
    return status.substr(status.rfind(' ') + 1);
  }
  // The letters repeat every 26 bytes, which does not divide 16 or 256. Neighbouring rows and
  // pages therefore start with different letters, and a page drawn from the wrong place shows.
  static std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('A' + i % 26);
    return bytes;
  }
};

TEST_F(ByteViewerTest, ATenByteFile) {
  auto screens = ShowBytes(WriteFile("t.bin", "0123456789"), {kEnd});
  const std::string hex = "30 31 32 33 34 35 36 37 38 39 ";
  // The six missing pairs leave 18 blanks. The pairs fill 48 columns and 13 more blanks lead to
  // column 62, where the characters begin.
  EXPECT_EQ(Row(screens[0], 1), hex + std::string(6 * 3 + 13, ' ') + "0123456789");
  for (int r = 2; r <= 16; ++r) EXPECT_EQ(Row(screens[0], r), "") << r;
  EXPECT_EQ(CursorOffset(screens[0]), 1);
  EXPECT_EQ(CellsRowText(screens[0], 5),
            "Fichier : " + (folder_ / "t.bin").string() + " Curseur en position 1");
  EXPECT_EQ(CellsRowText(screens[0], 6), "Presser <Ech.> pour quitter");
  // End: the cursor on byte 10.
  EXPECT_EQ(CursorOffset(screens[1]), 10);
  EXPECT_EQ(StatusFigure(screens[1]), "10");
  // Moving the cursor changes attributes, not text.
  EXPECT_EQ(Row(screens[1], 1), Row(screens[0], 1));
}

TEST_F(ByteViewerTest, ByteValuesInBothColumns) {
  // The length is given because the first byte is zero: without it the string would end there and
  // be empty.
  const std::string bytes("\x00\x07\x0A\x0C\x0D\x08Z\x09\xFF\xB0", 10);
  auto screens = ShowBytes(WriteFile("t.bin", bytes), {});
  EXPECT_EQ(Row(screens[0], 1),
            "00 07 0A 0C 0D 08 5A 09 FF B0 " + std::string(6 * 3 + 13, ' ') + " ^...◘Z○\u00A0░");
  // Byte 07 is in the file, but drawing it must not ring the bell.
  EXPECT_EQ(ScreenBellCount(), 0u);
}

TEST_F(ByteViewerTest, CursorMovesInsideThePage) {
  const std::string path = WriteFile("t.bin", Bytes(1000));
  // The expected top is the file position of the first byte shown, and cursor the offset in the
  // page. For End on 1000 bytes, 745 + 256 - 1 = 1000: a full page that finishes on the last byte.
  struct Case {
    const char* what;
    std::vector<KeyStroke> keys;
    int64_t top, cursor;
  } cases[] = {
      {"right on byte 256 scrolls by one", Join({Repeat(kDown, 15), Repeat(kRight, 16)}), 2, 256},
      {"down on the last row scrolls by a row", Join({Repeat(kDown, 16)}), 17, 241},
      {"left on byte 1 of a later page scrolls back", {kPgDn, kLeft}, 256, 1},
      {"up on the first row of the first page", {kRight, kRight, kRight, kRight, kUp}, 1, 1},
      {"left on the first byte of the file", {kLeft}, 1, 1},
      {"home", {kPgDn, kRight, kHome}, 1, 1},
      {"end", {kEnd}, 745, 256},
      {"pgup from the second page", {kPgDn, kRight, kPgUp}, 1, 2},
      {"other keys change nothing", {Chr('x'), Ext(0x3B)}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto screens = ShowBytes(path, c.keys);
    EXPECT_EQ(ByteViewer.position.top, c.top);
    EXPECT_EQ(ByteViewer.position.cursor, c.cursor);
    EXPECT_EQ(CursorOffset(screens.back()), c.cursor);
    EXPECT_EQ(StatusFigure(screens.back()), std::to_string(c.top + c.cursor - 1));
    // Row 1 starts with the byte at the top.
    char hex[4];
    // With the top at 745, 744 % 26 is 16, so the row starts with 'Q', 51 in hexadecimal.
    std::snprintf(hex, sizeof hex, "%02X", 'A' + static_cast<int>((c.top - 1) % 26));
    EXPECT_EQ(Row(screens.back(), 1).substr(0, 2), hex);
  }
}

TEST_F(ByteViewerTest, DownPastTheEndStopsOnTheLastByte) {
  // The Downs go from byte 1 to 17, then 33. A third would reach 49, past the end, so it stops on
  // 40.
  auto screens = ShowBytes(WriteFile("t.bin", Bytes(40)), {kDown, kDown, kDown});
  EXPECT_EQ(CursorOffset(screens[2]), 33);
  EXPECT_EQ(CursorOffset(screens[3]), 40);
  EXPECT_EQ(ByteViewer.position.top, 1);
  EXPECT_EQ(StatusFigure(screens[3]), "40");
}

TEST_F(ByteViewerTest, PgDnPastTheEndBringsTheLastByteToRow1) {
  // With 1000 bytes the tops run 257, 513, 769, then 1000 in place of 1025, and the fifth key
  // leaves it there. With 257 bytes the first PgDn already lands on the last byte.
  for (size_t size : {1000u, 768u, 257u}) {
    SCOPED_TRACE(size);
    auto screens = ShowBytes(WriteFile("t.bin", Bytes(size)), Repeat(kPgDn, 5));
    EXPECT_EQ(ByteViewer.position.top, static_cast<int64_t>(size));
    EXPECT_EQ(CursorOffset(screens.back()), 1);
    EXPECT_EQ(StatusFigure(screens.back()), std::to_string(size));
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", 'A' + static_cast<int>((size - 1) % 26));
    // The pair is two characters here, so its own blank joins the 13 of the gap: 2 + 45 + 14 = 61
    // columns before the character.
    EXPECT_EQ(Row(screens.back(), 1), std::string(hex) + std::string(15 * 3 + 14, ' ') +
                                          static_cast<char>('A' + (size - 1) % 26));
  }
}

TEST_F(ByteViewerTest, PagingDownRefillsTheCacheAtTop1025) {
  std::vector<int64_t> tops, starts, loads;
  auto screens = ShowBytes(WriteFile("t.bin", Bytes(4000)), Repeat(kPgDn, 6), [&] {
    tops.push_back(ByteViewer.position.top);
    starts.push_back(ByteViewer.position.cacheStart);
    loads.push_back(ByteViewer.loads);
  });
  EXPECT_EQ(tops, (std::vector<int64_t>{1, 257, 513, 769, 1025, 1281, 1537}));
  // The first load serves the pages up to byte 1024 (769 + 255). The page at 1025 needs a new one,
  // which starts two pages back, at 513, and still serves the page at 1281, up to byte 1536.
  EXPECT_EQ(starts, (std::vector<int64_t>{1, 1, 1, 1, 513, 513, 1025}));
  EXPECT_EQ(loads, (std::vector<int64_t>{1, 1, 1, 1, 2, 2, 3}));
  // What the page shows comes from the refilled cache.
  EXPECT_EQ(Row(screens[4], 1).substr(0, 2), "4B");  // byte 1025: 'A' + 1024 % 26
}

TEST_F(ByteViewerTest, AFileThatCannotBeOpenedIsEmpty) {
  auto screens = ShowBytes((folder_ / "missing.bin").string(), {kRight});
  for (int r = 1; r <= 16; ++r) EXPECT_EQ(Row(screens[0], r), "") << r;
  EXPECT_EQ(ByteViewer.fileSize, 0);
  EXPECT_EQ(StatusFigure(screens[0]), "1");
  // After a key the cursor is on no byte: there is none.
  EXPECT_EQ(CursorOffset(screens[1]), 0);
  EXPECT_EQ(StatusFigure(screens[1]), "0");
}

TEST_F(ByteViewerTest, TheCursorOfThePreviousFileDoesNotMoveTheNextOne) {
  // 199 Rights leave the cursor on 200 in the global state. If the next file started from there,
  // Left would give 199, not 1.
  ShowBytes(WriteFile("a.bin", Bytes(1000)), Repeat(kRight, 199));
  EXPECT_EQ(ByteViewer.position.cursor, 200);
  auto screens = ShowBytes(WriteFile("b.bin", Bytes(1000)), {kLeft});
  EXPECT_EQ(ByteViewer.position.top, 1);
  EXPECT_EQ(CursorOffset(screens.back()), 1);
}

// Three PgDn typed at once while the first page waits; Esc once the page
// after them is drawn.
int typeAheadStage = 0;
// Returns true when it has put keys in the buffer. The stage makes each step happen once, even if
// the pump is called again before the screen changes.
bool TypeAheadPump() {
  if (KeyBufferCount() > 0) return false;
  const std::string status = ScreenRowText(5);
  if (typeAheadStage == 0 && status.ends_with("position 1")) {
    for (int i = 0; i < 3; ++i) KeyBufferPush(kPgDn);
    typeAheadStage = 1;
    return true;
  }
  // The status no longer ending in "position 1" shows that a PgDn was obeyed and its page drawn,
  // so Esc is not typed too early.
  if (typeAheadStage == 1 && !status.ends_with("position 1")) {
    KeyBufferPush(kEsc);
    typeAheadStage = 2;
    return true;
  }
  return false;
}

TEST_F(ByteViewerTest, KeysTypedAheadAreDiscarded) {
  // The stage is a global, so it is set back before the pump is installed.
  typeAheadStage = 0;
  KeySourceInstall(KeySourceOps{TypeAheadPump, WaitingKeyFd, [] { return UINT64_MAX; }});
  ShowBinaryFile(TextView(WriteFile("t.bin", Bytes(4000))));
  EXPECT_EQ(typeAheadStage, 2);
  // Had the three keys been obeyed, the top would be 769.
  EXPECT_EQ(ByteViewer.position.top, 257);  // the first PgDn only
  EXPECT_EQ(Session.LastKey, kKeyEsc);
}

TEST_F(ByteViewerTest, TheMenuEntryPicksFilesUntilNoneIsChosen) {
  WriteFile("p.bin", Bytes(10));
  // The open mode and the bell flag start at the opposite of what is checked at the end, so those
  // checks cannot pass on values left from before.
  DosSetOpenMode(OpenMode::ReadWrite);
  Toolkit.BoxBellDone = true;
  KeyScript script;
  // A name typed in the picker of "*.DAT", then F3 and leaving without one.
  const size_t first = script.Add(NewSpec("*.dat"));
  script.Add(Join({Typed("p.bin"), {kEnter}}));
  // The first screen of this step is the viewer's first page; one further is the page after Right,
  // with the cursor on byte 2.
  const size_t shown = script.Add({kRight, kEsc}) + 1;
  const size_t second = script.Add({FunctionKey(3)});
  const size_t third = script.Add({kEsc});
  const std::vector<std::string> screens = RunMenuEntry(ViewBinaryFile, script.keys);
  ASSERT_EQ(screens.size(), script.keys.size());
  EXPECT_EQ(CellsHeader(ScreenCells()), HeaderText(9));
  EXPECT_EQ(ListedSpec(screens[first]), "*.BIN");
  // The specification typed in the first picker, in capitals, is the one the next two start with.
  EXPECT_EQ(ListedSpec(screens[second]), "*.DAT");
  EXPECT_EQ(ListedSpec(screens[third]), "*.DAT");
  EXPECT_EQ(Settings.ViewBinarySpec, "*.DAT");
  EXPECT_EQ(DosGetOpenMode(), OpenMode::ReadOnly);
  EXPECT_FALSE(Toolkit.BoxBellDone);
  EXPECT_EQ(FigureOf(DumpRowText(screens[shown], 5)), "2");
  // Back in the picker: rows 4 to 25 cleared (the viewer's row 6 too, which
  // the picker does not draw), message 49 on row 5.
  EXPECT_EQ(DumpRowText(screens[second], 6), "");
  EXPECT_EQ(ScreenRowText(5), "Entrer le nom du fichier à visualiser");
  EXPECT_EQ(ScreenRowText(6), "");
}

}  // namespace
}  // namespace lirvax::test
