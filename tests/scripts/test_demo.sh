#!/usr/bin/env bash
# `./desk demo`'s own checks, headless (--xvfb) and on a root folder of its own, with the built desk and
# devserver (--prebuilt): a desk that ends at once is reported with its own words, a second demo is
# refused naming the desk that runs, a lock held elsewhere is named too, the update site finds the running
# desk current, and a devserver that dies stops the demo with a word.
#   test_demo.sh SOURCE_DIR DESK_AGENT DESK_DEVSERVER
set -uo pipefail
src=${1:?source folder} desk_program=${2:?desk_agent} devserver_program=${3:?desk_devserver}

work=$(mktemp -d)
started=()
finish() {
  local p
  for p in ${started[@]+"${started[@]}"}; do kill -TERM "$p" 2>/dev/null; done
  for p in ${started[@]+"${started[@]}"}; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT

# The script on a root of its own, so that its demo-data, its logs and the desk's files stay here.
root=$work/root
mkdir -p "$root/scripts" "$root/bin" "$root/quits" "$root/second"
cp "$src/desk" "$root/desk"
cp "$src/scripts/install-deps" "$root/scripts/install-deps"
cp "$desk_program" "$root/bin/desk_agent"
for d in bin quits second; do ln -s "$devserver_program" "$root/$d/desk_devserver"; done
# A desk that cannot reach its display, and one that ends as a second copy does: at once, exit code 0,
# one line in the support log beside it.
cat >"$root/quits/desk_agent" <<'SH'
#!/bin/sh
echo "qt.qpa.xcb: could not connect to display :99" >&2
exit 1
SH
cat >"$root/second/desk_agent" <<'SH'
#!/bin/sh
echo "2026-01-01 09:00:00.000 main: another copy holds the one-copy lock /run/user/#/desk_agent.lock; this start ends" \
  >>"$(dirname "$0")/desk_agent.support.log"
exit 0
SH
chmod +x "$root/quits/desk_agent" "$root/second/desk_agent"
# Locks beside the programs, whatever runs on this machine under the same user.
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY

passed=0 failed=0
check() { # what, command...
  local what=$1; shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok ($SECONDS s): $what"
  else
    failed=$((failed + 1)); echo "FAILED ($SECONDS s): $what"
  fi
}
has() { grep -qF -- "$2" "$1"; }
lacks() { ! grep -qF -- "$2" "$1"; }
# Waits until a file holds a text, while the process that writes it runs; a bound only against a hang.
wait_for() { # file, text, pid
  for _ in $(seq 1 1200); do
    has "$1" "$2" && return 0
    kill -0 "$3" 2>/dev/null || { has "$1" "$2"; return; }
    sleep 0.1
  done
  return 1
}
demo() { bash "$root/desk" demo --xvfb --prebuilt "$@"; }
show() { echo "--- $1:"; cat "$1"; }

# 1. A desk that ends at once: the script says so with the desk's own words and fails.
out=$work/quits.out
demo "$root/quits" >"$out" 2>&1
rc=$?
check "a desk that cannot start fails the demo" test "$rc" -ne 0
check "its end is reported" has "$out" "desk_agent ended by itself"
check "with the desk's own words" has "$out" "could not connect to display :99"
check "and nobody is told to look at it" lacks "$out" "The desk is running"
[ $failed -eq 0 ] || show "$out"

# 2. A desk that ends at once with exit code 0, as a second copy does: its support-log line is shown.
out=$work/second.out
demo "$root/second" >"$out" 2>&1
rc=$?
check "a desk that ends at once with exit code 0 fails the demo too" test "$rc" -ne 0
check "its support-log line is shown" has "$out" "another copy holds the one-copy lock"
[ $failed -eq 0 ] || show "$out"

# 3. The real desk runs; a second demo from the same folder is refused before it starts anything.
first=$work/first.out
demo "$root/bin" >"$first" 2>&1 &
first_pid=$!
started+=("$first_pid")
if ! wait_for "$first" "The desk is running" "$first_pid"; then
  show "$first"
  echo "FAILED: the first demo never reported a running desk"
  exit 1
fi
desk_pid=$(sed -n 's/.*The desk is running .*(pid \([0-9]*\)).*/\1/p' "$first" | head -n1)
check "the first demo names its desk's process" test -n "$desk_pid"
out=$work/refused.out
demo "$root/bin" >"$out" 2>&1
rc=$?
check "a second demo from the same folder is refused" test "$rc" -ne 0
check "naming the desk that runs" has "$out" "a desk already runs from this folder: pid $desk_pid ("
check "with its command" has "$out" "$root/bin/desk_agent"
check "before anything was started" lacks "$out" "Starting desk_devserver"
[ $failed -eq 0 ] || show "$out"

# The update site offers the running version: the desk's check finds it current, never a 404.
update_log=$root/bin/WUPDATE.LOG
for _ in $(seq 1 600); do
  grep -q "status 4" "$update_log" 2>/dev/null && break
  sleep 0.1
done
check "the update check finds the running desk current" has "$update_log" "is current"
check "the update site never answers 404" lacks "$update_log" "HTTP 404"
[ $failed -eq 0 ] || show "$update_log"

# 4. The devserver dies: the demo says so, stops, and takes its desk down with it.
devserver_pid=""
for p in /proc/[0-9]*; do
  if tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -qF -- "--data $root/demo-data"; then
    devserver_pid=${p#/proc/}
    break
  fi
done
check "the demo's devserver is found" test -n "$devserver_pid"
[ -n "$devserver_pid" ] && kill -KILL "$devserver_pid"
rc=0
wait "$first_pid" || rc=$?
check "a devserver that dies fails the demo" test "$rc" -ne 0
check "the demo says which process ended" has "$first" "desk: desk_devserver ended by itself"
check "and its desk is gone with it" test ! -d "/proc/$desk_pid"
[ $failed -eq 0 ] || show "$first"

# 5. Another process holds the lock the desk would take: refused, naming it.
# The holder takes the lock and then becomes the sleep itself, so that ending it frees the lock; its
# output goes nowhere, so that nothing left behind holds the test's output open.
(
  exec 9>>"$root/bin/desk_agent.lock"
  flock 9
  exec sleep 300
) >/dev/null 2>&1 &
holder=$!
started+=("$holder")
for _ in $(seq 1 100); do
  flock -n "$root/bin/desk_agent.lock" true 2>/dev/null || break
  sleep 0.1
done
out=$work/held.out
demo "$root/bin" >"$out" 2>&1
rc=$?
check "a lock held elsewhere refuses the demo" test "$rc" -ne 0
check "naming its holder" has "$out" "another desk holds the one-copy lock $root/bin/desk_agent.lock: pid $holder ("
[ $failed -eq 0 ] || show "$out"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
