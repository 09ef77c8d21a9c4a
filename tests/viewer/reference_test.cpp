// The viewers against a model written the plain way: a cache load decodes
// the file again from its first byte in 512-byte blocks, every step of the
// key handling and normalisation loops one step at a time, and the screen
// rows are built cell by cell. For a few hundred random key sequences on
// random files and on real part programs, the screen the viewer shows after
// every key must be the model's, cell for cell (characters and attributes).
//
// The model carries the viewers' three deliberate changes: a file's bytes
// are drawn as glyphs (a backspace or bell byte does not act on the screen),
// the binary viewer's previous cursor starts at 1 with every file, and its
// top never goes past the last byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace lirvax::test {
namespace {

// Each comparison replays one key list through a viewer and a model, then checks the captured
// screens one by one. TextModel and ByteModel both take a key with Key, which moves the position
// and brings it back into range, and then build a ModelScreen with Screen, which reloads the
// cached part of the file if its start has moved. Difference reports the first cell that
// disagrees. The random generators supply files and keys from seeded engines, and
// ReferenceTest::Compare joins the two sides for the three tests at the end. Positions, rows and
// columns count from 1, while the slots and cache bytes are indexed from 0.
constexpr uint8_t kNormal = 0x07, kBright = 0x0F;

// An expected screen: rows 5 to 25 are compared (rows 1 to 4 belong to the
// header and the picker, row 7 stays as the picker step cleared it).
struct ModelScreen {
  std::string cells = std::string(kScreenBytes, '\0');

  ModelScreen() {
    for (int row = 1; row <= 25; ++row) Fill(row, 1, 80, ' ', kNormal);
  }
  void Put(int column, int row, uint8_t c, uint8_t attr) {
    // Two bytes per cell, character then attribute, 80 cells per row: row 5, column 1 is at (4 *
    // 80 + 0) * 2 = 640. Nothing checks the range here, so a column past 80 lands in the next row.
    const size_t at = (static_cast<size_t>(row - 1) * 80 + static_cast<size_t>(column - 1)) * 2;
    cells[at] = static_cast<char>(c);
    cells[at + 1] = static_cast<char>(attr);
  }
  void Fill(int row, int from, int to, uint8_t c, uint8_t attr) {
    for (int column = from; column <= to; ++column) Put(column, row, c, attr);
  }
  // Writes text from column, returns the column after it.
  int Text(int column, int row, const std::string& text, uint8_t attr) {
    for (char c : text) Put(column++, row, static_cast<uint8_t>(c), attr);
    return column;
  }
};

std::string Msg(int k) {
  return std::string(Message(k).View().AsStringView());
}

// Rows 5 to 25 of a screen of cells against a model; the first difference.
std::string Difference(const std::string& shown, const ModelScreen& model) {
  for (int row = 5; row <= 25; ++row) {
    if (row == 7) continue;
    for (int column = 1; column <= 80; ++column) {
      const size_t at = (static_cast<size_t>(row - 1) * 80 + static_cast<size_t>(column - 1)) * 2;
      if (shown[at] != model.cells[at] || shown[at + 1] != model.cells[at + 1]) {
        char where[160];
        // The casts to uint8_t keep a char above 0x7F from being sign-extended and printed as more
        // than two hex digits.
        std::snprintf(where, sizeof where, "row %d column %d: shown %02X/%02X, model %02X/%02X\n",
                      row, column, uint8_t(shown[at]), uint8_t(shown[at + 1]),
                      uint8_t(model.cells[at]), uint8_t(model.cells[at + 1]));
        return where + std::string("shown: ") + CellsRowText(shown, row) +
               "\nmodel: " + CellsRowText(model.cells, row);
      }
    }
  }
  return "";
}

// Gives an empty string when the file cannot be opened, the same result as for an empty file.
std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, got);
    std::fclose(f);
  }
  return bytes;
}

// ---- The text viewer, the plain way --------------------------------------

