// A folder of the process's own (private_folder.h).
#include "platform/dos/private_folder.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lirvax {

bool PrivateFolderMake(const std::string& prefix, std::string& path, std::string& reason) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp && *tmp) ? tmp : "/tmp";
  pattern += "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700, failing on any name that exists.
  if (mkdtemp(name.data()) == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  path = name.data();
  return true;
}

void PrivateFolderRemove(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      (void)unlink((path + "/" + entry->d_name).c_str());  // best effort
    }
    closedir(dir);
  }
  (void)rmdir(path.c_str());  // best effort
}

}  // namespace lirvax
