// Environment blocks in the DOS format, and the program's own environment.
//
// A block holds entries "NAME=value", each ended by a NUL byte, then one
// more NUL (an empty entry) ending the list; behind it a 16-bit count (1)
// and the full path of the program, ended by NUL. Each block is preceded
// by a header paragraph of 16 bytes: the type byte "M", the owner (the
// program, as a pointer-sized value at offset 1) and the block's size in
// 16-byte paragraphs (32 bits at offset 9). A block is known by the
// address of its first byte (its "segment", always on a 16-byte boundary),
// its size in bytes and, for a block the runner allocated, the heap
// allocation that holds it.
//
// The program's own environment is a block built once from the
// environment Linux gave the program; the program's current environment is
// whichever block is installed (the own one unless InstallEnvironment put
// another). Child programs get the installed block's entries as their
// environment. Nothing here changes the Linux environment of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/counted_string.h"

namespace lirvax {

struct EnvBlock {
  uint8_t* Segment = nullptr;     // no block when null
  uint32_t Size = 0;              // bytes
  uint8_t* Allocation = nullptr;  // Size + 31 bytes from TryAlloc, or none
};

inline constexpr size_t kParagraphBytes = 16;
inline constexpr uint8_t kMemoryHeaderType = 'M';

// The installed environment block when it is the program's own and has its
// header; an all-zero block otherwise.
EnvBlock LocateOwnEnvironment();
// A new block of size bytes, filled with 0, with its header; all zero when
// the heap cannot hold size + 31 bytes.
EnvBlock AllocateEnvironment(uint32_t size);
// Copies from's bytes to the start of to (to's size − 2 of them when from is
// larger) and fills the rest of to with 0. Nothing when either is no block.
void CopyEnvironment(const EnvBlock& from, const EnvBlock& to);
// The offset of the NUL that ends the list (0 for no block).
uint32_t EnvironmentUsedLength(const EnvBlock& env);
// name becomes its upper-case form ending in "="; returns the offset of the
// entry that starts with it, or −1.
int32_t FindEnvironmentEntry(const EnvBlock& env, CountedString<255>& name);
// Replaces or adds the entry (an empty value removes it); false when env is
// no block, name is empty or there is no room (nothing changed then).
bool PutEnvironmentEntry(const EnvBlock& env, TextView name, TextView value);
// Writes the count 1 and the upper-case path behind the list; false when
// env is no block or the path does not fit.
bool PutProgramPath(const EnvBlock& env, TextView path);
// Makes env the program's current environment (nothing for no block).
void InstallEnvironment(const EnvBlock& env);
// Frees env's heap allocation, if it has one; env becomes all zero.
void ReleaseEnvironment(EnvBlock& env);

// The value of the named variable in the current environment, "" when it
// is absent. Equals signs at the end of the name are dropped; the ASCII
// letters of the name are put in capitals and compared, followed by "=",
// with the start of each entry as stored.
std::string EnvValue(TextView name);

// The entries of the current environment, "NAME=value" each, for a child.
std::vector<std::string> CurrentEnvironmentEntries();

// Forgets the own block (it is built again from the Linux environment at
// the next use) and installs it again (tests).
void EnvironmentReset();

}  // namespace lirvax
