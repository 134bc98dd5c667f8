#!/bin/sh
# Ctrl-C from outside: runs the console abort probe, waits for its "ready", sends it SIGINT (Wine
# turns that into the console's CTRL_C_EVENT) and checks the exit code and the warning line.
#   console_abort_host.sh <runner or ""> <probe> <mode> <expected exit code>
runner=$1 probe=$2 mode=$3 expected=$4
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
$runner "$probe" "$mode" >"$out" 2>&1 </dev/null &
pid=$!
waited=0
# Bounded wait for the probe to get ready (a first Wine start can be slow on a busy machine).
until grep -q '^ready' "$out"; do
  if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge 1200 ]; then
    echo "console abort ($mode): the probe never got ready"; cat "$out"; kill -KILL "$pid" 2>/dev/null; exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done
kill -INT "$pid"
wait "$pid"
rc=$?
cat "$out"
if [ "$rc" -ne "$expected" ]; then echo "console abort ($mode): exit code $rc, expected $expected"; exit 1; fi
if ! grep -q 'Interface: Render aborted by user\.' "$out"; then echo "console abort ($mode): no warning line"; exit 1; fi
echo "[  PASSED  ] console abort ($mode)"
