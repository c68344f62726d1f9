#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each, from its committed seed corpus,
# for a bounded time (VND_FUZZ_SECONDS, 7 s by default: under a minute for
# all six). Prints executions per second and findings per target; any
# finding fails the run, and its input is kept in build-fuzz/findings/.
#
# The whole-request target runs the server in this process: it gets a
# program directory of its own and a private system root, and, where the run
# may (root and unshare), private mount, network and pid namespaces with a
# private /dev/shm, so that its shared-memory blocks and its loopback are its
# own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${VND_FUZZ_SECONDS:-7}
build="$root/build-fuzz"
bash "$root/scripts/install-deps.sh" clang-14 libfuzzer-14-dev
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVND_FUZZ=ON -DVND_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_all >/dev/null

work=$(mktemp -d /tmp/vndfuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

private_namespaces() {
  [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
    unshare --mount --net --pid --fork --mount-proc true 2>/dev/null
}

failed=0
# run_target NAME [libFuzzer options...]
run_target() {
  local name=$1; shift
  local bin="$build/fuzz/fuzz_$name" corpus="$work/corpus/$name" log="$work/$name.log"
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$name/"* "$corpus/"
  local cmd=("$bin" -max_total_time="$secs" -print_final_stats=1 -timeout=10
             -artifact_prefix="$build/findings/$name-" "$@" "$corpus")
  local status=0
  if [ "$name" = server ]; then
    # A program directory with a secret and the look-up hosts on a closed
    # loopback port; the paths that would reach them are left out anyway.
    mkdir -p "$work/prog" "$work/sysroot"
    cp "$bin" "$work/prog/"
    printf '[main]\nServerSecureKey=fuzzsecret\nAgentInitHost=127.0.0.1:9\nAgentVerifyHost=127.0.0.1:9\n' \
      > "$work/prog/VarnidoAPIServer.conf"
    cmd[0]="$work/prog/fuzz_server"
    if private_namespaces; then
      VND_SYSTEM_ROOT="$work/sysroot" unshare --mount --net --pid --fork --mount-proc \
        sh -c 'mount -t tmpfs tmpfs /dev/shm && ip link set lo up && exec "$@"' sh "${cmd[@]}" \
        >"$log" 2>&1 || status=$?
    else
      echo "fuzz: no rights for private namespaces; the server target uses this machine's /dev/shm"
      VND_SYSTEM_ROOT="$work/sysroot" "${cmd[@]}" >"$log" 2>&1 || status=$?
    fi
  else
    "${cmd[@]}" >"$log" 2>&1 || status=$?
  fi
  local runs rate
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz $name: FINDING (exit $status); input kept in $build/findings/"
    grep -E -A12 "FINDING|ERROR|runtime error" "$log" | head -40 || tail -40 "$log"
  else
    echo "fuzz $name: ${runs:-?} runs, ${rate:-?} exec/s, no findings"
  fi
}

run_target query_params -dict="$root/fuzz/query.dict"
run_target reply_json
run_target json_item
run_target profile
run_target lookup_answer
# The server keeps buffers and caches from one request to the next, which
# would make libFuzzer look for leaks after nearly every input; leaks are
# still looked for when the run ends.
run_target server -dict="$root/fuzz/query.dict" -detect_leaks=0
exit $failed
