// The settings image as an executable patched elsewhere may hold it: 200
// bytes of any value behind the Marker, read as they stand at start-up.
// Beyond not crashing: each rate gives its 11-character text and the
// driver's divisor or, out of range, no text; the label of menu entry 8
// is its prefix and the program's name, within a message's capacity; the
// four file specifications go through the picker's folder and pattern rules
// within their bounds, and a listing of the current folder by such a
// pattern lists exactly the files it matches; the save writes exactly the
// image in memory over its copy in a stand-in executable, and nothing else,
// keeping the file's time; a pass through the parameter screen with keys of
// the input leaves every number within what the screen allows (or as it
// was), the name within its field, entry 8's label made from it, and saves
// what it leaves.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "config/parameter_screen.h"
#include "console/picker_rules.h"
#include "console/toolkit.h"
#include "fuzz_check.h"
#include "fuzz_folder.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "serial/line_rates.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "transfer/receive_rules.h"

namespace lirvax {
namespace {

void CheckRate(int16_t index) {
  const TextView text = RateText(index);
  if (index < kFirstRateIndex || index > kLastRateIndex) {
    FUZZ_CHECK(text.length == 0, "a text for rate index %d", index);
    return;
  }
  FUZZ_CHECK(text.length == 11, "rate text of %zu characters", text.length);
  const std::string figure = std::to_string(kLineRates[index].baud) + " Bauds";
  FUZZ_CHECK(text.AsStringView().substr(0, figure.size()) == figure, "rate %d reads '%.*s'", index,
             static_cast<int>(text.length), text.data);
  FUZZ_CHECK(LineRateOf(static_cast<uint8_t>(index)).divisor == kLineRates[index].divisor,
             "divisor of %d", index);
}

void CheckSpec(const CountedString<43>& spec, const std::vector<std::string>& files) {
  const std::string text = spec.Str();
  const auto dir = PickerDirOf(spec);
  FUZZ_CHECK(dir.length <= kPickerDirCapacity, "a folder of %u", dir.length);
  const std::string d = dir.Str();
  const std::string cut = text.substr(0, 32);
  const size_t separator = cut.find_last_of("\\/");
  const std::string want = separator != std::string::npos     ? cut.substr(0, separator + 1)
                           : cut.size() >= 2 && cut[1] == ':' ? cut.substr(0, 2)
                                                              : std::string();
  FUZZ_CHECK(d == want, "folder '%s' of '%s'", d.c_str(), text.c_str());
  const auto pattern = PickerPatternOf(spec);
  const std::string p = pattern.Str();
  FUZZ_CHECK(p == (text.find('.') == std::string::npos ? text + ".*" : text), "pattern '%s'",
             p.c_str());
  // A listing of the harness's folder by a pattern without a folder part.
  if (!d.empty() || p.find_first_of("\\/:") != std::string::npos ||
      p.find('\0') != std::string::npos)
    return;
  std::vector<DosFoundFile> found;
  if (DosFindFiles(pattern, found) != kDosOk) return;
  // Trailing blanks are no part of a DOS name, nor of a pattern.
  std::string listed = p;
  while (!listed.empty() && listed.back() == ' ') listed.pop_back();
  if (listed.empty()) listed = "*.*";
  size_t matching = 0;
  for (const std::string& f : files) matching += DosWildcardMatch(listed, f) ? 1 : 0;
  FUZZ_CHECK(found.size() == matching, "'%s' lists %zu of %zu matching files", p.c_str(),
             found.size(), matching);
  for (const DosFoundFile& f : found)
    FUZZ_CHECK(DosWildcardMatch(listed, f.name), "'%s' listed by '%s'", f.name.c_str(), p.c_str());
}

// The machine as the program's start-up leaves it, without a terminal: the
// host on the manual clock, the null renderer, the toolkit; brought up once.
void BringUp() {
  static const bool up = [] {
    ManualClockInstall(DateTime{1995, 3, 6, 1, 14, 5, 30, 20});
    HostReset();
    RendererInstall(NullRenderer());
    ScriptKeySourceInstall({});
    KeyBufferClear();
    ScreenReset();
    ConsoleReset();
    FUZZ_CHECK(HostStart(HostConfig{.useTerminal = false}), "the host does not start");
    ToolkitStart();
    return true;
  }();
  (void)up;
}

std::string g_executable;
int g_shells = 0;

// The interpreter the screen may offer: the prompt a shell would get, and
// a shell that only counts that it was asked for.
ParameterInterpreter Interpreter() {
  ParameterInterpreter interpreter;
  interpreter.envValue = [](TextView) { return std::string("$P$G"); };
  interpreter.runPromptedShell = [](TextView) {
    ++g_shells;
    return int16_t{0};
  };
  return interpreter;
}

// One pass through the parameter screen with the input's keys, then keys
// that end every item (Esc ends the numbers, Enter the name, an empty line
// the folders, and a key the offer of the interpreter), over the settings
// as they stand. Every value stays within what the screen lets it be, the
// name within its field, the label of entry 8 is made from it, and the save
// writes the settings as the screen leaves them.
void ParameterPass(FuzzBytes& in, const std::string& exe, size_t imageAt) {
  BringUp();
  std::vector<KeyStroke> keys;
  const size_t count = in.Byte() % 24;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t k = in.Byte();
    static const uint8_t kScans[] = {kScanUp, kScanDown, kScanLeft, kScanF1, kScanHome};
    keys.push_back(k < 0x20 && k % 4 == 0 ? Ext(kScans[k % 5]) : Chr(k == 0 ? '+' : k));
  }
  for (const KeyStroke k :
       {Chr(kKeyEsc), Chr(kKeyEnter), Chr(kKeyEnter), Chr(kKeyEnter), Chr(kKeyEnter), Chr('N')})
    keys.push_back(k);
  const SettingsRecord before = Settings;
  FuzzWriteFile("STANDIN.EXE", exe);
  g_executable = (FuzzFolder() / "STANDIN.EXE").string();
  Session.ExecutablePath = g_executable;
  KeyBufferClear();
  ScriptKeySourceInstall(keys);
  EditParameters(Interpreter());
  // A folder typed on the screen is left for the harness's own.
  std::filesystem::current_path(FuzzFolder());