class TextModel {
 public:
  TextModel(const std::string& path, const std::string& name) : path_(path), name_(name) {
    // Size, then the count: every line feed in 512-byte blocks.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    std::fseek(f, 0, SEEK_END);
    size_ = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    int64_t remaining = size_;
    unsigned char block[512];
    while (std::fread(block, 1, 512, f) > 0) {
      // Only the bytes that belong to the file are counted, because a short last read leaves older
      // bytes in the rest of the block. For 700 bytes n is 512, then 188.
      const int64_t n = std::min<int64_t>(remaining, 512);
      remaining -= 512;
      for (int64_t i = 0; i < n; ++i) lineCount_ += block[i] == 10;
    }
    std::fclose(f);
  }

  // Moves first and normalises afterwards, so the switch may leave top_ and row_ out of range.
  // Keys without a case still run through the normalisation. Esc returns before anything changes.
  void Key(KeyStroke key) {
    if (key.code == 27) return;
    if (key.code == 0) {
      switch (key.scan) {
        case 0x47:
          top_ = 1;
          row_ = 1;
          break;
        case 0x48:
          row_ -= 1;
          break;
        case 0x49:
          top_ -= 15;
          break;
        case 0x4F:
          top_ = lineCount_ - 13;
          row_ = 15;
          break;
        case 0x50:
          row_ += 1;
          break;
        case 0x51:
          top_ += 15;
          break;
      }
    }
    // Leaving the window at either edge scrolls by one line and keeps the cursor on the edge row:
    // Down on row 15 gives row 16, then row 15 with top_ one higher.
    if (row_ < 1) {
      row_ = 1;
      top_ -= 1;
    }
    if (row_ > 15) {
      row_ = 15;
      top_ += 1;
    }
    if (top_ < 1) top_ = 1;
    // The lower bound of 1 matters for a file without line feeds, where lineCount_ is 0 and top_
    // must still point at the row with the end marker.
    if (top_ > lineCount_) top_ = std::max<int64_t>(lineCount_, 1);
    while (row_ > 1 && top_ + row_ > lineCount_ + 1) row_ -= 1;
    while (top_ - cacheStart_ > 230) cacheStart_ += 182;
    while (top_ <= cacheStart_) cacheStart_ -= 98;
    while (lineCount_ < cacheStart_) cacheStart_ -= 98;
    // The steps of 98 can go below the first line: with top_ and cacheStart_ both 1 the loop gives
    // -97, and this puts it back to 1. After it, top_ - cacheStart_ is between 0 and 230, so the
    // 15 window rows use slots 0 to 244 of the 250. Going down, top 241 is the first page top to
    // move the start, from 1 to 183.
    if (cacheStart_ < 1) cacheStart_ = 1;
  }

  ModelScreen Screen() {
    Load(cacheStart_);
    ModelScreen s;
    // Status rows.
    s.Text(1, 6, Msg(54), kNormal);
    int column = s.Text(1, 5, Msg(53), kNormal);
    column = s.Text(column, 5, name_, kBright);
    // A blank keeps the name apart from the message after it.
    if (!name_.empty() && name_.back() != ' ') column = s.Text(column, 5, " ", kNormal);
    column = s.Text(column, 5, Msg(48), kNormal);
    // Text returns the column after the last character, so the number must end in column 79 or
    // before. A longer status would run on into row 6 of the model.
    EXPECT_LT(s.Text(column, 5, std::to_string(top_ + row_ - 1), kBright), 81) << "name too long";
    s.Fill(8, 1, 80, 0xCD, kNormal);
    for (int64_t i = 1; i <= 15; ++i) {
      const uint8_t attr = i == row_ ? kBright : kNormal;
      s.Fill(static_cast<int>(8 + i), 1, 80, ' ', attr);
      // Slot 0 holds line cacheStart_, hence the - 1 for a row index that starts at 1. Stored
      // lines have at most 79 characters, so they stay inside their row.
      s.Text(1, static_cast<int>(8 + i), slots_[top_ + i - cacheStart_ - 1], attr);
    }
    return s;
  }

  int64_t cacheStart() const { return cacheStart_; }

