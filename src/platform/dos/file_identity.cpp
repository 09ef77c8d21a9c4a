#include "platform/dos/file_identity.h"

#include <sys/stat.h>

namespace lirvax {

bool PathsNameOneFile(const std::string& a, const std::string& b) {
  struct stat stA {};
  struct stat stB {};
  if (stat(a.c_str(), &stA) != 0 || stat(b.c_str(), &stB) != 0) return false;
  return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

}  // namespace lirvax
