// A folder of a test's own: made fresh for the test, removed with all it
// holds when the object goes (a folder that cannot be removed fails the
// test that made it).
#pragma once

#include <string>

namespace lirvax::test {

// The folder is parent/<prefix>XXXXXX (the X's made unique by mkdtemp);
// parent is TMPDIR when it is set and not empty, else /tmp, unless the
// caller names another (a second file system, say). path() is empty when
// the folder could not be made, so a test asserts Made() before using it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix, const std::string& parent = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Removes everything inside, keeping the folder itself.
  void Empty() const;
  // Makes the folder the current directory. The directory current before
  // comes back with Leave(), or before the folder is removed.
  [[nodiscard]] bool Enter();
  void Leave();

 private:
  std::string path_;
  std::string previous_;  // empty while not entered
};

}  // namespace lirvax::test