 private:
  // The accumulator stops at 80 characters and drops the rest. That is still enough for Load to
  // see that a line is longer than 78 and needs the cut mark.
  void Append(std::string& acc, char c) {
    if (acc.size() < 80) acc += c;
  }
  void Load(int64_t a) {
    // loaded_ starts at 0 and cacheStart_ is at least 1, so the first call always reads the file.
    // Later calls read again only when the start has moved.
    if (a == loaded_) return;
    std::string acc;
    int64_t counter = 0;
    int slot = 0;
    int64_t remaining = size_;
    bool stop = false;
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      unsigned char block[512];
      size_t got;
      while (slot < 250 && !stop && (got = std::fread(block, 1, 512, f)) > 0) {
        const int64_t n = std::min<int64_t>(remaining, 512);
        remaining -= 512;
        for (int64_t i = 0; i < n && !stop && slot < 250; ++i) {
          const unsigned char b = block[i];
          // Such a byte stands for b - 127 spaces: 0x80 gives 1, 0x85 gives 6 and 0xA8 gives 41.
          if (b >= 128 && b <= 168) {
            for (int k = 0; k < b - 127; ++k) Append(acc, ' ');
          } else if (b == 4) {
            // Byte 4 ends the decoding, and the unfinished line before it is dropped. The
            // constructor does not stop there, so lineCount_ can be larger than the number of
            // lines that are shown.
            stop = true;
          } else if (b == 10) {
            counter += 1;
            // Lines before a are decoded too but not stored; line a itself goes to slot 0. A last
            // line without a line feed never gets here and so is not shown.
            if (counter >= a) {
              std::string line = acc;
              if (line.size() > 78) line = line.substr(0, 78) + '\xAF';
              slots_[slot++] = line;
            }
            acc.clear();
          } else if (b != 13) {
            Append(acc, static_cast<char>(b));
          }
        }
      }
      std::fclose(f);
    }
    // The slots may still hold lines from the previous load, so the unused ones are cleared before
    // the end message goes right after the last line. With 250 full slots there is no room for it
    // and none is needed, as the window reaches slot 244 at most.
    if (slot < 250) {
      for (int k = slot; k < 250; ++k) slots_[k].clear();
      slots_[slot] = Msg(61);
    }
    loaded_ = a;
  }

  std::string path_, name_;
  int64_t size_ = 0, lineCount_ = 0;
  int64_t top_ = 1, row_ = 1, cacheStart_ = 1, loaded_ = 0;
  std::string slots_[250];
};

// ---- The binary viewer, the plain way ------------------------------------

