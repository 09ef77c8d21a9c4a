// The change of the current directory.
#include "platform/dos/dos_more.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host/host.h"

namespace lirvax {

DosError DosChangeDirectory(TextView text) {
  HostBusyScope busy;
  std::string path;
  if (DosError e = DosResolveName(text, path); e != kDosOk) return e;
  if (chdir(path.c_str()) == 0) return kDosOk;
  if (errno == ENOENT || errno == ENOTDIR) return kDosPathNotFound;
  return DosErrorFromErrno(errno);
}

}  // namespace lirvax
