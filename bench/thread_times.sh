#!/usr/bin/env bash
# The time each thread of a run spends on a core, and when it starts and
# stops, sampled by perf (perf record on the cpu-clock event, which a
# virtual machine without hardware counters gives too): the critical path
# of a run is the thread, or the kind of threads, whose time on the cores
# comes nearest to the run's wall time. Each thread is named by where most
# of its samples fall: libjpeg (thumbnails), the scan decoder (the check of
# coded data), libcrypto (digests), the kernel (reading ahead, writing).
# Times on the cores hold on a loaded machine too; the wall times do not.
#   thread_times.sh COMMAND [ARGUMENTS...]
# for example
#   bench/thread_times.sh build/card/markcard -q --no-reassemble card.img out
set -euo pipefail
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# 1000 samples a second: a sample stands for a millisecond on a core.
perf record -q -F 1000 -o "$data/perf.data" -- "$@" > /dev/null 2> "$data/stderr" || {
  cat "$data/stderr" >&2
  exit 1
}
perf script -i "$data/perf.data" -F tid,time,ip,sym,dso 2> /dev/null | awk '
  # A sample, one line: "TID TIME: IP SYMBOL (DSO)".
  NF >= 2 && $2 ~ /:$/ {
    tid = $1; time = substr($2, 1, length($2) - 1) + 0
    if (!(tid in first)) { first[tid] = time; order[++threads] = tid }
    last[tid] = time; samples[tid]++
    if (start == "" || time < start) start = time
    if (time > end) end = time
    if ($0 ~ /DecodeFast|DecodeStep|JpegScanDecoder/) what = "scan decoder"
    else if ($0 ~ /libjpeg/) what = "libjpeg"
    else if ($0 ~ /libcrypto/) what = "libcrypto"
    else if ($0 ~ /kernel/) what = "kernel"
    else if ($0 ~ /libc\.so/) what = "libc"
    else what = "program"
    kind[tid, what]++
  }
  END {
    printf "%-8s %-14s %9s %9s %9s\n", "thread", "mostly", "core_ms", "from_s", "to_s"
    for (i = 1; i <= threads; i++) {
      t = order[i]; best = ""; most = 0
      for (key in kind) {
        split(key, part, SUBSEP)
        if (part[1] == t && kind[key] > most) { most = kind[key]; best = part[2] }
      }
      printf "%-8s %-14s %9d %9.3f %9.3f\n", t, best, samples[t], first[t] - start, last[t] - start
      total += samples[t]
      kindThreads[best]++; kindTotal[best] += samples[t]
      if (samples[t] > kindMost[best]) kindMost[best] = samples[t]
    }
    printf "%-14s %7s %9s %9s\n", "threads of", "count", "core_ms", "most_ms"
    for (k in kindThreads) printf "%-14s %7d %9d %9d\n", k, kindThreads[k], kindTotal[k], kindMost[k]
    printf "all threads: %d ms on the cores over %.3f s\n", total, end - start
  }'
