// `lirvax preview FILE`: a part program's toolpath outside the interactive
// program. On a terminal it draws the path in braille dots as large as the
// terminal with the figures below it; --svg writes it as an SVG image;
// --summary prints only the figures, --json prints them as JSON.
//
// The program is read twice and never held: once for the figures (the
// extents fix the scale), once for the drawing or the image, which is
// written as the moves come. Memory is bounded by the terminal's size.
//
// Exit status: 0 done, 1 wrong arguments (a usage line on the error
// stream), 2 a file that cannot be read or an image that cannot be written
// (a message naming the file and the reason).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "gcode/gcode_reader.h"

namespace lirvax {

inline constexpr int kPreviewCommandUsageError = 1;
inline constexpr int kPreviewCommandFileError = 2;
inline constexpr double kPreviewCommandDefaultRapidMmPerMin = 5000;

extern const char kPreviewCommandUsage[];

// What the command takes from where it runs.
struct PreviewCommandHost {
  int columns = 80;  // the terminal's size, or 80 x 24 when output is no terminal
  int rows = 24;
  bool terminal = false;            // output is a terminal: feeds are drawn in bold
  const char* rapidRate = nullptr;  // LIRVAX_RAPID_RATE, null when unset
};

// The rapid rate in mm/min from the text of LIRVAX_RAPID_RATE: a number
// above 0, blanks around it allowed; anything else (or null) gives 5000.
double PreviewCommandRapidRate(const char* text);

// Runs the command on its arguments (those after "preview"), writing to
// out and err; returns the exit status.
int PreviewCommandRun(const std::vector<std::string>& args, const PreviewCommandHost& host,
                      std::FILE* out, std::FILE* err);

}  // namespace lirvax