  const int16_t* numbers[] = {&Settings.PortNumber, &Settings.ReceiveRate, &Settings.SendRate,
                              &Settings.ControlSignals, &Settings.BinaryTimeout};
  const int16_t* kept[] = {&before.PortNumber, &before.ReceiveRate, &before.SendRate,
                           &before.ControlSignals, &before.BinaryTimeout};
  const int16_t maxima[] = {4, 11, 11, 2, 9};
  for (int i = 0; i < 5; ++i)
    FUZZ_CHECK(*numbers[i] == *kept[i] || (*numbers[i] <= maxima[i] && *numbers[i] != 0),
               "item %d left at %d", i, *numbers[i]);
  // A name the screen did not edit keeps its bytes, a length beyond the
  // field included; one it stored fits the field.
  FUZZ_CHECK(Settings.ExternalProgram.length <= 12 ||
                 std::memcmp(&Settings.ExternalProgram, &before.ExternalProgram,
                             sizeof before.ExternalProgram) == 0,
             "a name of %u", Settings.ExternalProgram.length);
  FUZZ_CHECK(Message(10) == MessageText(Join(Messages.ExecPrefix, Settings.ExternalProgram)),
             "entry 8's label is not the name");
  std::string want = exe;
  std::memcpy(want.data() + imageAt, Settings.ImageStart(), kSettingsImageBytes);
  FUZZ_CHECK(FuzzReadFile(g_executable) == want, "the screen's save is not the settings");
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  SettingsReset();
  std::vector<uint8_t> built(Settings.ImageStart(), Settings.ImageStart() + kSettingsImageBytes);
  // The image behind the Marker, as an executable patched elsewhere holds it.
  FuzzBytes in(data, size);
  size_t n = 0;
  const uint8_t* image = in.Take(kSettingsImageBytes - kSettingsMarkerBytes, n);
  std::memcpy(Settings.ImageStart() + kSettingsMarkerBytes, image, n);

