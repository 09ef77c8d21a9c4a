/*
 * Turns the bytes of a file into lines to send, and finds beforehand how many there are and
 * whether one is too long. LineAssembler builds a line byte by byte, RemoveComments strips a
 * finished one, and LineCounter measures the same bytes without storing them. Both byte walkers
 * share Utf8Reader and AsciiForCharacter, so a change in how one treats a byte must be made in the
 * other, or count and lines drift apart. Whether the file is UTF-8 is settled only once
 * LineCounter has seen its end, so counting comes before assembling.
 */
#include "transfer/send_ascii_rules.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/byte_count.h"
#include "platform/terminal/cp437.h"

namespace lirvax {

namespace {

// First position of needle in text at or after from (0-based), or npos.
constexpr size_t kNone = static_cast<size_t>(-1);
size_t Find(const SendLine& text, std::string_view needle, size_t from = 0) {
  const std::string_view haystack = text.View().AsStringView();
  const size_t at = haystack.find(needle, from);
  return at == std::string_view::npos ? kNone : at;
}

// Deletes count characters from 0-based position at.
void Erase(SendLine& text, size_t at, size_t count) {
  const size_t length = text.Length();
  if (at >= length) return;
  // Cut to what is left, so a caller may pass kSendLineCapacity to mean "to the end".
  if (count > length - at) count = length - at;
  std::memmove(text.chars + at, text.chars + at + count, length - at - count);
  text.length = static_cast<uint8_t>(length - count);
}

}  // namespace

// The first byte only fixes how many bytes to gather; DecodeUtf8 judges the full sequence, so an
// overlong form or a surrogate is found broken at its last byte. Callers test for a continuation
// byte first, since any byte given while a sequence is open is held as part of it.
Utf8Reader::Step Utf8Reader::Take(uint8_t b) {
  if (have == 0) {
    if (b >= 0xC2 && b <= 0xDF) {
      need = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 4;
    } else {
      return kBroken;  // a continuation byte without a start, or no start byte at all
    }
    held[have++] = b;
    return kNeedMore;
  }
  held[have++] = b;
  if (have < need) return kNeedMore;
  const std::string_view sequence(reinterpret_cast<const char*>(held), have);
  const size_t length = DecodeUtf8(sequence, 0, cp);
  Reset();
  return length == sequence.size() ? kCharacter : kBroken;
}

namespace {

// Letters without their accents for U+00C0 to U+017F; '?' where the
// character is no accented letter (a ligature, a sign, a letter of its own).
constexpr char kLatinLetters[] =
    "AAAAAA?CEEEEIIII"
    "DNOOOOO?OUUUUY??"
    "aaaaaa?ceeeeiiii"
    "dnooooo?ouuuuy?y"
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii??JjKk?LlLlLlL"
    "lLlNnNnNn???OoOo"
    "Oo??RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZz?";
// One letter for each of the 192 code points, plus the closing NUL; a row that gains or loses a
// letter stops the build instead of shifting those after it.
static_assert(sizeof kLatinLetters == 0x180 - 0xC0 + 1);

bool Continues(uint8_t b) {
  return b >= 0x80 && b <= 0xBF;
}

}  // namespace

uint8_t AsciiForCharacter(char32_t cp) {
  // U+00E9 gives index 0xE9 - 0xC0 = 41, the tenth letter of the third row: 'e'.
  if (cp >= 0xC0 && cp < 0x180) return static_cast<uint8_t>(kLatinLetters[cp - 0xC0]);
  if ((cp >= 0x300 && cp <= 0x36F) || cp == 0xFEFF) return 0;
  return '?';
}

void LineAssembler::Append(uint8_t c) {
  if (line.Length() < kSendLineCapacity) {
    line.Append(c);
  } else {
    cut = true;
  }
}

void LineAssembler::CloseSequence() {
  if (!reader.Open()) return;
  reader.Reset();
  Append('?');
}

bool LineAssembler::Take(uint8_t byte) {
  bytesTaken = true;
  // Comes before the tests for LF and EOT, so that the '?' of a sequence cut short lands in the
  // line it belongs to and not in the next.
  if (utf8 && reader.Open() && !Continues(byte)) CloseSequence();
  if (byte == kLf) return true;
  if (byte == kEot) {
    endOfFile = true;
    return true;
  }
  if (byte == kDc3) {
    endOfFile = true;
    // Not complete yet: bytes after the DC3 still join this line until an LF or EOT, or the end of
    // the bytes.
    return false;
  }
  if (byte == kCr || byte == kSub) return false;
  if (byte < 0x80) {
    Append(byte);
  } else if (utf8) {
    switch (reader.Take(byte)) {
      case Utf8Reader::kCharacter:
        if (const uint8_t c = AsciiForCharacter(reader.cp); c != 0) Append(c);
        break;
      case Utf8Reader::kBroken:
        Append('?');
        break;
      case Utf8Reader::kNeedMore:
        break;
    }
  } else {
    // 0x80 gives 1 space, 0xFF gives 128; those beyond the capacity only mark the line cut.
    for (size_t spaces = byte - 127u; spaces > 0; --spaces) Append(' ');
  }
  return false;
}

bool HasCommentedName(TextView name) {
  std::string_view s = name.AsStringView();
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (s[i] != '.') continue;
    char ext[3];
    for (int j = 0; j < 3; ++j) {
      char c = s[i + 1 + j];
      ext[j] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view e(ext, 3);
    if (e == "CMT" || e == "ASC") return true;
  }
  return false;
}

// The steps work on what the earlier ones left, so their order matters: "G1 (: a) X2 ; end" loses
// "(: a)" first, then everything from the ';', and becomes "G1  X2". insideBlockComment carries
// over from line to line, so lines must be passed in file order.
CommentResult RemoveComments(TextView asRead, bool& insideBlockComment) {
  CommentResult result;
  SendLine& line = result.line;
  line = asRead;

  if (size_t open = Find(line, "(:"); open != kNone) {
    const size_t close = Find(line, ")", open + 2);
    Erase(line, open, close == kNone ? kSendLineCapacity : close - open + 1);
  }
  if (size_t semicolon = Find(line, ";"); semicolon != kNone) {
    Erase(line, semicolon, kSendLineCapacity);
    while (!line.Empty() &&
           (line.chars[line.Length() - 1] == ' ' || line.chars[line.Length() - 1] == '\t'))
      line.DropLast();
    for (size_t i = 0; i < line.Length(); ++i)
      if (line.chars[i] == '\t') line.chars[i] = ' ';
  }
  if (insideBlockComment) {
    if (size_t end = Find(line, "*/"); end != kNone) {
      Erase(line, 0, end + 2);
      insideBlockComment = false;
    } else {
      line.Clear();
    }
  }
  if (size_t open = Find(line, "/*"); open != kNone) {
    const size_t end = Find(line, "*/");
    if (end != kNone && end > open) {
      Erase(line, open, end - open + 2);
    } else {
      Erase(line, open, kSendLineCapacity);
      insideBlockComment = true;
    }
  }
  if (line.Empty() && (asRead.length != 0 || insideBlockComment)) result.send = false;
  return result;
}

namespace {

// Offset of the first EOT or DC3 in data[0, size), or size.
size_t FirstEndByte(const uint8_t* data, size_t size) {
  const void* eot = std::memchr(data, kEot, size);
  const size_t limit = eot ? static_cast<size_t>(static_cast<const uint8_t*>(eot) - data) : size;
  // Searched only up to the EOT, so the earlier of the two is returned.
  const void* dc3 = std::memchr(data, kDc3, limit);
  return dc3 ? static_cast<size_t>(static_cast<const uint8_t*>(dc3) - data) : limit;
}

// Offset of the first byte from 0x80 in data[0, size), or size; 32 bytes a
// step.
size_t FirstHighByte(const uint8_t* data, size_t size) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    uint64_t w[4];
    std::memcpy(w, data + i, sizeof w);
    // A set top bit in any of the 32 bytes survives the OR; the loop below then finds which byte
    // it was.
    if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0) break;
  }
  for (; i < size; ++i)
    if (data[i] & 0x80) return i;
  return size;
}

}  // namespace

