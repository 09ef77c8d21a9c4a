/*
 * Recognises a received program that asks for another one, and picks the file that answers it.
 * ReadRemoteRequest turns the text into a kind, a name and, where the name may not be looked up,
 * the reason. RequestPatterns makes DOS patterns of an accepted name, best first, and
 * FindRequestedProgram tries them on a list of names. FindRequestInFolder supplies that list from
 * the disk and puts the folder's path before the name found. No state is kept between calls.
 */
#include "commands/remote_request.h"

#include <algorithm>

namespace lirvax {
namespace {

// '\r' counts as a blank, so a line ending in CR LF, cut at its '\n', loses the CR when trimmed.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The result still points into the caller's text; ReadRemoteRequest relies on this to work out an
// offset from it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

// Why a name may not be looked up, or empty when it may.
std::string Refusal(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kRequestNameMax)
    return "the name is longer than " + std::to_string(kRequestNameMax) + " characters";
  if (name.front() == '.') return "the name begins with '.'";
  for (char c : name) {
    // Compared as unsigned, since where char is signed a byte from 0x80 up would be negative and
    // pass for a control character.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "the name holds a control character";
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?')
      return std::string("the name holds '") + c + "'";
  }
  return {};
}

// The first comment of text: the inside of "(...)" (to the line's end
// when it is not closed), or what follows ';' on its line.
std::optional<std::string_view> FirstComment(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      const size_t end = text.find_first_of(")\n", i + 1);
      return text.substr(i + 1, (end == std::string_view::npos ? text.size() : end) - i - 1);
    }
    if (text[i] == ';') {
      const size_t end = text.find('\n', i + 1);
      return text.substr(i + 1, (end == std::string_view::npos ? text.size() : end) - i - 1);
    }
  }
  return std::nullopt;
}

// The extension of the send specification's pattern: after the last '.'
// of its last part; "*" when it has none (the picker lists "NAME.*" then).
std::string SpecExtension(std::string_view spec) {
  // "C:\NC\*.TXT" gives "TXT" and "*.*" gives "*". The folder part is cut off first, so that a dot
  // in a folder's name, as in "NC.DIR\PART", is not taken for the start of an extension.
  spec = Trim(spec);
  const size_t cut = spec.find_last_of("\\/:");
  if (cut != std::string_view::npos) spec.remove_prefix(cut + 1);
  const size_t dot = spec.rfind('.');
  if (dot == std::string_view::npos) return "*";
  const std::string_view extension = spec.substr(dot + 1);
  return extension.empty() ? "*" : std::string(extension);
}

}  // namespace

RemoteRequest ReadRemoteRequest(std::string_view program, int64_t requestNumber) {
  RemoteRequest request;
  // The first line that holds more than '%' and blanks.
  size_t at = 0;
  std::string_view line;
  while (at < program.size()) {
    const size_t end = program.find('\n', at);
    const size_t stop = end == std::string_view::npos ? program.size() : end;
    std::string_view candidate = Trim(program.substr(at, stop - at));
    if (!candidate.empty() && candidate.front() == '%') candidate = Trim(candidate.substr(1));
    if (!candidate.empty()) {
      line = candidate;
      // line is a view into program, so the difference of the two pointers is its offset; the
      // search for the comment starts from there, past the number.
      at = static_cast<size_t>(line.data() - program.data());
      break;
    }
    at = stop + 1;
  }
  if (line.empty() || !(line.front() == 'O' || line.front() == 'o' || line.front() == ':'))
    return request;
  size_t digits = 1;
  int64_t number = 0;
  // The bound is tested before another digit is taken, so number stays below 10^12 and cannot
  // overflow however long the run of digits. Leading zeros do not matter: "O09999" reads as 9999.
  while (digits < line.size() && IsDigit(line[digits]) && number < 100000000000LL)
    number = number * 10 + (line[digits++] - '0');
  if (digits == 1) return request;
  request.number = number;
  if (number != requestNumber) return request;

  request.kind = RequestKind::NoName;
  const std::optional<std::string_view> comment = FirstComment(program.substr(at + digits));
  if (!comment) return request;
  std::string_view name = Trim(*comment);
  // Clearing bit 0x20 turns a lower-case letter into its capital, so "prg=1234" works too. Without
  // the '=' the name stays whole: "PRGTEST" is a file name, not "TEST".
  if (name.size() >= 3 && (name[0] & ~0x20) == 'P' && (name[1] & ~0x20) == 'R' &&
      (name[2] & ~0x20) == 'G') {
    const std::string_view rest = Trim(name.substr(3));
    if (!rest.empty() && rest.front() == '=') name = Trim(rest.substr(1));
  }
  if (name.empty()) return request;
  if (AllDigits(name)) {
    request.programNumber = true;
  } else if ((name.front() == 'O' || name.front() == 'o') && AllDigits(name.substr(1))) {
    request.programNumber = true;
    // The 'O' is dropped because RequestPatterns tries the digits both with and without it. A lone
    // "O" has no digits after it and stays a file name.
    name.remove_prefix(1);
  }
  request.name = std::string(name);
  request.refusal = Refusal(name);
  request.kind = request.refusal.empty() ? RequestKind::Request : RequestKind::UnsafeName;
  return request;
}

