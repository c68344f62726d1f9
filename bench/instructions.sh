#!/usr/bin/env bash
# Instructions per request (callgrind): the deterministic figure of the
# benchmark. Runs a server under callgrind, warms it up with 200 requests,
# zeroes the counters, sends COUNT requests one at a time over one keep-alive
# connection (bench/request_loop, which also checks that every reply is the
# same) and prints the instructions the whole process executed meanwhile,
# divided by COUNT.
#
#   bash bench/instructions.sh BENCH_DIR PORT TARGET COUNT SERVER [ARGS...]
#
# BENCH_DIR is the build's bench folder (request_loop); the server is started
# as SERVER ARGS... in the current directory and ended with SIGTERM.
set -euo pipefail
bench_dir=$1 port=$2 target=$3 count=$4
shift 4
out=$(mktemp -d /tmp/vndcg.XXXXXX)
valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$@" 2>"$out/log" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$out"' EXIT
for _ in $(seq 1 600); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 $pid 2>/dev/null || { echo "instructions.sh: the server ended: $(tail -3 "$out/log")" >&2; exit 1; }
  sleep 0.05
done
"$bench_dir/request_loop" "$port" "$target" 200 >/dev/null
callgrind_control -z $pid >/dev/null 2>&1
"$bench_dir/request_loop" "$port" "$target" "$count" >/dev/null
callgrind_control -d $pid >/dev/null 2>&1
dump=$(ls "$out"/cg.* | head -1)
awk -v n="$count" '/^summary:/ {printf "%d\n", $2 / n}' "$dump"
if [ -n "${VND_CALLGRIND_KEEP:-}" ]; then cp "$dump" "$VND_CALLGRIND_KEEP"; fi
