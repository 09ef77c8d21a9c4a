// Running child programs.
#include "runner/program_runner.h"

#include <vector>

#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"
#include "runner/environment.h"
#include "session/services.h"
#include "session/settings.h"

namespace lirvax {

namespace {

// Runs a child program on the user's terminal, either through a command interpreter or directly,
// and reports the stages to a callback. RunProgram is the centre: it takes the child's environment
// from the installed block, finds the program, lends out the terminal and takes it back.
// RunPromptedShell wraps it by installing a changed copy of the environment for one run and then
// putting the old block back. RunExternalProgram wraps it with screen handling, and passes its
// waiting time through the shared runner state, which must be set before the call and cleared
// after it.
constexpr uint8_t kNotifyBefore = 0;
constexpr uint8_t kNotifyInteractive = 1;
constexpr uint8_t kNotifyAfterCommand = 2;
constexpr uint8_t kNotifyEnd = 3;

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Quotes a word for a POSIX shell.
std::string ShellQuoted(const std::string& word) {
  // Inside single quotes a shell treats only the quote itself as special, so each one closes the
  // text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Where a command word names a program: a DOS path by the DOS rules, any
// other word through PATH.
std::string FindCommandWord(const std::string& word) {
  if (word.find_first_of("\\/:") != std::string::npos) {
    std::string path;
    if (DosResolveName(TextView(word), path) != kDosOk) return std::string();
    // A name without a slash would read as a word to look up in PATH, while this one already names
    // a file.
    if (path.find('/') == std::string::npos) path = "./" + path;
    return HostFindProgram(path, EnvValue("PATH"));
  }
  return HostFindProgram(word, EnvValue("PATH"));
}

// Only spaces separate, and a run of them counts as one. Quotes mean nothing here: "a b" in double
// quotes gives two arguments, each with one quote mark.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// RunExternalProgram and RunProgram share this instead of a parameter, so holdMs has to be 0 again
// before any other run.
struct RunnerState {
  // Set by menu entry 8: how long the terminal stays with the child after
  // it ended, and whether that wait took place.
  uint32_t holdMs = 0;
  bool held = false;
};
RunnerState runner;

}  // namespace

// RunProgram calls notify without a null test, so a caller with nothing to report passes this.
void NoNotify(uint8_t, uint16_t) {}

// A variable is passed over only when it is empty; one naming a program that cannot be found still
// decides, and path is then empty. The flags come from the last part of the name, so /bin/bash
// sets both and a shell outside the list sets neither.
Interpreter FindInterpreter() {
  std::string named = EnvValue("COMSPEC");
  if (named.empty()) named = EnvValue("SHELL");
  if (named.empty()) named = "/bin/sh";
  Interpreter in;
  in.path = HostFindProgram(named, EnvValue("PATH"));
  const std::string base = BaseName(named);
  static const char* const kPosixShells[] = {"sh",  "bash", "dash", "ash",
                                             "ksh", "mksh", "zsh",  "busybox"};
  for (const char* s : kPosixShells)
    if (base == s) in.posix = true;
  in.bash = base == "bash";
  return in;
}

std::string ResolveCommand(const std::string& command,
                           const std::function<std::string(const std::string&)>& findProgram,
                           const std::string& visual, const std::string& editor) {
  size_t blank = command.find(' ');
  std::string word = command.substr(0, blank);
  // rest keeps its leading blank, so it can be joined straight onto the replacement word. A
  // command starting with a blank has an empty word and is returned unchanged.
  std::string rest = blank == std::string::npos ? std::string() : command.substr(blank);
  if (word.empty()) return command;
  if (word.find_first_of("\\/:") != std::string::npos) {
    std::string path = findProgram(word);
    // Only a path found here is quoted, as it may contain blanks or other characters special to
    // the shell.
    return path.empty() || path == word ? command : ShellQuoted(path) + rest;
  }
  if (!findProgram(word).empty()) return command;
  if (word == "EDIT") {
    // The editor the user chose; lower-case "edit" is not tried, since on
    // Debian it is the mailcap viewer rather than an editor.
    if (!visual.empty()) return visual + rest;
    // Left unquoted so that the value may hold switches: "emacs -nw" with " A.TXT" gives "emacs
    // -nw A.TXT".
    if (!editor.empty()) return editor + rest;
    for (const char* fallback : {"editor", "vi"})
      if (!findProgram(fallback).empty()) return fallback + rest;
    return command;
  }
  std::string lower = Lower(word);
  // Only the word changes case: "LS -l" becomes "ls -l" if ls is found and LS was not.
  if (lower != word && !findProgram(lower).empty()) return lower + rest;
  return command;
}

// An empty command forces the interpreter, whatever useShell says. When no program is found
// nothing is started, yet notify still gets actions 0, 2 and 3.
int16_t RunProgram(TextView commandText, bool useShell, RunNotify notify) {
  std::string command(commandText.AsStringView());
  if (command.empty()) useShell = true;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment = CurrentEnvironmentEntries();
  if (useShell) {
    Interpreter in = FindInterpreter();
    program = in.path;
    args.push_back(program.empty() ? std::string("sh") : program);
    if (!command.empty()) {
      // Cuts the command to 124 characters before its first word is resolved, so the text handed
      // over can still grow past that.
      if (command.size() > kRunTextLimit - 3) command.resize(kRunTextLimit - 3);
      args.push_back("-c");
      args.push_back(
          ResolveCommand(command, FindCommandWord, EnvValue("VISUAL"), EnvValue("EDITOR")));
    }
  } else {
    size_t blank = command.find(' ');
    std::string word = command.substr(0, blank);
    if (word.size() > kRunTextLimit) word.resize(kRunTextLimit);
    program = FindCommandWord(word);
    args.push_back(program.empty() ? word : program);
    if (blank != std::string::npos) {
      std::string parameters = command.substr(blank, kRunTextLimit);
      for (std::string& a : SplitAtBlanks(parameters)) args.push_back(std::move(a));
    }
  }

  notify(kNotifyBefore, 0);
  if (command.empty()) notify(kNotifyInteractive, HostAvailableKilobytes());

  // This result stands when no program was found, because the block below is then skipped.
  DosError started = kDosFileNotFound;
  runner.held = false;
  if (!program.empty()) {
    HostSuspendTerminal();
    started = HostRunChild(program, args, environment);
    // The wait comes before the terminal is taken back, since the redraw would wipe out the
    // child's last output.
    if (runner.holdMs > 0) {
      HostDelayMs(runner.holdMs);
      runner.held = true;
    }
    HostResumeTerminal();
  }

  if (!command.empty() || started != kDosOk) notify(kNotifyAfterCommand, 0);
  notify(kNotifyEnd, 0);
  return static_cast<int16_t>(started);
}

int16_t RunPromptedShell(TextView prompt, RunNotify notify) {
  EnvBlock own = LocateOwnEnvironment();
  if (own.Segment == nullptr) return kRunNoOwnEnvironment;
  const std::string old = EnvValue("PROMPT");

  // A POSIX shell shows PS1, not PROMPT (and bash's start-up files set PS1
  // themselves): the reminder line goes there too, or for bash into
  // PROMPT_COMMAND, which those files leave alone.
  std::string reminder(prompt.AsStringView());
  // Keeps the text before the first carriage return, or all of it when there is none.
  reminder = reminder.substr(0, reminder.find('\r'));
  std::string extraName, extraValue;
  Interpreter in = FindInterpreter();
  if (in.bash) {
    extraName = "PROMPT_COMMAND";
    // The reminder is an argument and not the format, so percent signs in it print as they are. An
    // earlier PROMPT_COMMAND still runs after it.
    extraValue = "printf '%s\\n' " + ShellQuoted(reminder);
    std::string before = EnvValue("PROMPT_COMMAND");
    if (!before.empty()) extraValue += "; " + before;
  } else if (in.posix) {
    extraName = "PS1";
    std::string before = EnvValue("PS1");
    extraValue = reminder + "\n" + (before.empty() ? std::string("$ ") : before);
  }

  uint64_t size = own.Size;
  if (prompt.length > old.size()) size += prompt.length - old.size();
  // The 2 are the "=" and the closing NUL: PS1 with a value of 13 characters adds 3 + 13 + 2 = 18
  // bytes. The 64-bit sum cannot wrap before the limit test.
  if (!extraName.empty()) size += extraName.size() + extraValue.size() + 2;
  if (size > UINT32_MAX) return kRunNoHeapForEnvironment;
  EnvBlock fresh = AllocateEnvironment(static_cast<uint32_t>(size));
  if (fresh.Segment == nullptr) return kRunNoHeapForEnvironment;
  CopyEnvironment(own, fresh);
  // Needed again because each successful PutEnvironmentEntry clears the count and path that came
  // with the copy.
  const std::string& path = HostProgramPath();
  if (!PutEnvironmentEntry(fresh, "PROMPT", prompt)) {
    ReleaseEnvironment(fresh);
    return kRunPromptDoesNotFit;
  }
  if (!extraName.empty()) {
    // The old value goes first, so that the new one always has its room.
    (void)PutEnvironmentEntry(fresh, TextView(extraName), TextView());
    (void)PutEnvironmentEntry(fresh, TextView(extraName), TextView(extraValue));
  }
  (void)PutProgramPath(fresh, TextView(path));
  // RunProgram and FindInterpreter read the installed block, so this is how the child gets the new
  // prompt.
  InstallEnvironment(fresh);
  int16_t r = RunProgram(TextView(), true, notify);
  // Goes back before fresh is freed, so that the installed address does not point at released
  // memory.
  InstallEnvironment(own);
  if (r >= 0) ReleaseEnvironment(fresh);
  return r;
}

// The full window is set before clearing so that the whole screen is wiped. If the settings hold
// no external program, the empty command starts an interactive interpreter.
void RunExternalProgram() {
  SetCursorShape(0);
  ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleSetAttr(kAttrNormal);
  ConsoleClearScreen();
  runner.holdMs = kChildOutputReadableMs;
  (void)RunProgram(Settings.ExternalProgram, true, NoNotify);
  runner.holdMs = 0;
  SetCursorShape(2);
  // The child's output stays readable: on its own terminal while the child
  // ran, or here when it could not be started.
  if (!runner.held) HostDelayMs(kChildOutputReadableMs);
}

}  // namespace lirvax
