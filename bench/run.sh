#!/usr/bin/env bash
# Benchmark of the API server against the bare libevent server of the same
# tree (bench/bare_server), on loopback, keep-alive.
#
#   bash bench/run.sh [ROUNDS] [SECONDS]     (defaults: 5 rounds of 4 s)
#
# 1. Instructions per request (callgrind, one request at a time over one
#    connection; deterministic, so this is the figure that decides) of the
#    three cases, against the bare server.
# 2. ROUNDS alternating rounds of the three cases at 50 connections: rate as
#    a ratio to the bare server's in the same round (median), p99 latency of
#    both, server CPU time per request of both. The bare server answers
#    /apiListAllConfig with a body of the same size as ours.
# 3. How cost grows: rate, CPU per request and p99 at 1, 10, 50 and 200
#    connections, and for a request target of 100 bytes against 8 KiB.
# 4. Memory after a million requests (anonymous private memory, which is the
#    server's own, with the resident size beside it), and the time from
#    start to the first reply.
#
# Servers are pinned to core 0 and wrk to core 1. On a machine shared with
# other work the wall-clock figures move between runs; the instruction
# counts do not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
secs=${2:-4}
bash "$root/scripts/install-deps.sh" wrk valgrind
bash "$root/scripts/build.sh" "$root/build-bench" -DVND_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
bench="$root/build-bench/bench"

