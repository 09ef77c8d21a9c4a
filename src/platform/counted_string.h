// CountedString<N>: the text representation used everywhere in lirvax.
//
// A length byte followed by room for N characters (N = 1 to 255), laid out
// exactly like that in memory, so a record holding CountedStrings can be
// stored byte for byte (the settings image is one). The capacity belongs to
// the variable, not to the value:
//   - storing a longer text keeps its first N characters and drops the rest;
//   - joining texts yields at most 255 characters before the result is stored;
//   - positions count from 1; taking characters beyond the end yields only
//     those present;
//   - comparison is byte by byte on the unsigned codes, a prefix sorting
//     before the longer text.
// Characters are CP437 bytes; nothing here translates them. The bytes behind
// the current length are kept as they are (they belong to stored images).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lirvax {

// A read-only view of the characters of any counted text (or of raw bytes).
struct TextView {
  const uint8_t* data = nullptr;
  size_t length = 0;

  constexpr TextView() = default;
  constexpr TextView(const uint8_t* d, size_t n) : data(d), length(n) {}
  TextView(std::string_view s)
      : data(reinterpret_cast<const uint8_t*>(s.data())), length(s.size()) {}
  TextView(const char* s) : TextView(std::string_view(s)) {}

  std::string_view AsStringView() const {
    return std::string_view(reinterpret_cast<const char*>(data), length);
  }
};

// The longest text any join may produce before it is stored.
inline constexpr size_t kMaxJoinLength = 255;

template <size_t N>
struct CountedString {
  static_assert(N >= 1 && N <= 255, "capacity is 1 to 255");
  static constexpr size_t kCapacity = N;

  uint8_t length = 0;
  uint8_t chars[N] = {};

  constexpr CountedString() = default;
  CountedString(TextView text) { Assign(text); }
  CountedString(const char* text) { Assign(TextView(text)); }
  CountedString(std::string_view text) { Assign(TextView(text)); }
  template <size_t M>
  CountedString(const CountedString<M>& other) {
    Assign(other.View());
  }
  template <size_t M>
  CountedString& operator=(const CountedString<M>& other) {
    Assign(other.View());
    return *this;
  }
  CountedString& operator=(TextView text) {
    Assign(text);
    return *this;
  }
  CountedString& operator=(const char* text) {
    Assign(TextView(text));
    return *this;
  }

  // Stores text, cut silently at the capacity. The bytes behind the new
  // length keep whatever they held.
  void Assign(TextView text) {
    size_t n = std::min(text.length, N);
    if (n > 0) std::memmove(chars, text.data, n);
    length = static_cast<uint8_t>(n);
  }

  void Clear() { length = 0; }

  // The length as read: a length byte above the capacity (a stored image
  // changed by other means) counts as the capacity, so that nothing reads
  // or writes beyond the field.
  size_t Length() const { return length < N ? length : N; }
  bool Empty() const { return length == 0; }
  TextView View() const { return TextView(chars, Length()); }
  operator TextView() const { return View(); }
  std::string Str() const { return std::string(reinterpret_cast<const char*>(chars), Length()); }

  // Character at position pos (1-based); 0 beyond the end.
  uint8_t At(size_t pos) const { return (pos >= 1 && pos <= Length()) ? chars[pos - 1] : 0; }

  // Appends text; the join is cut at 255, the stored result at N.
  void Append(TextView text) {
    size_t used = Length();
    size_t room = std::min(N, kMaxJoinLength) - used;
    size_t n = std::min(text.length, room);
    if (n > 0) std::memmove(chars + used, text.data, n);
    length = static_cast<uint8_t>(used + n);
  }
  void Append(uint8_t c) { Append(TextView(&c, 1)); }

  // Removes the last character, if any.
  void DropLast() {
    if (length > 0) length = static_cast<uint8_t>(Length() - 1);
  }

  // The characters from position pos (1-based), at most count of them; only
  // those present when the range passes the end.
  CountedString<255> Copy(size_t pos, size_t count) const {
    CountedString<255> out;
    if (pos >= 1 && pos <= Length()) {
      size_t n = std::min(count, Length() - (pos - 1));
      out.Assign(TextView(chars + pos - 1, n));
    }
    return out;
  }
};

// Unsigned byte-wise comparison, a prefix sorting before the longer text.
inline int CompareText(TextView a, TextView b) {
  size_t n = std::min(a.length, b.length);
  int c = n ? std::memcmp(a.data, b.data, n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.length == b.length) return 0;
  return a.length < b.length ? -1 : 1;
}

template <size_t N, size_t M>
bool operator==(const CountedString<N>& a, const CountedString<M>& b) {
  return CompareText(a.View(), b.View()) == 0;
}
template <size_t N>
bool operator==(const CountedString<N>& a, TextView b) {
  return CompareText(a.View(), b) == 0;
}
template <size_t N>
bool operator==(const CountedString<N>& a, const char* b) {
  return CompareText(a.View(), TextView(b)) == 0;
}
template <size_t N, size_t M>
std::strong_ordering operator<=>(const CountedString<N>& a, const CountedString<M>& b) {
  int c = CompareText(a.View(), b.View());
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Joins a and b into a 255-capacity text (the join rule), for storing into
// a field of any capacity.
inline CountedString<255> Join(TextView a, TextView b) {
  CountedString<255> out(a);
  out.Append(b);
  return out;
}

}  // namespace lirvax
