#!/bin/bash
# The Debian package as make deb builds it: its metadata and contents as
# dpkg-deb reports them, the program unpacked from it answering --version
# and --help with its settings still inside it, and lintian's verdict when
# lintian is installed.
set -u
: "${LIRVAX_BUILD_DIR:?LIRVAX_BUILD_DIR must name the build tree}"
fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lirvax-deb-XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

cmake --build "$LIRVAX_BUILD_DIR" --target lirvax lirvax_man >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the program or its man page does not build"; }
timeout 240 cpack --config "$LIRVAX_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack did not build the package"; }
deb=$(ls "$work"/out/lirvax_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; fail "no lirvax_*.deb in the output folder"; }
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "lirvax_3.15_${arch}.deb" ] || fail "the package is named $(basename "$deb")"

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lirvax ] || fail "Package: $(field Package)"
[ "$(field Version)" = 3.15 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
has_dep() { tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | grep -qxF -- "$1"; }
# The runtime libraries the executable links, found from the program itself.
for lib in libc6 libstdc++6; do
  has_dep "$lib" || fail "Depends lacks $lib: $depends"
done
curses=$(ldd "$LIRVAX_BUILD_DIR/lirvax" | awk '/libncurses|libtinfo/ {print $1}')
[ -n "$curses" ] || fail "the program links no ncurses library"
for so in $curses; do
  pkg=$(dpkg -S "$so" 2>/dev/null | grep -v -- '-dev' | head -n 1 | cut -d: -f1)
  [ -n "$pkg" ] || continue
  has_dep "$pkg" || fail "Depends lacks $pkg (for $so): $depends"
done

# Contents, with their modes.
listing=$(dpkg-deb -c "$deb")
while read -r mode path; do
  grep -qE "^$mode root/root .* \./$path\$" <<<"$listing" || { echo "$listing"; fail "no $mode ./$path in the package"; }
done <<'LIST'
-rwxr-xr-x usr/bin/lirvax
-rw-r--r-- usr/share/man/man1/lirvax.1.gz
-rw-r--r-- usr/share/lirvax/english.MSG
-rw-r--r-- usr/share/lirvax/german.MSG
-rw-r--r-- usr/share/doc/lirvax/README.md
-rw-r--r-- usr/share/doc/lirvax/copyright
-rw-r--r-- usr/share/doc/lirvax/changelog.gz
-rw-r--r-- usr/lib/systemd/system/lirvax-receive@.service
-rw-r--r-- usr/share/doc/lirvax/examples/mill1.conf
LIST

# The program unpacked from it.
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
bin="$work/root/usr/bin/lirvax"
out=$("$bin" --version </dev/null 2>&1) || fail "--version of the unpacked program: status $?"
[ "$out" = "lirvax 3.15" ] || fail "--version of the unpacked program printed '$out'"
out=$("$bin" --help </dev/null 2>&1) || fail "--help of the unpacked program: status $?"
for word in machine:DIR rfc2217:HOST:PORT /usr/share/lirvax; do
  grep -qF -- "$word" <<<"$out" || fail "--help of the unpacked program does not mention $word"
done
# Stripping kept the settings record, found by its marker, once.
marker=$(printf 'Zone \x85 cloner ')
[ "$(grep -caF -- "$marker" "$bin")" = 1 ] || fail "the packaged program does not hold its settings marker once"
zcat "$work/root/usr/share/man/man1/lirvax.1.gz" | grep -q '^\.TH LIRVAX 1' || fail "the packaged man page is not the page"
# The receiving service runs the packaged program on the line and folder of
# its instance's environment file.
unit="$work/root/usr/lib/systemd/system/lirvax-receive@.service"
grep -qxF 'ExecStart=/usr/bin/lirvax receive --line ${LINE} --dir ${DIR} $OPTIONS' "$unit" ||
  fail "the unit's ExecStart is not the packaged program's: $(grep ExecStart "$unit")"
grep -qxF 'EnvironmentFile=/etc/lirvax/%i.conf' "$unit" || fail "the unit names no environment file of its instance"
for var in LINE DIR OPTIONS; do
  grep -q "^$var=" "$work/root/usr/share/doc/lirvax/examples/mill1.conf" || fail "the example mill1.conf sets no $var"
done
cmp -s "$work/root/usr/share/lirvax/english.MSG" "${LIRVAX_SOURCE_DIR:-.}/messages/english.MSG" ||
  fail "the packaged english.MSG differs from messages/english.MSG"

if command -v lintian >/dev/null; then
  timeout 240 lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1
  status=$?
  cat "$work/lintian.log"
  [ "$status" = 0 ] || fail "lintian reports errors (status $status)"
else
  echo "lintian is not installed: not run"
fi
echo "PASS"