// Runs of plain bytes go to FeedPlain in one piece; a high byte, an end byte, the bytes of an open
// sequence and those after a DC3 go singly to FeedByte. State stays in the members, so a line or a
// character may be split between two calls.
size_t LineCounter::Feed(const uint8_t* data, size_t size) {
  size_t used = 0;
  size_t endByteAt = FirstEndByte(data, size);
  while (used < size && !stopped) {
    if (!reader.Open() && !dc3Seen) {
      if (endByteAt < used) endByteAt = used + FirstEndByte(data + used, size - used);
      const size_t plain = FirstHighByte(data + used, endByteAt - used);
      if (plain > 0) {
        FeedPlain(data + used, plain);
        used += plain;
        continue;
      }
    }
    FeedByte(data[used++]);
  }
  return used;
}

void LineCounter::FeedPlain(const uint8_t* p, size_t size) {
  // Bytes below 0x80 other than EOT and DC3: both readings agree. A line
  // found between LFs within 256 bytes of where it started is short
  // enough whatever it holds; only a line that runs on is counted exactly.
  const uint8_t* const end = p + size;
  while (p < end) {
    // The longer reading sets the room: with 200 characters carried it is 56 bytes, so an LF at
    // the last of them closes a line of exactly 255.
    const int32_t carried = std::max(lengthAsSpaces, lengthAsUtf8);
    const size_t room =
        carried > static_cast<int32_t>(kSendLineCapacity) ? 0 : kSendLineCapacity + 1 - carried;
    const size_t window = std::min(room, static_cast<size_t>(end - p));
    // Looks for the last LF in the window, so that several short lines are counted in one step;
    // none can be too long, and EndLine is not needed.
    const void* found = window != 0 ? memrchr(p, kLf, window) : nullptr;
    if (found != nullptr) {
      const auto* lastLf = static_cast<const uint8_t*>(found);
      lines += static_cast<int32_t>(CountByteValue(p, static_cast<size_t>(lastLf - p) + 1, kLf));
      lengthAsSpaces = lengthAsUtf8 = 0;
      lineHasBytes = false;
      p = lastLf + 1;
    } else if (window == static_cast<size_t>(end - p)) {
      // The piece ends inside the line, with room left.
      const int32_t dropped =
          static_cast<int32_t>(CountByteValue(p, window, kCr) + CountByteValue(p, window, kSub));
      lengthAsSpaces += static_cast<int32_t>(window) - dropped;
      lengthAsUtf8 += static_cast<int32_t>(window) - dropped;
      lineHasBytes = true;
      // No LF within the room: the line may be too long, or CRs and SUBs may have filled it, so
      // FeedByte measures it up to its LF.
      p = end;
    } else {
      while (p < end && *p != kLf) FeedByte(*p++);
      if (p < end) FeedByte(*p++);
    }
  }
}

