// A folder of the harness's own for the harnesses that work on real files,
// under TMPDIR when it is set, else in memory under /dev/shm where there is
// one (so that fuzzing does not wear a disk), else under /tmp. Made at the
// first use, it is the process's current folder from then on (as the
// operations work in the current folder); FuzzFolderEmpty() empties it
// before each input, and it is removed when the process ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_check.h"

namespace lirvax {

inline const std::filesystem::path& FuzzFolder() {
  // Never destroyed, so that the removal at exit still has its name.
  static const std::filesystem::path* const folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::error_code error;
    const std::filesystem::path base = tmp != nullptr && *tmp != '\0' ? std::filesystem::path(tmp)
                                       : std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "lirvax-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "no folder for the harness");
    std::filesystem::current_path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path("/", ignored);
      std::filesystem::remove_all(FuzzFolder(), ignored);
    });
    return new std::filesystem::path(pattern);
  }();
  return *folder;
}

inline void FuzzFolderEmpty() {
  for (const auto& entry : std::filesystem::directory_iterator(FuzzFolder()))
    std::filesystem::remove_all(entry.path());
}

inline void FuzzWriteFile(const std::string& name, const std::string& content) {
  std::ofstream(FuzzFolder() / name, std::ios::binary) << content;
}

inline std::string FuzzReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace lirvax
