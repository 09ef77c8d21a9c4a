// The text reception's handling of what a machine sends: each received
// byte's translation, the program's name taken from the first line of the
// recording, and the nine earlier versions moved up on real files in a
// folder of the harness's own. Beyond not crashing: bit 7 is dropped and
// '%' and DC3 are known with or without their parity bit; the name has at
// most 9 characters, all of the allowed set, and is the one the 9
// characters behind the '%' give; when the program is saved every earlier
// version moves up one place with its content and only .LI9 is lost, and
// when it is not (a version that cannot move) RECORD.LIS stays whole; no
// file appears that was not there.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_folder.h"
#include "platform/dos/dos.h"
#include "transfer/receive_rules.h"

namespace lirvax {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReception = "RECORD.LIS";
constexpr const char* kFolderMark = "<folder>";

// What the folder holds: a file's content, or the folder mark.
std::map<std::string, std::string> Listing() {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(FuzzFolder())) {
    const std::string name = entry.path().filename().string();
    out[name] = entry.is_directory() ? std::string(kFolderMark) : FuzzReadFile(entry.path());
  }
  return out;
}

// The name as the rule states it, worked out on its own.
std::string NameFromLine(std::string_view line) {
  const size_t percent = line.find('%');
  if (percent == std::string_view::npos) return {};
  std::string name(line.substr(percent + 1, 9));
  if (const size_t lf = name.find('\n'); lf != std::string::npos) name.resize(lf);
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!plain && std::string_view("!#$%&'()-@^_`{}~").find(c) == std::string_view::npos) c = '_';
  }
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper == "RECORD" ? std::string() : name;
}

std::string Version(const std::string& name, int k) {
  return name + ".LI" + static_cast<char>(k == 0 ? 'S' : '0' + k);
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  FuzzBytes in(data, size);
  const uint16_t versions = in.Word();

  // The recording: every byte translated, kept from the first '%' on.
  std::string recording;
  bool recordingOn = false;
  while (in.Left() > 0) {
    const uint8_t b = in.Byte();
    const ReceivedChar got = TranslateReceived(b);
    FUZZ_CHECK(got.ch == (b & 0x7F), "byte %02x became %02x", b, got.ch);
    FUZZ_CHECK(got.startsProgram == ((b & 0x7F) == '%'), "start of %02x", b);
    FUZZ_CHECK(got.endsProgram == ((b & 0x7F) == 0x13), "end of %02x", b);
    if (got.startsProgram) recordingOn = true;
    if (recordingOn && got.ch != 0) recording.push_back(static_cast<char>(got.ch));
    if (got.endsProgram && recordingOn) break;
  }

  const auto firstLine =
      FirstLineOf(reinterpret_cast<const uint8_t*>(recording.data()), recording.size());
  FUZZ_CHECK(firstLine.Str() == recording.substr(0, std::min<size_t>(recording.find('\r'), 80)),
             "the first line");
  const auto name = ProgramNameOf(firstLine);
  FUZZ_CHECK(name.length <= kProgramNameLength, "a name of %u characters", name.length);
  for (size_t i = 0; i < name.Length(); ++i)
    FUZZ_CHECK(IsProgramNameCharacter(name.chars[i]), "'%c' in a name", name.chars[i]);
  FUZZ_CHECK(name.Str() == NameFromLine(firstLine.View().AsStringView()), "name '%s'",
             name.Str().c_str());
  if (name.Empty()) return 0;

  // The versions, on real files: those the input names exist, one of them
  // perhaps a folder that cannot be moved or deleted.
  FuzzFolderEmpty();
  const std::string n = name.Str();
  const int folderAt = (versions & 0x4000) ? ((versions >> 10) & 0x0F) % 10 : -1;
  for (int k = 0; k <= kVersionsKept; ++k) {
    if (k == folderAt) {
      fs::create_directory(FuzzFolder() / Version(n, k));
      FuzzWriteFile(Version(n, k) + "/inside", "x");
    } else if (versions & (1u << k)) {
      FuzzWriteFile(Version(n, k), "version " + std::to_string(k));
    }
  }
  FuzzWriteFile(kReception, recording);
  const auto before = Listing();

  // As the reception saves a program: the name itself, else the versions.
  const std::string target = Version(n, 0);
  DosError error = DosRename(TextView(kReception), TextView(target));
  if (error == kDosAccessDenied) {
    for (const VersionStep& step : VersionSteps(name, TextView(kReception)))
      error = step.to.Empty() ? DosDelete(step.from) : DosRename(step.from, step.to);
  }
  const auto after = Listing();

  // The same steps on the listing: a rename never replaces, a delete takes
  // only a file.
  auto model = before;
  auto rename = [&](const std::string& from, const std::string& to) {
    if (!model.count(from) || model.count(to)) return false;
    model[to] = model[from];
    model.erase(from);
    return true;
  };
  bool saved = rename(kReception, target);
  if (!saved && model.count(target)) {
    if (model.count(Version(n, 9)) && model[Version(n, 9)] != kFolderMark)
      model.erase(Version(n, 9));
    for (int k = kVersionsKept - 1; k >= 0; --k) rename(Version(n, k), Version(n, k + 1));
    saved = rename(kReception, target);
  }
  FUZZ_CHECK(saved == (error == kDosOk), "saved %d, error %d", saved, error);
  FUZZ_CHECK(after == model, "the folder is not as the steps leave it");
  if (saved) {
    FUZZ_CHECK(after.at(target) == recording && !after.count(kReception), "the program moved");
  } else {
    FUZZ_CHECK(after.count(kReception) && after.at(kReception) == recording,
               "RECORD.LIS not whole after a failed save");
  }
  // Nothing but .LI9 is ever lost.
  for (const auto& [file, content] : before) {
    if (file == Version(n, 9) && content != kFolderMark) continue;
    bool found = false;
    for (const auto& [other, kept] : after) found = found || kept == content;
    FUZZ_CHECK(found, "%s was lost", file.c_str());
  }
  return 0;
}