void LineCounter::FeedByte(uint8_t b) {
  if (b >= 0x20 && b < 0x80 && !reader.Open()) {
    // The common case: a character that is the same in every reading.
    ++lengthAsSpaces;
    ++lengthAsUtf8;
    lineHasBytes = true;
    return;
  }
  if (reader.Open() && !Continues(b)) {
    reader.Reset();
    // The byte that broke the sequence is still handled below as itself.
    utf8Valid = false;
  }
  if (b == kLf || b == kEot) {
    EndLine();
    if (b == kEot || dc3Seen) stopped = true;
    return;
  }
  lineHasBytes = true;
  if (b == kDc3) {
    dc3Seen = true;
  } else if (b == kCr || b == kSub) {
  } else if (b < 0x80) {
    ++lengthAsSpaces;
    ++lengthAsUtf8;
  } else {
    // Both lengths are kept because the reading is unknown until the end: the bytes C3 A9 add 68 +
    // 42 = 110 spaces, but one letter as UTF-8.
    lengthAsSpaces += b - 127;
    switch (reader.Take(b)) {
      case Utf8Reader::kCharacter:
        multibyte = true;
        if (AsciiForCharacter(reader.cp) != 0) ++lengthAsUtf8;
        break;
      case Utf8Reader::kBroken:
        // The '?' sent for a broken sequence need not be measured: from here on SendsUtf8 is false
        // and lengthAsUtf8 no longer decides anything.
        utf8Valid = false;
        break;
      case Utf8Reader::kNeedMore:
        break;
    }
  }
}

void LineCounter::EndLine() {
  if (reader.Open()) {
    reader.Reset();
    utf8Valid = false;
  }
  // Raised before the length tests, so the numbers they record start at 1.
  ++lines;
  if (lengthAsSpaces > static_cast<int32_t>(kSendLineCapacity) && firstLongAsSpaces == 0)
    firstLongAsSpaces = lines;
  if (lengthAsUtf8 > static_cast<int32_t>(kSendLineCapacity) && firstLongAsUtf8 == 0)
    firstLongAsUtf8 = lines;
  lengthAsSpaces = lengthAsUtf8 = 0;
  lineHasBytes = false;
}

void LineCounter::Finish() {
  if (!stopped && lineHasBytes) EndLine();
  if (reader.Open()) {
    reader.Reset();
    utf8Valid = false;
  }
  // Makes a second Finish add no line and a later Feed use no bytes.
  stopped = true;
}

}  // namespace lirvax
