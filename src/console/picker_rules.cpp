// The file picker's pure decisions: key table, movement, normalisation,
// name completion, folder prefix, new specification and list order.
#include "console/picker_rules.h"

#include <string>
#include <string_view>

#include "console/toolkit_internal.h"

namespace lirvax {

namespace {

// Position (from 1) of the first c in text, or 0.
size_t FindFirst(TextView text, uint8_t c) {
  for (size_t i = 0; i < text.length; ++i) {
    if (text.data[i] == c) return i + 1;
  }
  return 0;
}

// Both separators name folders, as DOS resolves names on this host.
bool IsSeparator(uint8_t c) {
  return c == '\\' || c == '/';
}

}  // namespace

// pageStart is settled before highlight, so count - pageStart is at least 1 and the cut highlight
// cannot reach 0.
PickerPage PickerNormalise(PickerPage page, int count) {
  if (page.highlight < 1) page.highlight = 1;
  if (page.pageStart < 1) page.pageStart = 0;
  if (page.pageStart >= count) page.pageStart = count - 1;
  if (page.pageStart + page.highlight > count) page.highlight = count - page.pageStart;
  // For an empty list the steps above have left pageStart at -1, so the reset must come last.
  if (count == 0) page = PickerPage{};
  return page;
}

bool PickerIsMoveKey(uint8_t scan) {
  switch (scan) {
    case kScanHome:
    case kScanUp:
    case kScanPgUp:
    case kScanLeft:
    case kScanRight:
    case kScanEnd:
    case kScanDown:
    case kScanPgDn:
      return true;
    default:
      return false;
  }
}

// The selected place is highlight + pageStart: a move changes highlight inside the page and
// pageStart at its edge. Cases may overshoot, since PickerNormalise pulls both back at the end.
PickerPage PickerMove(PickerPage page, uint8_t scan, int count) {
  int& h = page.highlight;
  int& s = page.pageStart;
  const int n = count;
  const int cells = kPickerPageCells;
  switch (scan) {
    case kScanHome:
      h = 1;
      s = 0;
      break;
    case kScanUp:
      if (h > 5) {
        h -= 5;
      } else {
        s -= 5;
      }
      break;
    case kScanPgUp:
      if (s > cells) {
        s -= cells;
      } else {
        h = 1;
        s = 0;
      }
      break;
    case kScanLeft:
      if (h > 1) {
        --h;
      } else {
        --s;
      }
      break;
    case kScanRight:
      if (h + s < n + 1) {
        if (h < cells) {
          ++h;
        } else {
          ++s;
        }
      }
      break;
    case kScanEnd:
      h = cells;
      // With 150 places s is 95 and h 55, which is place 150; with 20, s is -35 and becomes 0, and
      // h is cut to 20.
      s = n - cells;
      break;
    case kScanDown:
      // With 20 places, place 15 moves to 20 and place 16 stays.
      if (h + s < n - 4) {
        if (h == 0) h = 1;
        if (h < cells - 4) {
          h += 5;
        } else {
          s += 5;
        }
      }
      break;
    case kScanPgDn:
      // With 60 places, s 0 and h 10 become s 55 and h 5.
      if (s < n) s += cells;
      break;
    default:
      break;
  }
  return PickerNormalise(page, count);
}

uint8_t PickerUpper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

bool PickerAcceptsCharacter(uint8_t c, size_t typedLength) {
  if (c == '*') return typedLength == 0;
  if (typedLength >= kPickerTypedLimit) return false;
  // The name field also takes the punctuation from "!" to ")".
  return IsNameCharacter(c) || (c >= 0x21 && c <= 0x29);
}

CountedString<255> PickerCompleteTyped(TextView typed, TextView spec) {
  CountedString<255> name(typed);
  const size_t specDot = FindFirst(spec, '.');
  if (FindFirst(typed, '.') == 0 && specDot != 0) {
    CountedString<255> whole(spec);
    // The copy starts at the dot itself: typed JOB with specification X.TXT gives JOB.TXT, while
    // *.* offers only .* and leaves JOB alone.
    CountedString<255> extension = whole.Copy(specDot, 4);
    if (FindFirst(extension, '*') == 0 && FindFirst(extension, '?') == 0) {
      name.Append(extension);
    }
  }
  // Done last to override an added extension: *AB with X.TXT gives *, not *AB.TXT.
  if (typed.length > 0 && typed.data[0] == '*') name = "*";
  return name;
}

CountedString<kPickerDirCapacity> PickerDirOf(TextView spec) {
  CountedString<kPickerDirCapacity> dir(spec);
  while (!dir.Empty() && !IsSeparator(dir.At(dir.Length()))) dir.DropLast();
  // dir is empty by now, so the drive is read from spec: D:JOB.NC gives D:.
  if (dir.Empty() && spec.length >= 2 && spec.data[1] == ':') dir.Assign(TextView(spec.data, 2));
  return dir;
}

CountedString<255> PickerPatternOf(TextView spec) {
  CountedString<255> pattern(spec);
  if (FindFirst(spec, '.') == 0) pattern.Append(".*");
  return pattern;
}

CountedString<255> PickerUpperText(TextView text) {
  CountedString<255> out(text);
  for (size_t i = 0; i < out.length; ++i) out.chars[i] = PickerUpper(out.chars[i]);
  return out;
}

PickerSpecLine PickerSpecFromLine(TextView line) {
  PickerSpecLine result;
  // kept holds at most 32 characters, so a length of 32 stands for that many or more.
  CountedString<kPickerSpecLineLimit> kept(line);
  const uint8_t last = kept.At(kept.Length());
  if (last == ':' || IsSeparator(last)) {
    result.kind = PickerSpecLine::Kind::Folder;
    result.spec = Join(kept, "*.*");
  } else if (kept.Length() < kPickerSpecLineLimit) {
    result.kind = PickerSpecLine::Kind::Pattern;
    result.spec = kept;
  } else {
    result.kind = PickerSpecLine::Kind::TooLong;
  }
  return result;
}

// The extension goes ahead of the name, so the list is grouped by extension: JOB.NC gives "NC
// JOB." and then blanks.
CountedString<13> SortKey(TextView listName) {
  // Names shorter than a cell are completed with the cell's blanks.
  CountedString<255> name(listName);
  while (name.Length() < kPickerCellName) name.Append(' ');
  CountedString<13> key;
  const size_t dot = FindFirst(name, '.');
  if (dot != 0) {
    // The prefix takes the dot with it, hence the 9: eight characters of name and the dot.
    CountedString<255> prefix = name.Copy(1, dot);
    while (prefix.Length() < 9) prefix.Append(' ');
    // A long name may end sooner after its dot than a cell would.
    CountedString<255> extension = name.Copy(dot + 1, 3);
    while (extension.Length() < 3) extension.Append(' ');
    key = Join(extension, prefix);
  } else {
    // Three blanks stand in for the extension, which puts README among the names that end in a
    // dot.
    key = Join("   ", name.Copy(1, 10));
  }
  return key;
}

bool PickerPlaceBefore(TextView fullA, TextView fullB) {
  const int byKey = CompareText(SortKey(fullA), SortKey(fullB));
  if (byKey != 0) return byKey < 0;
  // The key holds only part of a long name, so different names can share one. Identical names give
  // false either way round.
  return CompareText(fullA, fullB) < 0;
}

CountedString<14> PickerTotalText(int listed, int64_t found) {
  // Columns 63 to 76 are free: the corner of the frame stands at 77.
  constexpr size_t kRoom = 14;
  const std::string count = std::to_string(listed);
  std::string text;
  if (found <= listed) {
    text = " Total " + count + " ";
  } else {
    text = " " + count + " of " + std::to_string(found) + " ";
    // With 150 listed, 12345 found makes exactly 14 characters; 123456 would make 15 and becomes "
    // 150/123456 ".
    if (text.size() > kRoom) text = " " + count + "/" + std::to_string(found) + " ";
  }
  return CountedString<14>(std::string_view(text));
}

CountedString<kPickedNameCapacity> PickerPlaceName(TextView folder, TextView fullName) {
  CountedString<kPickedNameCapacity> name{Join(folder, fullName)};
  const size_t padded = folder.length + kPickerCellName;
  while (name.Length() < padded) name.Append(' ');
  // The loop gives a name of 12 characters its one blank, but a name of 13 or more none.
  if (fullName.length >= kPickerCellName) name.Append(' ');
  return name;
}

// Only wait is changed here; the rest is handed back in the effect. leave starts true, so a wait
// that ends without clearing it, as on Enter, lets the picker return.
PickerKeyEffect PickerApplyKey(PickerWait& wait, KeyStroke key, const PickerKeyContext& context) {
  PickerKeyEffect effect;
  if (key.code != 0) {
    const uint8_t c = PickerUpper(key.code);
    if (PickerAcceptsCharacter(c, wait.typed.Length())) {
      wait.page.highlight = 0;
      effect.picked = PickedChange::Clear;
      wait.typed.Append(c);
      wait.leave = false;
      wait.ended = true;
    } else if (c == kKeyBackspace) {
      wait.typed.DropLast();
    } else if (c == kKeyEnter) {
      wait.ended = true;
      if (!wait.typed.Empty()) {
        effect.picked = PickedChange::Set;
        effect.pickedText = PickerCompleteTyped(wait.typed, context.spec);
      }
    } else if (c == kKeyEsc) {
      // Tested before typed is cleared: with JOB typed, Esc only empties the names and the picker
      // stays; a further Esc, with both empty, leaves.
      if (!(context.pickedEmpty && wait.typed.Empty())) wait.leave = false;
      wait.typed.Clear();
      effect.picked = PickedChange::Clear;
      wait.page.highlight = 0;
      wait.ended = true;
    } else if (c == ' ' && context.multiSelect && wait.page.highlight != 0) {
      effect.toggleMark = true;
      wait.leave = false;
      wait.ended = true;
    }
    // Every other character is ignored and the wait goes on.
  } else {
    wait.typed.Clear();
    wait.leave = false;
    const uint8_t scan = key.scan;
    if (scan >= kScanF1 && scan <= kScanF1 + 2) {
      effect.picked = PickedChange::Clear;
      wait.page.highlight = 0;
      effect.fkey = static_cast<uint16_t>(scan - kScanF1 + 1);
      wait.leave = true;
      wait.ended = true;
    } else if (scan == kScanF1 + 3) {
      effect.readNewSpec = true;
      wait.rebuild = true;
      wait.leave = true;
      wait.ended = true;
    } else if (scan == kScanF1 + 4 || PickerIsMoveKey(scan)) {
      if (scan == kScanF1 + 4) {
        effect.invertMarks = context.multiSelect;
        // Typing may have left highlight 0; this makes it 1 when the list has places, so FromPlace
        // has one to name.
        wait.page = PickerNormalise(wait.page, context.count);
      } else {
        wait.page = PickerMove(wait.page, scan, context.count);
      }
      effect.picked = PickedChange::FromPlace;
      wait.ended = true;
    }
    // Any other extended key: the typed text is gone, the picker will stay,
    // and the wait goes on.
  }
  // Measured after the key is applied, so Backspace from two characters to one sets it as well.
  effect.clearInfoRow = wait.typed.Length() == 1;
  return effect;
}

}  // namespace lirvax
