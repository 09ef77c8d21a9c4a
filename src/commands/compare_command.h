// `lirvax compare SENT RECEIVED`: whether a program that came back from the
// machine is the one that was sent, with what the line itself changes taken
// out of both (compare_rules.h); if not, the first differences in
// unified-diff form.
//
// Both files are read as they come and never held: each goes through its
// normalisation into an unnamed scratch file (platform/scratch_file.h),
// and diff(1), found on PATH and run without a shell, compares the two. At
// most kCompareHunks hunks are shown, then "... more differences follow";
// the hunks' line numbers are those of the files as they stand, not of the
// normalised copies, and the lines shown are the normalised ones.
//
// SENT is read twice (the sending's first pass decides how its bytes are
// read), so it must be a regular file; RECEIVED may be anything readable
// but a folder (a pipe from another command, say).
//
// Exit status: 0 they match (one line says so, unless --quiet), 1 they
// differ, 2 an error (wrong arguments, a file that cannot be read, no diff
// on PATH, an output that cannot be written), with one message on the
// error stream.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lirvax {

inline constexpr int kCompareMatch = 0;
inline constexpr int kCompareDiffer = 1;
inline constexpr int kCompareError = 2;
inline constexpr int kCompareHunks = 5;

extern const char kCompareCommandUsage[];

// What the command takes from where it runs: the PATH diff is looked for
// in (null: none).
struct CompareCommandHost {
  const char* path = nullptr;
};

// Runs the command on its arguments (those after "compare"), writing to out
// and err; returns the exit status.
int CompareCommandRun(const std::vector<std::string>& args, const CompareCommandHost& host,
                      std::FILE* out, std::FILE* err);

}  // namespace lirvax
