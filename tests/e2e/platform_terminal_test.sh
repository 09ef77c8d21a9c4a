#!/bin/bash
# The terminal side of the host layer, end to end in tmux: the notice on a
# terminal smaller than 80 x 25, the screen once it is large enough, a
# terminal given back cleared with a visible cursor after Alt-X, and given
# back after SIGTERM, SIGHUP and a crash too.
set -u
: "${LIRVAX_BIN:?LIRVAX_BIN must name the built program}"
command -v tmux >/dev/null || { echo "tmux missing"; exit 1; }

work=$(mktemp -d)
sock="$work/tmux.sock"
cleanup() { tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# The program keeps its settings inside itself: run a copy.
cp "$LIRVAX_BIN" "$work/lirvax"
cd "$work" || exit 1

fail() { echo "FAIL: $*"; echo "--- screen:"; tmux -S "$sock" capture-pane -p -t t 2>/dev/null; exit 1; }
# Waits up to 10 s for the pane to contain text.
wait_for() {
  for _ in $(seq 1 200); do
    tmux -S "$sock" capture-pane -p -t t | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
pane() { tmux -S "$sock" display -p -t t "$1"; }

tmux -S "$sock" new-session -d -s t -x 40 -y 10 "bash --norc --noprofile" || exit 1
tmux -S "$sock" send-keys -t t "export PS1='$ '; LANG=C.UTF-8 LIRVAX_COM1=loopback ./lirvax; echo EXIT=\$?" Enter

wait_for "This terminal is 40 x 10." || fail "no notice on a 40 x 10 terminal"
tmux -S "$sock" resize-window -t t -x 80 -y 25
wait_for "ALT X" || fail "the screen did not appear at 80 x 25"
wait_for "╚════" || fail "box drawing not shown as its glyphs"
[ "$(pane '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
tmux -S "$sock" resize-window -t t -x 100 -y 30
for _ in $(seq 1 200); do [ "$(pane '#{pane_width}')" = 100 ] && break; sleep 0.05; done
tmux -S "$sock" send-keys -t t Down  # a key makes the program draw after the resize
wait_for "►  2" || fail "no redraw after the resize"
tmux -S "$sock" capture-pane -p -t t | sed -n 24p | grep -q "ALT X" || fail "screen not at the top-left of a larger terminal"
tmux -S "$sock" capture-pane -p -t t | sed -n 26,30p | grep -q '[^ ]' && fail "rows below the screen not blank"

tmux -S "$sock" send-keys -t t M-x
wait_for "EXIT=0" || fail "Alt-X did not end the program with status 0"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "alternate screen left on"
[ "$(pane '#{cursor_flag}')" = 1 ] || fail "cursor hidden after exit"
tmux -S "$sock" capture-pane -p -t t | grep -q "LIRVAX" && fail "screen not cleared after exit"

tmux -S "$sock" send-keys -t t "clear; LANG=C.UTF-8 LIRVAX_COM1=loopback ./lirvax; echo EXIT=\$?" Enter
wait_for "ALT X" || fail "second start did not show the screen"
pid=$(pgrep -P "$(pane '#{pane_pid}')" -x lirvax) || fail "program not found"
kill -TERM "$pid"
wait_for "EXIT=143" || fail "SIGTERM did not end the program with its own status"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "SIGTERM left the alternate screen on"
[ "$(pane '#{cursor_flag}')" = 1 ] || fail "SIGTERM left the cursor hidden"
tmux -S "$sock" send-keys -t t "stty -a | tr ' ' '\\n' | grep -cxE 'icanon|echo' | sed 's/^/MODES=/'" Enter
wait_for "MODES=2" || fail "terminal modes not restored after SIGTERM"

# A hang-up and a crash give the terminal back the same way.
for case in HUP:129 SEGV:139; do
  sig=${case%%:*} status=${case##*:}
  tmux -S "$sock" send-keys -t t "clear; LANG=C.UTF-8 LIRVAX_COM1=loopback ./lirvax; echo EXIT=\$?" Enter
  wait_for "ALT X" || fail "start before SIG$sig did not show the screen"
  pid=$(pgrep -P "$(pane '#{pane_pid}')" -x lirvax) || fail "program not found"
  kill -"$sig" "$pid"
  wait_for "EXIT=$status" || fail "SIG$sig did not end the program with its own status"
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "SIG$sig left the alternate screen on"
  [ "$(pane '#{cursor_flag}')" = 1 ] || fail "SIG$sig left the cursor hidden"
  tmux -S "$sock" send-keys -t t "clear; stty -a | tr ' ' '\\n' | grep -cxE 'icanon|echo' | sed 's/^/MODES=/'" Enter
  wait_for "MODES=2" || fail "terminal modes not restored after SIG$sig"
done
echo "PASS"
