#!/usr/bin/env bash
# Starts the standalone program, waits for its window, then asks it to quit.
set -u
app=$1
home=$(mktemp -d)
export HOME=$home
"$app" > "$home/out.log" 2>&1 &
pid=$!
if ! timeout 60 xdotool search --sync --onlyvisible --name "Quarn Rig" > /dev/null; then
    echo "no window appeared"; cat "$home/out.log"; kill -9 $pid 2>/dev/null; exit 1
fi
sleep 2
if ! kill -0 $pid 2>/dev/null; then echo "program died"; cat "$home/out.log"; exit 1; fi
kill -INT $pid
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "program did not quit"; kill -9 $pid; exit 1; fi
wait $pid; rc=$?
echo "exit code $rc"
exit $rc
