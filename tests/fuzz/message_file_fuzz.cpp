// The message file beside the executable: bytes written by anyone, in
// CP437 or in UTF-8. Beyond not crashing: a CP437 file keeps every byte (a
// file without CR only has its LFs made line ends); a UTF-8 file gives one
// CP437 byte or '?' for each character, ASCII as it is; message n is line n
// of the file, at most 70 characters and its blank, fed whole or in pieces;
// the messages after the file's last line keep their defaults; the texts
// derived from them stay within their capacity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/toolkit.h"
#include "fuzz_check.h"
#include "platform/terminal/cp437.h"
#include "session/messages.h"
#include "session/settings.h"

namespace lirvax {
namespace {

void CheckText(std::string_view file, bool cut) {
  const std::string text = MessageFileText(TextView(file), cut);
  const size_t eof = std::min(file.find('\x1a'), file.size());
  const std::string_view before = file.substr(0, eof);
  std::string_view whole = before;
  // A character cut by the size bound is no character.
  if (cut && eof == file.size()) {
    for (size_t back = 1; back <= 3 && back <= whole.size(); ++back) {
      const auto c = static_cast<unsigned char>(whole[whole.size() - back]);
      if ((c & 0xC0) == 0x80) continue;
      const size_t length = c >= 0xC0 && c < 0xE0   ? 2
                            : c >= 0xE0 && c < 0xF0 ? 3
                            : c >= 0xF0 && c < 0xF8 ? 4
                                                    : 0;
      if (length > back) whole.remove_suffix(back);
      break;
    }
  }
  std::vector<char32_t> characters;
  bool multibyte = false;
  std::string expect;
  if (FuzzUtf8(whole, &characters, multibyte) && multibyte) {
    size_t first = (!characters.empty() && characters[0] == 0xFEFF) ? 1 : 0;
    for (size_t i = first; i < characters.size(); ++i) {
      const char32_t cp = characters[i];
      expect.push_back(static_cast<char>(cp < 0x80 ? cp : 0));  // 0: judged below
    }
    FUZZ_CHECK(text.size() >= expect.size(), "UTF-8 form: %zu characters, %zu bytes", expect.size(),
               text.size());
    for (size_t i = 0; i < expect.size(); ++i) {
      const char32_t cp = characters[i + first];
      const auto got = static_cast<uint8_t>(text[i]);
      if (cp >= 0x80) {
        const bool asGlyph = got != '?' && got >= 0x01 && Cp437Glyph(got) == cp && got != 0x07 &&
                             got != 0x08 && got != 0x0A && got != 0x0D && got != 0x1A;
        FUZZ_CHECK(asGlyph || got == '?', "U+%04X became %02x", static_cast<unsigned>(cp), got);
        FUZZ_CHECK(got == '?' || Cp437FromUnicode(cp) == got, "U+%04X not its own byte",
                   static_cast<unsigned>(cp));
        expect[i] = static_cast<char>(got);
      }
    }
  } else {
    expect = std::string(before);  // CP437: every byte as it stands
  }
  if (expect.find('\r') == std::string::npos)
    for (char& c : expect)
      if (c == '\n') c = '\r';
  expect += file.substr(eof);
  FUZZ_CHECK(text == expect, "the file's text is not as read (%zu bytes, %zu expected)",
             text.size(), expect.size());
}

// The lines of the parser's input, as the rules read them.
std::vector<std::string> Lines(std::string_view text) {
  text = text.substr(0, std::min(text.find('\x1a'), text.size()));
  std::vector<std::string> lines;
  std::string line;
  bool open = true;  // message 1 is always replaced
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(text[i]);
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

void Parse(std::string_view text, FuzzBytes* cuts) {
  MessagesReset();
  MessageFileParser parser;
  size_t at = 0;
  while (at < text.size()) {
    size_t piece = cuts != nullptr ? 1 + cuts->Byte() % 97 : text.size() - at;
    if (piece > text.size() - at) piece = text.size() - at;
    parser.Feed(reinterpret_cast<const uint8_t*>(text.data() + at), piece);
    at += piece;
  }
  parser.Finish();
  FUZZ_CHECK(parser.Done(), "not done after Finish");
}

std::vector<std::string> Table() {
  std::vector<std::string> table;
  for (int k = 1; k <= kMessageCount; ++k) {
    FUZZ_CHECK(Message(k).length <= kMessageCapacity, "message %d of %u", k, Message(k).length);
    table.push_back(Message(k).Str());
  }
  return table;
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  CheckText(file, false);
  CheckText(file, true);

  const std::string text = MessageFileText(TextView(file), false);
  Parse(text, nullptr);
  const std::vector<std::string> table = Table();
  const std::vector<std::string> lines = Lines(text);
  for (int k = 1; k <= kMessageCount; ++k) {
    const std::string& got = table[k - 1];
    if (static_cast<size_t>(k) <= lines.size()) {
      std::string want = lines[k - 1].substr(0, kMessageCapacity);
      if (want.size() < kMessageCapacity) want += ' ';
      FUZZ_CHECK(got == want, "message %d is not line %d", k, k);
    } else {
      FUZZ_CHECK(got == std::string(DefaultMessage(k).AsStringView()),
                 "message %d beyond the file lost its default", k);
    }
  }
  FuzzBytes cuts(data, size);
  Parse(text, &cuts);
  FUZZ_CHECK(Table() == table, "pieces read differently from the whole");

  SettingsReset();
  FinishMessages();
  for (int k = 1; k <= kMessageCount; ++k)
    FUZZ_CHECK(Message(k).length <= kMessageCapacity, "derived message %d", k);
  FUZZ_CHECK(Messages.ExecPrefix.length <= kMessageCapacity, "ExecPrefix");
  for (const auto& t : Toolkit.ToolkitTexts)
    FUZZ_CHECK(t.length <= t.kCapacity, "a ToolkitText of %u", t.length);
  for (const auto& d : Toolkit.DayNames) FUZZ_CHECK(d.length <= 3, "a day name of %u", d.length);
  return 0;
}
