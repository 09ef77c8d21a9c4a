// Environment blocks.
#include "runner/environment.h"

#include <cstring>

#include "platform/dos/process.h"
#include "session/services.h"

namespace lirvax {

namespace {

// Room a block needs around its bytes: the header paragraph, and a
// paragraph more when the allocation does not start on a boundary.
constexpr uint32_t kBlockOverhead = 31;

// The single instance below serves the whole program. installed points either into own or into a
// block a caller passed to InstallEnvironment; it owns nothing, and EnvironmentReset frees only
// own.
struct EnvironmentState {
  // The installed block: what a DOS program finds at offset 2Ch of its
  // program segment prefix.
  uint8_t* installed = nullptr;
  // Bounds the walks in EnvValue and CurrentEnvironmentEntries, so it has to change together with
  // installed.
  uint32_t installedSize = 0;
  // The program's own block, built at the first use.
  EnvBlock own;
  // Also set when the allocation failed, so a failed build is not tried again before
  // EnvironmentReset.
  bool ownBuilt = false;
};
EnvironmentState state;

// The owner written into headers: this program.
uintptr_t ProgramOwner() {
  // The address of the state object stays the same for the whole run and no other live object
  // shares it.
  return reinterpret_cast<uintptr_t>(&state);
}

// Needs 16 writable bytes before segment, which PlaceBlock provides. The fields go in by memcpy
// because offsets 1 and 9 are not aligned for them.
void WriteHeader(uint8_t* segment, uint32_t size) {
  uint8_t* header = segment - kParagraphBytes;
  std::memset(header, 0, kParagraphBytes);
  header[0] = kMemoryHeaderType;
  uintptr_t owner = ProgramOwner();
  std::memcpy(header + 1, &owner, sizeof owner);
  uint32_t paragraphs = (size + 15) / 16;
  std::memcpy(header + 9, &paragraphs, sizeof paragraphs);
}

// Places a block of size bytes in an allocation of size + 31 bytes.
EnvBlock PlaceBlock(uint8_t* allocation, uint32_t size) {
  uintptr_t start = reinterpret_cast<uintptr_t>(allocation);
  uintptr_t first = start & ~static_cast<uintptr_t>(kParagraphBytes - 1);
  uintptr_t segment = first + kParagraphBytes;
  // A start of 0x1000 puts the block at 0x1010, right behind its header. A start of 0x1008 rounds
  // down to 0x1000, so the header goes to 0x1010 and the block to 0x1020, 24 bytes in. The largest
  // distance is 31, for a start of 0x1001.
  if (first != start) segment += kParagraphBytes;
  EnvBlock block;
  block.Segment = allocation + (segment - start);
  block.Size = size;
  block.Allocation = allocation;
  WriteHeader(block.Segment, size);
  return block;
}

// The own block: the Linux environment's entries, the end of the list, the
// count and the program's path, in whole paragraphs.
void BuildOwnEnvironment() {
  state.ownBuilt = true;
  std::string bytes;
  for (const std::string& entry : HostEnvironment()) {
    if (entry.empty()) continue;  // it would end the list early
    bytes += entry;
    bytes.push_back('\0');
  }
  // Ends the list; the two bytes after it are the count 1, low byte first.
  bytes.push_back('\0');
  bytes.push_back('\1');
  bytes.push_back('\0');
  bytes += HostProgramPath();
  bytes.push_back('\0');
  // Whole paragraphs let the header give back the exact size: 70 bytes become 80, recorded as 5
  // paragraphs.
  uint32_t size = static_cast<uint32_t>((bytes.size() + 15) / 16 * 16);
  uint8_t* allocation = nullptr;
  if (!TryAlloc(allocation, size + kBlockOverhead)) return;
  std::memset(allocation, 0, size + kBlockOverhead);
  EnvBlock block = PlaceBlock(allocation, size);
  std::memcpy(block.Segment, bytes.data(), bytes.size());
  state.own = block;
  state.installed = block.Segment;
  state.installedSize = block.Size;
}

// Builds the own block on demand, so readers come through here instead of using state.installed.
// Null when that build failed and no other block was installed since.
uint8_t* Installed() {
  if (!state.ownBuilt) BuildOwnEnvironment();
  return state.installed;
}

// Sets size only when the answer is true. It reads the 16 bytes before segment, so those must
// belong to the block's allocation.
bool HeaderIsOurs(const uint8_t* segment, uint32_t& size) {
  const uint8_t* header = segment - kParagraphBytes;
  uintptr_t owner = 0;
  std::memcpy(&owner, header + 1, sizeof owner);
  if (header[0] != kMemoryHeaderType || owner != ProgramOwner()) return false;
  uint32_t paragraphs = 0;
  std::memcpy(&paragraphs, header + 9, sizeof paragraphs);
  size = paragraphs * 16;
  return true;
}

uint8_t AsciiUpper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

// The result has no Allocation, so releasing it frees nothing. Blocks from AllocateEnvironment
// carry the same owner and are accepted as well while installed.
EnvBlock LocateOwnEnvironment() {
  uint8_t* segment = Installed();
  uint32_t size = 0;
  if (segment == nullptr || !HeaderIsOurs(segment, size)) return EnvBlock{};
  EnvBlock block;
  block.Segment = segment;
  block.Size = size;
  return block;
}

EnvBlock AllocateEnvironment(uint32_t size) {
  // Keeps size + 31 from wrapping round to a small allocation.
  if (size > UINT32_MAX - kBlockOverhead) return EnvBlock{};
  uint8_t* allocation = nullptr;
  if (!TryAlloc(allocation, size + kBlockOverhead)) return EnvBlock{};
  std::memset(allocation, 0, size + kBlockOverhead);
  return PlaceBlock(allocation, size);
}

// The allocation's length is worked out again from env.Size, so Size must not change after
// placement. An installed block has to be replaced before it is released, since state.installed is
// not touched here.
void ReleaseEnvironment(EnvBlock& env) {
  if (env.Allocation != nullptr) ReleaseAlloc(env.Allocation, env.Size + kBlockOverhead);
  env = EnvBlock{};
}

void InstallEnvironment(const EnvBlock& env) {
  // The own block is built first because building it sets installed; done later, it would displace
  // env.
  if (!state.ownBuilt) BuildOwnEnvironment();
  if (env.Segment == nullptr) return;
  // Only the address and size are kept, so the caller must keep the block allocated while it is
  // installed.
  state.installed = env.Segment;
  state.installedSize = env.Size;
}

void CopyEnvironment(const EnvBlock& from, const EnvBlock& to) {
  if (from.Segment == nullptr || to.Segment == nullptr) return;
  // The two bytes held back end a cut entry and the list: 64 bytes into a block of 32 copies 30
  // and clears 2.
  uint32_t count = from.Size <= to.Size ? from.Size : (to.Size >= 2 ? to.Size - 2 : 0);
  MoveBytes(from.Segment, to.Segment, count);
  std::memset(to.Segment + count, 0, to.Size - count);
}

// For "A=1", NUL, "B=2", NUL, NUL the offset goes from 0 to 4 to 8, and 8 is returned. In a list
// without an end the last step can pass the block, hence the limit at the return.
uint32_t EnvironmentUsedLength(const EnvBlock& env) {
  if (env.Segment == nullptr) return 0;
  uint32_t offset = 0;
  // Within the block even when its list was never ended.
  while (offset < env.Size && env.Segment[offset] != 0) {
    while (offset < env.Size && env.Segment[offset] != 0) ++offset;
    ++offset;
  }
  return offset < env.Size ? offset : env.Size;
}

int32_t FindEnvironmentEntry(const EnvBlock& env, CountedString<255>& name) {
  name = NationalUpcaseText(name);
  // The "=" keeps PATH from matching PATHEXT=. PutEnvironmentEntry relies on name coming back in
  // this form and writes it as it stands.
  if (name.Length() == 0 || name.At(name.Length()) != '=') name.Append('=');
  if (env.Segment == nullptr) return -1;
  uint32_t offset = 0;
  while (offset < env.Size && env.Segment[offset] != 0) {
    if (offset + name.Length() <= env.Size &&
        std::memcmp(env.Segment + offset, name.chars, name.Length()) == 0)
      return static_cast<int32_t>(offset);
    while (offset < env.Size && env.Segment[offset] != 0) ++offset;
    ++offset;
  }
  return -1;
}

// A replaced entry moves to the end of the list. Success clears everything behind the list, the
// count and program path included, so PutProgramPath has to come after the last change.
bool PutEnvironmentEntry(const EnvBlock& env, TextView nameText, TextView value) {
  if (env.Segment == nullptr || nameText.length == 0) return false;
  CountedString<255> name(nameText);
  int32_t at = FindEnvironmentEntry(env, name);
  uint32_t used = EnvironmentUsedLength(env);
  const uint64_t need = value.length + name.Length();
  uint32_t end = 0, oldLength = 0, extra = 1;
  if (at >= 0) {
    end = static_cast<uint32_t>(at);
    while (end < env.Size && env.Segment[end] != 0) ++end;
    oldLength = end - static_cast<uint32_t>(at);
    extra = 0;
  }
  // With used 8, adding "C=5" needs 13 bytes: 3 for the entry, its NUL and the list's NUL. At size
  // 12 the test reads 8 + 3 + 1 >= 12 and refuses; at 13 it passes. A replacement reuses the old
  // entry's NUL, so extra is 0 and the old length counts as room.
  if (value.length > 0 && used + need + extra >= static_cast<uint64_t>(env.Size) + oldLength)
    return false;
  if (at >= 0) {
    // The old entry and its NUL go; what followed moves down.
    uint32_t from = end + 1 < used ? end + 1 : used;
    MoveBytes(env.Segment + from, env.Segment + at, used - from);
    used -= oldLength + 1;
  }
  if (value.length > 0) {
    std::memcpy(env.Segment + used, name.chars, name.Length());
    used += name.Length();
    std::memcpy(env.Segment + used, value.data, value.length);
    used += static_cast<uint32_t>(value.length);
  }
  // Ends the new entry and the list, and clears what stood behind it.
  std::memset(env.Segment + used, 0, env.Size - used);
  return true;
}

bool PutProgramPath(const EnvBlock& env, TextView path) {
  if (env.Segment == nullptr) return false;
  uint32_t used = EnvironmentUsedLength(env);
  // The 4 are the NUL ending the list, two count bytes and the NUL behind the path.
  if (path.length + used + 4 > env.Size) return false;
  uint8_t* at = env.Segment + used + 1;
  at[0] = 1;
  at[1] = 0;
  at += 2;
  CountedString<255> upper = NationalUpcaseText(CountedString<255>(path));
  // A Linux path may be longer than a counted text holds.
  for (size_t i = 0; i < path.length; ++i)
    at[i] = i < upper.Length() ? upper.chars[i] : NationalUpcase(path.data[i]);
  at[path.length] = 0;
  return true;
}

std::string EnvValue(TextView nameText) {
  size_t n = nameText.length;
  while (n > 0 && nameText.data[n - 1] == '=') --n;
  std::string name;
  for (size_t i = 0; i < n; ++i) name.push_back(static_cast<char>(AsciiUpper(nameText.data[i])));
  name.push_back('=');
  uint8_t* segment = Installed();
  if (segment == nullptr) return std::string();
  const uint32_t size = state.installedSize;
  uint32_t offset = 0;
  while (offset < size && segment[offset] != 0) {
    uint32_t end = offset;
    while (end < size && segment[end] != 0) ++end;
    std::string_view entry(reinterpret_cast<const char*>(segment + offset), end - offset);
    // The first match wins, and the value runs to the entry's end, so "A=b=c" gives "b=c" for A.
    if (entry.substr(0, name.size()) == name) return std::string(entry.substr(name.size()));
    offset = end + 1;
  }
  return std::string();
}

// The strings are copies and stay valid when another block is installed or this one is released.
std::vector<std::string> CurrentEnvironmentEntries() {
  std::vector<std::string> out;
  uint8_t* segment = Installed();
  if (segment == nullptr) return out;
  const uint32_t size = state.installedSize;
  uint32_t offset = 0;
  while (offset < size && segment[offset] != 0) {
    uint32_t end = offset;
    while (end < size && segment[end] != 0) ++end;
    out.emplace_back(reinterpret_cast<const char*>(segment + offset), end - offset);
    offset = end + 1;
  }
  return out;
}

// A block installed by a caller is only forgotten here; freeing it remains the caller's task.
void EnvironmentReset() {
  ReleaseEnvironment(state.own);
  state.ownBuilt = false;
  state.installed = nullptr;
  state.installedSize = 0;
}

}  // namespace lirvax
