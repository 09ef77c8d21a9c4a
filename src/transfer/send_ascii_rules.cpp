#include "transfer/send_ascii_rules.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_count.h"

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
  if (count > length - at) count = length - at;
  std::memmove(text.chars + at, text.chars + at + count, length - at - count);
  text.length = static_cast<uint8_t>(length - count);
}

const uint8_t* FindFirst(const uint8_t* data, size_t size, uint8_t a, uint8_t b) {
  const void* pa = std::memchr(data, a, size);
  const size_t limit = pa ? static_cast<size_t>(static_cast<const uint8_t*>(pa) - data) : size;
  const void* pb = std::memchr(data, b, limit);
  if (pb) return static_cast<const uint8_t*>(pb);
  return static_cast<const uint8_t*>(pa);
}

}  // namespace

bool LineAssembler::Take(uint8_t byte) {
  bytesTaken = true;
  if (byte == kLf) return true;
  if (byte == kEot) {
    endOfFile = true;
    return true;
  }
  if (byte == kDc3) {
    endOfFile = true;
    return false;
  }
  if (byte == kCr || byte == kSub) return false;
  if (byte >= 0x80) {
    size_t spaces = byte - 127u;
    while (spaces-- > 0 && line.Length() < kSendLineCapacity) line.Append(' ');
    return false;
  }
  if (line.Length() < kSendLineCapacity) line.Append(byte);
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

size_t LineCounter::Feed(const uint8_t* data, size_t size) {
  size_t used = 0;
  while (used < size && !stopped) {
    const uint8_t* at = data + used;
    const size_t left = size - used;
    if (!dc3Seen) {
      // Plain lines up to the next EOT or DC3.
      const uint8_t* special = FindFirst(at, left, kEot, kDc3);
      const size_t span = special ? static_cast<size_t>(special - at) : left;
      if (span > 0) {
        lines += static_cast<int32_t>(CountByteValue(at, span, kLf));
        lineHasBytes = at[span - 1] != kLf;
      }
      used += span;
      if (!special) break;
      ++used;
      if (*special == kEot) {
        ++lines;
        stopped = true;
      } else {
        dc3Seen = true;
        lineHasBytes = true;
      }
    } else {
      // After a DC3 the count ends with its line.
      const uint8_t* end = FindFirst(at, left, kLf, kEot);
      if (!end) {
        used = size;
        break;
      }
      used += static_cast<size_t>(end - at) + 1;
      ++lines;
      stopped = true;
    }
  }
  return used;
}

void LineCounter::Finish() {
  if (!stopped && lineHasBytes) ++lines;
  stopped = true;
}

}  // namespace lirvax