class ByteModel {
 public:
  ByteModel(const std::string& path, const std::string& name) : path_(path), name_(name) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      size_ = std::ftell(f);
      std::fclose(f);
    }
  }

  void Key(KeyStroke key) {
    if (key.code == 27) return;
    if (key.code == 0) {
      switch (key.scan) {
        case 0x47:
          top_ = 1;
          cursor_ = 1;
          break;
        case 0x48:
          cursor_ -= 16;
          break;
        case 0x49:
          top_ -= 256;
          break;
        case 0x4B:
          cursor_ -= 1;
          break;
        case 0x4D:
          cursor_ += 1;
          break;
        case 0x4F:
          // Like End in the text model, this may put top_ below 1 for a file shorter than 256
          // bytes; the clamps below then bring top_ to 1 and the cursor to the last byte.
          top_ = size_ - 255;
          cursor_ = 256;
          break;
        case 0x50:
          cursor_ += 16;
          break;
        case 0x51:
          top_ += 256;
          break;
      }
    }
    // A cursor that leaves the 256-byte window scrolls the top by the same distance and returns to
    // its old cell. With 1000 bytes, top 1 and cursor 250, Down gives 266, then top 17 and cursor
    // 250, which is byte 266. With only 260 bytes there is no such byte, and the cursor stops at
    // 256.
    if (cursor_ != previous_) {
      if (cursor_ > 256) {
        if (top_ + cursor_ > size_ + 1) {
          cursor_ = 256;
        } else {
          top_ = top_ + (cursor_ - previous_);
          cursor_ = previous_;
        }
      }
      if (cursor_ < 1) {
        if (top_ + cursor_ < 1) {
          cursor_ = 1;
        } else {
          top_ = top_ + (cursor_ - previous_);
          cursor_ = previous_;
        }
      }
      // Taken before the loop below trims cursor_ to the file's end, so the two can differ between
      // keys. Moving it after that loop would change the distance the next key scrolls by.
      previous_ = cursor_;
    }
    if (top_ < 1) top_ = 1;
    // With an empty file top_ stays 1 and the next loop takes cursor_ down to 0, so after a key no
    // cell is bright and the status shows position 0.
    if (top_ > size_) top_ = std::max<int64_t>(size_, 1);
    while (top_ + cursor_ > size_ + 1) cursor_ -= 1;
    while (top_ - cacheStart_ > 768) cacheStart_ += 512;
    while (top_ <= cacheStart_) cacheStart_ -= 512;
    while (cacheStart_ > size_) cacheStart_ -= 512;
    // From here top_ - cacheStart_ is between 0 and 768, so the 256 bytes of the window lie at
    // indexes 0 to 1023 of the cache. For example, top 770 is 769 past a start of 1 and moves it
    // to 513.
    if (cacheStart_ < 1) cacheStart_ = 1;
  }

  ModelScreen Screen() {
    Fill(cacheStart_);
    ModelScreen s;
    s.Fill(8, 1, 80, 0xCD, kNormal);
    static const char hex[] = "0123456789ABCDEF";
    for (int r = 1; r <= 16; ++r) {
      const int base = (r - 1) * 16;
      for (int k = 1; k <= 16; ++k) {
        const int64_t p = top_ + base + k - 1;
        const uint8_t attr = base + k == cursor_ ? kBright : kNormal;
        const int column = (k - 1) * 3 + 1;
        s.Fill(8 + r, column, column + 2, ' ', attr);
        // Read before p is compared with the file size; the index stays inside the cache even for
        // positions past the end, which are then drawn as blanks.
        const uint8_t b = cache_[p - cacheStart_];
        if (p <= size_) {
          s.Put(column, 8 + r, static_cast<uint8_t>(hex[b >> 4]), attr);
          s.Put(column + 1, 8 + r, static_cast<uint8_t>(hex[b & 15]), attr);
        }
        uint8_t c = ' ';
        if (p <= size_) {
          // Other bytes keep their own glyph; only 0, 7, 10, 12 and 13 are replaced.
          c = b;
          if (b == 0) c = ' ';
          if (b == 7) c = '^';
          if (b == 10 || b == 12 || b == 13) c = '.';
        }
        s.Put(61 + k, 8 + r, c, attr);
      }
    }
    s.Text(1, 6, Msg(54), kNormal);
    int column = s.Text(1, 5, Msg(53), kNormal);
    column = s.Text(column, 5, name_, kBright);
    // A blank keeps the name apart from the message after it.
    if (!name_.empty() && name_.back() != ' ') column = s.Text(column, 5, " ", kNormal);
    column = s.Text(column, 5, Msg(50), kNormal);
    EXPECT_LT(s.Text(column, 5, std::to_string(top_ + cursor_ - 1), kBright), 81);
    return s;
  }

 private:
  void Fill(int64_t a) {
    if (a == loaded_) return;
    int held = 0;
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      // a counts from 1 and file offsets from 0. What the file does not fill is set to zero
      // afterwards, so no bytes of an earlier load remain.
      std::fseek(f, static_cast<long>(a - 1), SEEK_SET);
      int c;
      while (held < 1024 && (c = std::fgetc(f)) != EOF) cache_[held++] = static_cast<uint8_t>(c);
      std::fclose(f);
    }
    while (held < 1024) cache_[held++] = 0;
    loaded_ = a;
  }

  std::string path_, name_;
  int64_t size_ = 0;
  int64_t top_ = 1, cursor_ = 1, previous_ = 1, cacheStart_ = 1, loaded_ = 0;
  uint8_t cache_[1024] = {};
};

// ---- Random files and keys -------------------------------------------------

