#!/usr/bin/env bash
# Checks two rules of the source tree and prints each breach as
# file:line: text, exiting 1 when there is one.
#
# 1. Only src/platform/ reaches Linux: no other file under src/ includes a
#    system header (a C header such as unistd.h, fcntl.h, poll.h, termios.h,
#    curses.h, signal.h, or one under sys/, linux/, arpa/, net/...), nor the
#    C++ headers that bypass the host's services (csignal, filesystem,
#    fstream, thread).
# 2. The floors (docs/ARCHITECTURE.md): a file includes its own folder and
#    the floors below its own, never a folder above its floor or beside it
#    on the same floor. From the bottom:
#      0 platform
#      1 console, serial, gcode, journal
#      2 session
#      3 transfer, viewer, config, runner
#      4 commands, app (commands may include app; app never includes
#        commands)
#      5 src/main.cpp, bench/, tests/fuzz/
#    tests/X stands where src/X does and may include tests/support as well;
#    tests/support, for tests only, may include floors 0 to 2 (it brings
#    them up for every test binary). A folder with no floor, and an
#    include that climbs out with "../", are breaches too. An include
#    without a folder ("uart_fixture.h") names a file beside the includer.
#
# Usage: tools/check-includes.sh [source root], where the source root holds
# src/ (default: the repository).
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
[ -d "$root/src" ] || { echo "check-includes: no src/ under $root" >&2; exit 2; }
cd "$root" || exit 2
status=0

# --- 1. system headers only in src/platform/ ---
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]*\.h|[^>]*/[^>]*|csignal|filesystem|fstream|thread)>'
hits=$(find src -path src/platform -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  sort -z | xargs -0 -r grep -n -H -E "$pattern" 2>/dev/null)
if [ -n "$hits" ]; then
  echo "Only src/platform/ may include system headers; these files do:" >&2
  printf '%s\n' "$hits" >&2
  status=1
fi

# --- 2. the floors ---
# The floor of a folder of src/ (or of tests/ standing for it); empty when
# it has none.
floor_of() {
  case "$1" in
    platform) echo 0 ;;
    console | serial | gcode | journal) echo 1 ;;
    session) echo 2 ;;
    transfer | viewer | config | runner) echo 3 ;;
    commands | app) echo 4 ;;
    *) echo "" ;;
  esac
}

breaches=""
breach() { breaches+="$1"$'\n'; }

while IFS= read -r -d '' file; do
  # The includer's folder, its floor, and whether it may reach tests/support.
  folder="" floor="" tests=0
  case "$file" in
    src/main.cpp) folder=main floor=5 ;;
    src/*/*) folder=${file#src/} folder=${folder%%/*} floor=$(floor_of "$folder") ;;
    bench/*) folder=bench floor=5 ;;
    tests/fuzz/*) folder=fuzz floor=5 tests=1 ;;
    tests/support/*) folder=support floor=2 tests=1 ;;
    tests/*/*) folder=${file#tests/} folder=${folder%%/*} floor=$(floor_of "$folder") tests=1 ;;
  esac
  if [ -z "$floor" ]; then
    breach "$file:1: its folder has no floor (add it to the floors of tools/check-includes.sh and docs/ARCHITECTURE.md)"
    continue
  fi
  while IFS= read -r hit; do
    line=${hit%%:*}
    text=${hit#*:}
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    case "$target" in
      ../* | */../* | */..) breach "$file:$line: $text: climbs out with \"../\""; continue ;;
      */*) ;;
      *) continue ;;  # a file beside the includer
    esac
    into=${target%%/*}
    if [ "$into" = support ]; then
      [ "$tests" = 1 ] || breach "$file:$line: $text: tests/support is for tests only"
      continue
    fi
    [ "$into" = "$folder" ] && continue
    to=$(floor_of "$into")
    if [ -z "$to" ]; then
      breach "$file:$line: $text: \"$into\" is no folder with a floor"
    elif [ "$folder" = commands ] && [ "$into" = app ]; then
      continue
    elif [ "$folder" = support ]; then
      [ "$to" -le 2 ] || breach "$file:$line: $text: tests/support brings up floors 0 to 2 only, not $into (floor $to)"
    elif [ "$to" -gt "$floor" ]; then
      breach "$file:$line: $text: $folder (floor $floor) includes $into, a floor above (floor $to)"
    elif [ "$to" -eq "$floor" ]; then
      breach "$file:$line: $text: $folder includes $into, beside it on floor $floor"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find src bench tests -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print0 2>/dev/null |
  sort -z)

if [ -n "$breaches" ]; then
  echo "Includes that break the floors (docs/ARCHITECTURE.md):" >&2
  printf '%s' "$breaches" >&2
  status=1
fi
exit $status