std::vector<std::string> RequestPatterns(const RemoteRequest& request, std::string_view sendSpec) {
  std::vector<std::string> patterns;
  if (request.kind != RequestKind::Request) return patterns;
  const std::string extension = SpecExtension(sendSpec);
  if (request.programNumber) {
    // For 1234 and "*.*" the order is 1234.LIS, O1234.LIS, 1234.*, O1234.*, 1234.ASC, O1234.ASC.
    const std::string forms[2] = {request.name, "O" + request.name};
    for (const std::string& form : forms) patterns.push_back(form + ".LIS");
    for (std::string form : forms) patterns.push_back(form.append(".").append(extension));
    for (const std::string& form : forms) patterns.push_back(form + ".ASC");
  } else if (request.name.find('.') != std::string::npos) {
    patterns.push_back(request.name);
  } else {
    patterns.push_back(request.name + ".LIS");
    patterns.push_back(std::string(request.name).append(".").append(extension));
    patterns.push_back(request.name + ".ASC");
  }
  return patterns;
}

std::optional<std::string> FindRequestedProgram(const RemoteRequest& request,
                                                const std::vector<std::string>& folderNames,
                                                std::string_view sendSpec) {
  std::vector<std::string> names = folderNames;
  // Sorting a copy makes the choice independent of the order in which the caller listed the
  // folder.
  std::sort(names.begin(), names.end());
  // Patterns form the outer loop, so an earlier pattern wins even over a name that sorts first:
  // for 1234, O1234.LIS is chosen before 1234.NC.
  for (const std::string& pattern : RequestPatterns(request, sendSpec)) {
    for (const std::string& name : names) {
      // The listing's own names only, and never one that would leave the
      // folder, whatever the caller listed.
      if (!Refusal(name).empty()) continue;
      if (DosWildcardMatch(pattern, name)) return name;
    }
  }
  return std::nullopt;
}

DosError FindRequestInFolder(const RemoteRequest& request, const std::string& dir,
                             std::string_view sendSpec, std::string& found) {
  found.clear();
  std::string spec = dir;
  // An empty dir gets no '/', which would otherwise turn the current folder into the root.
  if (!spec.empty() && spec.back() != '/' && spec.back() != '\\') spec += '/';
  const std::string prefix = spec;
  spec += "*.*";
  std::vector<DosFoundFile> listed;
  if (DosError e = DosFindFiles(TextView(std::string_view(spec)), listed); e != kDosOk) return e;
  std::vector<std::string> names;
  names.reserve(listed.size());
  for (const DosFoundFile& f : listed) names.push_back(f.name);
  if (std::optional<std::string> name = FindRequestedProgram(request, names, sendSpec))
    found = prefix + *name;
  return kDosOk;
}

}  // namespace lirvax