std::string RandomLine(std::mt19937& rng) {
  size_t length;
  // Out of 100 lines about 60 have under 50 characters, 20 have 70 to 89, 15 have under 5, 4 have
  // 100 to 499, and 1 has 2000 or more.
  const unsigned kind = rng() % 100;
  if (kind < 60) {
    length = rng() % 50;
  } else if (kind < 80) {
    length = 70 + rng() % 20;  // around the cut at 78
  } else if (kind < 95) {
    length = rng() % 5;
  } else if (kind < 99) {
    length = 100 + rng() % 400;
  } else {
    length = 2000 + rng() % 30000;  // longer than a read block
  }
  std::string line(length, ' ');
  for (char& c : line) {
    const unsigned what = rng() % 100;
    if (what < 82) {
      c = static_cast<char>(' ' + rng() % 95);
    } else if (what < 88) {
      c = static_cast<char>(0x80 + rng() % 41);  // runs of spaces
    } else if (what < 93) {
      c = '\r';
    } else if (what < 97) {
      c = static_cast<char>(0xA9 + rng() % 87);
    } else {
      // Line feed and byte 4 are left out, because RandomText places both itself; a line feed here
      // would change its chosen line counts.
      static const char controls[] = {0, 1, 7, 8, 9, 11, 12, 27};
      c = controls[rng() % sizeof controls];
    }
  }
  return line;
}

std::string RandomText(std::mt19937& rng) {
  // Several counts sit on either side of the 15 window rows and the 250 cache slots, where an
  // error of one would show.
  static const int lineCounts[] = {0, 1, 2, 14, 15, 16, 30, 100, 249, 250, 251, 480, 1000, 2600};
  const int lines = lineCounts[rng() % (sizeof lineCounts / sizeof lineCounts[0])];
  std::string text;
  for (int i = 0; i < lines; ++i) text += RandomLine(rng) + "\n";
  if (rng() % 3 == 0) text += RandomLine(rng);  // a last line without line feed
  // This overwrites a byte, which may be a line feed, so the file can end up with one line fewer.
  if (rng() % 4 == 0 && !text.empty()) text[rng() % text.size()] = '\x04';
  return text;
}

std::string RandomBinary(std::mt19937& rng) {
  // The sizes lie around the 256-byte window, the 768-byte limit for moving the cache and its 1024
  // bytes.
  static const size_t sizes[] = {0, 1, 10, 255, 256, 257, 767, 768, 1023, 1024, 1025, 4000, 70000};
  std::string bytes(sizes[rng() % (sizeof sizes / sizeof sizes[0])], '\0');
  // One byte in five is drawn from 0 to 15, so that the bytes with a replacement glyph turn up
  // often.
  for (char& c : bytes) c = static_cast<char>(rng() % 5 == 0 ? rng() % 16 : rng());
  return bytes;
}

std::vector<KeyStroke> RandomKeys(std::mt19937& rng, bool binary) {
  struct Weighted {
    KeyStroke key;
    int weight;
  };
  const std::vector<Weighted> table = {
      {kPgDn, 24},
      {kPgUp, 12},
      {kDown, 14},
      {kUp, 12},
      {kEnd, 4},
      {kHome, 3},
      {kLeft, binary ? 14 : 2},
      {kRight, binary ? 14 : 2},
      {Chr('q'), 1},
      {Ext(0x3B), 1},
  };
  int total = 0;
  for (const Weighted& w : table) total += w.weight;
  std::vector<KeyStroke> keys;
  const size_t n = 30 + rng() % 60;
  while (keys.size() < n) {
    // The loop below takes weights off pick until it falls inside an entry: 40 becomes 16 after
    // PgDn, then 4 after PgUp, which is less than 14 and selects Down. As pick is less than total,
    // the walk ends inside the table.
    int pick = static_cast<int>(rng() % total);
    size_t i = 0;
    while (pick >= table[i].weight) pick -= table[i++].weight;
    // Runs of the same key reach the far parts of a file.
    const size_t run = rng() % 4 == 0 ? 1 + rng() % 25 : 1;
    for (size_t r = 0; r < run && keys.size() < n; ++r) keys.push_back(table[i].key);
  }
  return keys;
}

std::string KeyName(KeyStroke k) {
  if (k.code != 0) return "chr " + std::to_string(k.code);
  switch (k.scan) {
    case kScanHome:
      return "Home";
    case kScanUp:
      return "Up";
    case kScanPgUp:
      return "PgUp";
    case kScanLeft:
      return "Left";
    case kScanRight:
      return "Right";
    case kScanEnd:
      return "End";
    case kScanDown:
      return "Down";
    case kScanPgDn:
      return "PgDn";
    default:
      return "scan " + std::to_string(k.scan);
  }
}

