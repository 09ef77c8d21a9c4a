/*
 * Creates a uniquely named directory, can make it the current one, and deletes it with its
 * contents on destruction. An empty path_ means the creation failed and an empty previous_ means
 * there is no directory to go back to; Enter, Leave and the destructor act on these. Errors while
 * removing or going back are reported as test failures.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace lirvax::test {

namespace {

// TMPDIR when it is set and not empty, else /tmp; without a trailing "/".
std::string TempParent() {
  const char* tmp = getenv("TMPDIR");
  std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // "/tmp/" gives "/tmp/x", not "/tmp//x", which a test comparing paths
  // with the program's would see.
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix, const std::string& parent) {
  const std::string pattern = (parent.empty() ? TempParent() : parent) + "/" + prefix + "XXXXXX";
  // mkdtemp writes the unique letters over the X's in place, so it needs a writable buffer ending
  // in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) != nullptr) path_ = name.data();
}

TempFolder::~TempFolder() {
  // Goes first, so that the process does not stand in the directory while it is deleted.
  Leave();
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (error) ADD_FAILURE() << "the test folder " << path_ << " stays: " << error.message();
}

void TempFolder::Empty() const {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    std::filesystem::remove_all(entry.path(), error);
    // Stops at the first failure, since a later successful remove_all would clear the error.
    if (error) break;
  }
  if (error) ADD_FAILURE() << "the test folder " << path_ << " not emptied: " << error.message();
}

bool TempFolder::Enter() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error || path_.empty()) return false;
  std::filesystem::current_path(path_, error);
  if (error) return false;
  // A second Enter without Leave keeps the first directory, so the way back is not lost.
  if (previous_.empty()) previous_ = current.string();
  return true;
}

void TempFolder::Leave() {
  if (previous_.empty()) return;
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  if (error) ADD_FAILURE() << "back to " << previous_ << ": " << error.message();
  previous_.clear();
}

}  // namespace lirvax::test