work=$(mktemp -d /tmp/vndbench.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/prog"
cp "$root/build-bench/VarnidoAPIServer" "$work/prog/"
secret=benchsecret
printf '[main]\nServerSecureKey=%s\n' "$secret" > "$work/prog/VarnidoAPIServer.conf"
export VND_SYSTEM_ROOT="$work/root"
port=28390
bare_port=28391
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
anon_kb() { awk '/^Anonymous/ {print $2}' "/proc/$1/smaps_rollup"; }
wait_port() { until (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; do sleep 0.01; done; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

key=$(printf '_%s_%s_' "$secret" $(( $(date +%s) / 7200 )) | md5sum | cut -d' ' -f1)
names=("/apiQueryVndStatus?ConfName=ListenPort"
       "/apiQueryConfig?ConfName=CallBackMsg"
       "/apiListAllConfig")
cases=("${names[0]}" "${names[1]}&SessionKey=$key" "${names[2]}?SessionKey=$key")

# The first reply: microseconds from exec to the first answered request,
# the best of five starts.
first_reply_us=$(for i in 1 2 3 4 5; do
  "$bench/first_reply" $port "$work/prog/VarnidoAPIServer" -p $port
done | sort -n | head -1)

# The bare server answers the list with as many bytes as ours does.
taskset -c 0 "$work/prog/VarnidoAPIServer" -p $port &
server=$!
wait_port $port
list_bytes=$("$bench/request_loop" $port "${cases[2]}" 1 | wc -c)
kill $server; wait $server 2>/dev/null || true

# Request targets of 100 bytes and 8 KiB: the status read with padding.
sized=()
for bytes in 100 8192; do
  sized+=("${cases[0]}&pad=$(head -c $(( bytes - ${#cases[0]} - 5 )) /dev/zero | tr '\0' 'x')")
done

# Counted before the servers of the rate runs start: only one instance of
# the server may run at a time.
echo "== instructions per request (callgrind)"
declare -a ir ir_bare
counted=("${cases[@]}" "${sized[@]}")
for i in "${!counted[@]}"; do
  ir[$i]=$(cd "$work/prog" && bash "$root/bench/instructions.sh" "$bench" $port "${counted[$i]}" 2000 \
    ./VarnidoAPIServer -p $port)
  ir_bare[$i]=$(bash "$root/bench/instructions.sh" "$bench" $bare_port "${counted[$i]}" 2000 \
    "$bench/bare_server" $bare_port "$list_bytes")
  echo "$(cut -c1-60 <<<"${counted[$i]}"): ${ir[$i]} (bare ${ir_bare[$i]})"
done

taskset -c 0 "$work/prog/VarnidoAPIServer" -p $port &
server=$!
wait_port $port
taskset -c 0 "$bench/bare_server" $bare_port "$list_bytes" &
bare=$!
wait_port $bare_port

# run_wrk PID PORT CONNECTIONS TARGET -> "rps p99_ms cpu_us_per_request"
run_wrk() {
  local pid=$1 p=$2 conns=$3 target=$4 before after out rps reqs p99
  before=$(cpu_ticks "$pid")
  out=$(taskset -c 1 wrk -t1 -c"$conns" -d"${secs}s" --latency "http://127.0.0.1:$p$target")
  after=$(cpu_ticks "$pid")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  reqs=$(awk '/requests in/ {print $1}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; print v}' <<<"$out")
  echo "$rps $p99 $(awk -v t=$((after - before)) -v hz="$tick" -v n="$reqs" 'BEGIN {printf "%.2f", t / hz * 1e6 / n}')"
}

echo
echo "== $rounds rounds of $secs s at 50 connections"
declare -A ratios p99s bare_p99s cpus bare_cpus
for ((r = 1; r <= rounds; r++)); do
  for i in "${!cases[@]}"; do
    read -r bare_rps bare_p99 bare_cpu < <(run_wrk $bare $bare_port 50 "${cases[$i]}")
    read -r rps p99 cpu < <(run_wrk $server $port 50 "${cases[$i]}")
    ratio=$(awk -v a="$rps" -v b="$bare_rps" 'BEGIN {printf "%.3f", a / b}')
    echo "round $r ${names[$i]}: $rps req/s (bare $bare_rps), ratio $ratio, p99 $p99 ms (bare $bare_p99), cpu $cpu us/req (bare $bare_cpu)"
    ratios[$i]+="$ratio "; p99s[$i]+="$p99 "; bare_p99s[$i]+="$bare_p99 "
    cpus[$i]+="$cpu "; bare_cpus[$i]+="$bare_cpu "
  done
done

med() { tr ' ' '\n' <<<"$1" | grep . | median; }
summary="| request | instructions / bare | rate / bare (median) | p99 ms (bare) | CPU us per request (bare) |
|---|---|---|---|---|"
for i in "${!cases[@]}"; do
  summary+=$'\n'$(awk -v name="${names[$i]}" -v a="${ir[$i]}" -v b="${ir_bare[$i]}" \
    -v r="$(med "${ratios[$i]}")" -v p="$(med "${p99s[$i]}")" -v bp="$(med "${bare_p99s[$i]}")" \
    -v c="$(med "${cpus[$i]}")" -v bc="$(med "${bare_cpus[$i]}")" \
    'BEGIN {printf "| `%s` | %d / %d = %.2f | %.2f | %.2f (%.2f) | %.1f (%.1f) |", name, a, b, a / b, r, p, bp, c, bc}')
done

echo
echo "== connections (${names[0]})"
sweep="| connections | rate / bare | p99 ms (bare) | CPU us per request (bare) |
|---|---|---|---|"
for conns in 1 10 50 200; do
  read -r bare_rps bare_p99 bare_cpu < <(run_wrk $bare $bare_port $conns "${cases[0]}")
  read -r rps p99 cpu < <(run_wrk $server $port $conns "${cases[0]}")
  echo "$conns: $rps req/s (bare $bare_rps), p99 $p99 ms (bare $bare_p99), cpu $cpu us/req (bare $bare_cpu)"
  sweep+=$'\n'$(awk -v c=$conns -v a="$rps" -v b="$bare_rps" -v p="$p99" -v bp="$bare_p99" -v u="$cpu" -v bu="$bare_cpu" \
    'BEGIN {printf "| %d | %.0f / %.0f = %.2f | %.2f (%.2f) | %.1f (%.1f) |", c, a, b, a / b, p, bp, u, bu}')
done

echo
echo "== request target of 100 B and 8 KiB (${names[0]}, 50 connections)"
sizes="| target | rate / bare | CPU us per request (bare) | instructions (bare) |
|---|---|---|---|"
for j in 0 1; do
  target=${sized[$j]}
  read -r bare_rps bare_p99 bare_cpu < <(run_wrk $bare $bare_port 50 "$target")
  read -r rps p99 cpu < <(run_wrk $server $port 50 "$target")
  count=${ir[$((3 + j))]} bare_count=${ir_bare[$((3 + j))]}
  echo "${#target} B: $rps req/s (bare $bare_rps), cpu $cpu us/req (bare $bare_cpu), $count instructions (bare $bare_count)"
  sizes+=$'\n'$(awk -v s=${#target} -v a="$rps" -v b="$bare_rps" -v u="$cpu" -v bu="$bare_cpu" -v n="$count" -v bn="$bare_count" \
    'BEGIN {printf "| %d B | %.2f | %.1f (%.1f) | %d (%d) |", s, a / b, u, bu, n, bn}')
done

# Memory: a hundred thousand requests, then a million more; the server's own
# memory must stay where it was.
million() {
  taskset -c 1 wrk -t1 -c50 -d120s -s <(printf 'local n = 0\nrequest = function() n = n + 1; if n > %d then wrk.thread:stop() end; return wrk.format(nil) end\n' "$1") \
    "http://127.0.0.1:$port${cases[1]}" >/dev/null
}
million 100000
anon_early=$(anon_kb $server)
million 1000000
echo
echo "== summary"
echo "$summary"
echo
echo "$sweep"
echo
echo "$sizes"
echo
echo "anonymous memory after 0.1M / 1.1M more requests: $anon_early / $(anon_kb $server) kB; resident $(rss_kb $server) kB"
echo "first reply after start: ${first_reply_us} us (best of 5)"
