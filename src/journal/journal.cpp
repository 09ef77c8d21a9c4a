// The journal's records and their writing (journal.h).
#include "journal/journal.h"

#include <cstdlib>

#include "journal/sha256.h"
#include "platform/dos/append_file.h"

namespace lirvax {

namespace {

// State for the whole process: failureSaid is set by the first failed append and stays set even if
// later appends succeed; only JournalReset clears it.
struct JournalState {
  JournalReporter reporter = nullptr;
  bool failureSaid = false;
};
JournalState journalState;

void AppendHex4(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

// The length of the well-formed UTF-8 character at text[i] (1 to 4), or 0.
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b = byte(i);
  size_t need;
  uint32_t cp;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to text[i + need - 1]; a character cut off by the
  // end of the text counts as malformed.
  if (i + need > text.size()) return 0;
  for (size_t k = 1; k < need; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if ((need == 3 && cp < 0x800) || (need == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return need;
}

void AppendString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    // Unsigned, since a plain char may be negative from 0x80 up and would fail the range tests
    // below.
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (const size_t n = b < 0x80 ? 0 : Utf8Length(text, i); n != 0) {
      out.append(text, i, n);
      i += n;
    } else {
      AppendHex4(out, b);
      ++i;
    }
  }
  out.push_back('"');
}

void AppendField(std::string& out, const char* name, const std::string& text) {
  // A size of 1 means that out holds only the opening brace, so this is the first field and takes
  // no comma. The name is written unescaped.
  out += out.size() == 1 ? "\"" : ",\"";
  out += name;
  out += "\":";
  AppendString(out, text);
}

// Always begins with a comma, so it cannot write the first field of an object.
void AppendNumber(std::string& out, const char* name, int64_t value) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(value);
}

const char* ResultName(JournalResult result) {
  switch (result) {
    case JournalResult::kDone:
      return "done";
    case JournalResult::kFailed:
      return "failed";
    case JournalResult::kCancelled:
      return "cancelled";
  }
  return "failed";
}

}  // namespace

std::string JournalPathFrom(const char* value) {
  // Building a std::string from a null pointer is undefined, hence the test.
  return value == nullptr ? std::string() : std::string(value);
}

std::string JournalPath() {
  return JournalPathFrom(std::getenv("LIRVAX_JOURNAL"));
}

std::string JournalJson(const JournalRecord& record) {
  std::string out = "{";
  AppendField(out, "start", record.start);
  AppendField(out, "end", record.end);
  AppendField(out, "operation", record.operation);
  AppendField(out, "port", record.port);
  AppendField(out, "line", record.line);
  AppendField(out, "file", record.file);
  AppendNumber(out, "bytes", record.bytes);
  AppendNumber(out, "lines", record.lines);
  AppendField(out, "result", ResultName(record.result));
  AppendField(out, "reason", record.reason);
  if (record.sha256.empty()) {
    out += ",\"sha256\":null";
  } else {
    AppendField(out, "sha256", record.sha256);
  }
  // A reception that moved nothing still gets the field, as an empty array; other transfers have
  // no such field.
  if (record.reception) {
    out += ",\"versions_moved\":[";
    for (size_t i = 0; i < record.versionsMoved.size(); ++i) {
      const JournalMove& move = record.versionsMoved[i];
      if (i != 0) out.push_back(',');
      out += "{\"from\":";
      AppendString(out, move.from);
      out += ",\"to\":";
      if (move.to.empty()) {
        out += "null";
      } else {
        AppendString(out, move.to);
      }
      out.push_back('}');
    }
    out.push_back(']');
  }
  out += "}\n";
  return out;
}

std::string JournalFileDigest(const std::string& path) {
  Sha256 digest;
  // The digest is fed piece by piece while the file is read. After a failed read the partial
  // digest is dropped, and the empty result becomes null in JournalJson.
  const std::string failure = ReadFileInPieces(
      path, true, [&](const uint8_t* data, size_t size) { digest.Feed(data, size); });
  return failure.empty() ? digest.HexDigest() : std::string();
}

void JournalSetReporter(JournalReporter reporter) {
  journalState.reporter = reporter;
}

std::string JournalFailureText(const std::string& path, const std::string& reason) {
  return "the journal " + path + " cannot be written (" + reason + "): transfers go on without it";
}

std::string JournalAppend(const JournalRecord& record) {
  const std::string path = JournalPath();
  if (path.empty()) return "";
  std::string failure = AppendRecord(path, JournalJson(record));
  if (failure.empty() || journalState.failureSaid) return "";
  // Set before either way of telling, so that the failure is handed out once, whether to the
  // reporter or to the caller.
  journalState.failureSaid = true;
  if (journalState.reporter == nullptr) return failure;
  journalState.reporter(JournalFailureText(path, failure));
  return "";
}

void JournalReset() {
  journalState = JournalState{};
}

}  // namespace lirvax
