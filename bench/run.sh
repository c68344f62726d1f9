#!/usr/bin/env bash
# Benchmark of the API server against the bare libevent server of the same
# tree, on loopback. The server is pinned to core 0 and wrk to core 1; each
# round runs every case against both, alternating, with keep-alive and 50
# connections.
#
#   bash bench/run.sh [ROUNDS] [SECONDS]     (defaults: 3 rounds of 10 s)
#
# Prints, per case: requests per second as a ratio to the bare server, p99
# latency, CPU time per request of the server, then the resident memory after
# a million requests and the time from start to the first reply.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
secs=${2:-10}
bash "$root/scripts/install-deps.sh" wrk
bash "$root/scripts/build.sh" "$root/build-bench" -DVND_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release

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

# The first reply: microseconds from exec to the first answered request,
# the best of five starts.
first_reply_us=$(for i in 1 2 3 4 5; do
  "$root/build-bench/bench/first_reply" $port "$work/prog/VarnidoAPIServer" -p $port
done | sort -n | head -1)
taskset -c 0 "$work/prog/VarnidoAPIServer" -p $port &
server=$!
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.01; done
taskset -c 0 "$root/build-bench/bench/bare_server" $bare_port &
bare=$!
sleep 0.2

key=$(printf '_%s_%s_' "$secret" $(( $(date +%s) / 7200 )) | md5sum | cut -d' ' -f1)
cases=("/apiQueryVndStatus?ConfName=ListenPort"
       "/apiQueryConfig?ConfName=CallBackMsg&SessionKey=$key"
       "/apiListAllConfig?SessionKey=$key")

# run_wrk PID PORT TARGET -> "rps p99_ms cpu_us_per_request"
run_wrk() {
  local pid=$1 p=$2 target=$3 before after out rps reqs p99
  before=$(cpu_ticks "$pid")
  out=$(taskset -c 1 wrk -t1 -c50 -d"${secs}s" --latency "http://127.0.0.1:$p$target")
  after=$(cpu_ticks "$pid")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  reqs=$(awk '/requests in/ {print $1}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; print v}' <<<"$out")
  echo "$rps $p99 $(awk -v t=$((after - before)) -v hz=$tick -v n="$reqs" 'BEGIN {printf "%.2f", t / hz * 1e6 / n}')"
}

declare -A sum_ratio sum_p99 sum_cpu sum_bare_p99
for ((r = 1; r <= rounds; r++)); do
  for i in "${!cases[@]}"; do
    read -r bare_rps bare_p99 bare_cpu < <(run_wrk $bare $bare_port "${cases[$i]}")
    read -r rps p99 cpu < <(run_wrk $server $port "${cases[$i]}")
    ratio=$(awk -v a="$rps" -v b="$bare_rps" 'BEGIN {printf "%.3f", a / b}')
    echo "round $r ${cases[$i]%%\?*}: ${rps} req/s (bare ${bare_rps}), ratio $ratio, p99 ${p99} ms, cpu ${cpu} us/req (bare ${bare_cpu})"
    sum_ratio[$i]=$(awk -v s="${sum_ratio[$i]:-0}" -v v="$ratio" 'BEGIN {print s + v}')
    sum_p99[$i]=$(awk -v s="${sum_p99[$i]:-0}" -v v="$p99" 'BEGIN {print s + v}')
    sum_cpu[$i]=$(awk -v s="${sum_cpu[$i]:-0}" -v v="$cpu" 'BEGIN {print s + v}')
    sum_bare_p99[$i]=$(awk -v s="${sum_bare_p99[$i]:-0}" -v v="$bare_p99" 'BEGIN {print s + v}')
  done
done

echo
echo "| request | rate / bare | p99 (ms) | bare p99 (ms) | server CPU per request (us) |"
echo "|---|---|---|---|---|"
for i in "${!cases[@]}"; do
  name=$(sed -E 's/[?&]SessionKey=[0-9a-f]+//' <<<"${cases[$i]}")
  awk -v n=$rounds -v name="$name" -v r="${sum_ratio[$i]}" -v p="${sum_p99[$i]}" -v c="${sum_cpu[$i]}" \
    -v b="${sum_bare_p99[$i]}" \
    'BEGIN {printf "| `%s` | %.2f | %.2f | %.2f | %.1f |\n", name, r / n, p / n, b / n, c / n}'
done

# Resident memory after a million requests (all cases above count too).
taskset -c 1 wrk -t1 -c50 -d60s -s <(printf 'local n = 0\nrequest = function() n = n + 1; if n > 1000000 then wrk.thread:stop() end; return wrk.format(nil) end\n') \
  "http://127.0.0.1:$port/apiQueryVndStatus?ConfName=ListenPort" >/dev/null
echo
echo "resident memory after >1M requests: $(rss_kb $server) kB"
echo "first reply after start: ${first_reply_us} us (best of 5)"