std::vector<std::string> PartPrograms() {
  std::vector<std::string> paths;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(LIRVAX_SOURCE_DIR) + "/tests/viewer/data"))
    if (entry.path().filename() != "SOURCES.md") paths.push_back(entry.path().string());
  // Directory order is unspecified. Sorting gives each program the same random keys on every run,
  // as long as the set of files is the same.
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ReferenceTest : public ViewerFixture {
 protected:
  // The caller must pass a binary flag that agrees with Model, since the flag alone selects the
  // viewer. The path also serves as the name in the status row.
  template <typename Model>
  void Compare(const std::string& path, const std::vector<KeyStroke>& keys, bool binary,
               const std::string& what) {
    Model model(path, path);
    auto screens = binary ? ShowBytes(path, keys) : ShowText(path, keys);
    // One screen more than keys, because screens[0] is taken before the first key. The loop
    // therefore compares first and applies keys[k] afterwards.
    ASSERT_EQ(screens.size(), keys.size() + 1);
    std::string typed;
    for (size_t k = 0; k <= keys.size(); ++k) {
      const std::string difference = Difference(screens[k], model.Screen());
      ASSERT_EQ(difference, "") << what << "\nafter keys:" << typed;
      if (k < keys.size()) {
        model.Key(keys[k]);
        typed += " " + KeyName(keys[k]);
      }
    }
  }

  // Index limits small enough that the index fills and halves on these
  // files, and the ones the program uses.
  static LineIndexLimits RandomLimits(std::mt19937& rng) {
    static const LineIndexLimits limits[] = {{}, {4, 1}, {8, 64}, {2, 4096}, {64, 16}};
    return limits[rng() % (sizeof limits / sizeof limits[0])];
  }
};

TEST_F(ReferenceTest, TextScreensMatchOnRandomFiles) {
  // A fixed seed, with plain remainders in place of library distributions, repeats the same files
  // and keys on every run, so a reported file and sequence can be found again.
  std::mt19937 rng(20261222);
  for (int file = 0; file < 16; ++file) {
    const std::string text = RandomText(rng);
    const std::string path = WriteFile("r" + std::to_string(file) + ".txt", text);
    for (int sequence = 0; sequence < 10; ++sequence) {
      const LineIndexLimits limits = RandomLimits(rng);
      TextViewerReset();
      TextViewer.limits = limits;
      Compare<TextModel>(
          path, RandomKeys(rng, false), false,
          "random text " + std::to_string(file) + " of " + std::to_string(text.size()) +
              " bytes, sequence " + std::to_string(sequence) + ", index " +
              std::to_string(limits.capacity) + "/" + std::to_string(limits.firstSpacingBytes));
      // A failed ASSERT leaves only Compare, so the test has to stop itself here, or later
      // sequences would add their own failures.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(ReferenceTest, TextScreensMatchOnPartPrograms) {
  std::mt19937 rng(7);
  for (const std::string& source : PartPrograms()) {
    const std::string path = WriteFile("p.nc", ReadWhole(source));
    for (int sequence = 0; sequence < 8; ++sequence) {
      TextViewerReset();
      TextViewer.limits = RandomLimits(rng);
      Compare<TextModel>(path, RandomKeys(rng, false), false,
                         source + ", sequence " + std::to_string(sequence));
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(ReferenceTest, ByteScreensMatchOnRandomFilesAndPartPrograms) {
  std::mt19937 rng(1995);
  std::vector<std::string> files;
  // The random files are made before any keys are drawn, so their contents do not depend on which
  // part programs exist.
  for (int file = 0; file < 12; ++file) files.push_back(RandomBinary(rng));
  for (const std::string& source : PartPrograms()) files.push_back(ReadWhole(source));
  for (size_t file = 0; file < files.size(); ++file) {
    const std::string path = WriteFile("b" + std::to_string(file) + ".bin", files[file]);
    for (int sequence = 0; sequence < 8; ++sequence) {
      Compare<ByteModel>(path, RandomKeys(rng, true), true,
                         "file " + std::to_string(file) + " of " +
                             std::to_string(files[file].size()) + " bytes, sequence " +
                             std::to_string(sequence));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace lirvax::test