  CheckRate(Settings.ReceiveRate);
  CheckRate(Settings.SendRate);
  FUZZ_CHECK(BinaryTimeoutTicks(Settings.BinaryTimeout) == 18 * int32_t{Settings.BinaryTimeout},
             "time-out ticks");

  // Menu entry 8's label.
  MessagesReset();
  const std::string prefix = Message(10).Str();
  FinishMessages();
  std::string label = prefix + Settings.ExternalProgram.Str();
  label.resize(std::min(label.size(), kMessageCapacity));
  FUZZ_CHECK(Settings.ExternalProgram.Length() <= 12, "program name beyond its field");
  FUZZ_CHECK(Message(10).Str() == label, "entry 8 reads '%s'", Message(10).Str().c_str());

  // The four specifications, with a few files to list.
  FuzzFolderEmpty();
  const std::vector<std::string> files = {"A.NC", "PART.LIS", "B1.BIN", "NOEXT", "x.y.z"};
  for (const std::string& f : files) FuzzWriteFile(f, "G0 X1\n");
  CheckSpec(Settings.SendAsciiSpec, files);
  CheckSpec(Settings.SendBinarySpec, files);
  CheckSpec(Settings.ViewAsciiSpec, files);
  CheckSpec(Settings.ViewBinarySpec, files);

  // The save, into a stand-in executable: the built image between bytes of
  // the input. An executable holds the Marker once (the record is the only
  // place that spells it), so copies of it in the input's bytes are broken
  // up; the Marker has no prefix that is also its suffix, so none can form
  // across the image's borders.
  const std::string marker(reinterpret_cast<const char*>(built.data()), kSettingsMarkerBytes);
  auto withoutMarker = [&](std::string bytes) {
    for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker))
      bytes[at] = static_cast<char>(bytes[at] + 1);
    return bytes;
  };
  size_t restBytes = 0;
  const uint8_t* rest = in.Rest(restBytes);
  const size_t split = restBytes / 2;
  std::string exe = withoutMarker(std::string(reinterpret_cast<const char*>(rest), split));
  exe.append(built.begin(), built.end());
  exe += withoutMarker(std::string(reinterpret_cast<const char*>(rest) + split, restBytes - split));
  FuzzWriteFile("STANDIN.EXE", exe);
  const std::string path = (FuzzFolder() / "STANDIN.EXE").string();
  struct stat before {};
  FUZZ_CHECK(stat(path.c_str(), &before) == 0, "no stand-in");
  FUZZ_CHECK(SaveSettingsInto(TextView(path)), "the save failed");
  const size_t at = exe.find(marker);
  FUZZ_CHECK(at == split && exe.find(marker, at + 1) == std::string::npos, "the Marker twice");
  std::string want = exe;
  std::memcpy(want.data() + at, Settings.ImageStart(), kSettingsImageBytes);
  FUZZ_CHECK(FuzzReadFile(path) == want, "the save did not write exactly the image at %zu", at);
  struct stat after {};
  // The time is kept as the file system's DOS date has it, to 2 seconds.
  FUZZ_CHECK(stat(path.c_str(), &after) == 0 && after.st_mtim.tv_sec <= before.st_mtim.tv_sec &&
                 after.st_mtim.tv_sec + 2 > before.st_mtim.tv_sec,
             "the file's time changed");
  FuzzBytes keys(rest, restBytes);
  ParameterPass(keys, exe, at);
  SettingsReset();
  return 0;
}
