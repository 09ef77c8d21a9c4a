// Locking a serial device against a second program, the two ways Linux
// serial tools do it, so that neither kind can open it while lirvax has it:
//  - flock(LOCK_EX | LOCK_NB) on the open descriptor (tio, picocom);
//  - a UUCP lock file LCK..<name> in /var/lock, or /run/lock, holding the
//    owner's PID as "%10d\n" (minicom and other UUCP-lock users), where
//    <name> is the last part of the device's resolved path. A lock whose
//    process is gone is stale and taken over; so is one that names no
//    process, once it has not changed for a few seconds (until then it may
//    be a lock another program has made and not written yet).
#pragma once

#include <sys/types.h>

#include <string>

namespace lirvax {

struct UucpLock {
  std::string file;  // the lock file we made; empty when none is held
};

// The folder UUCP locks go in: /var/lock when writable, else /run/lock when
// writable, else "" (then only flock protects the device).
std::string UucpLockDir();
// Tests point the lock folder at their own directory; nullptr restores the
// system's folders.
void UucpLockDirOverride(const char* dir);

// "LCK..<basename of resolvedPath>".
std::string UucpLockName(const std::string& resolvedPath);

// Takes the UUCP lock for the device at resolvedPath. Returns false with a
// reason naming shownPath and the holder ("<shownPath> is in use by process
// 1234 (minicom)") when a live process holds it, or the system's error.
bool UucpLockTake(const std::string& resolvedPath, const std::string& shownPath, UucpLock& lock,
                  std::string& reason);
// Removes the lock file if it is still ours.
void UucpLockRelease(UucpLock& lock);

// The command name of a process (from /proc/PID/comm), "" when unknown.
std::string ProcessName(pid_t pid);

}  // namespace lirvax
