// What the G-code reader tests share: a sink that keeps every move and
// every line listed, and the program read through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gcode/gcode_reader.h"

namespace lirvax::test {

struct Recorded {
  GcodeSummary summary;
  std::vector<GcodeMove> moves;
  std::vector<GcodeSkip> skips;
};

inline void RecordMove(void* context, const GcodeMove& move) {
  static_cast<Recorded*>(context)->moves.push_back(move);
}

inline void RecordSkip(void* context, const GcodeSkip& skip) {
  static_cast<Recorded*>(context)->skips.push_back(skip);
}

inline Recorded ReadProgram(std::string_view program, const GcodeOptions& options = {}) {
  Recorded r;
  r.summary = GcodeRead(program, options, GcodeSink{&r, RecordMove, RecordSkip});
  return r;
}

// The skips as text, one "line problem word" a line, for comparisons that
// print well.
inline std::string SkipsText(const std::vector<GcodeSkip>& skips) {
  std::string text;
  for (const GcodeSkip& s : skips) {
    text += std::to_string(s.line) + " " + GcodeProblemText(s.problem) + " " + s.word + "\n";
  }
  return text;
}

}  // namespace lirvax::test
