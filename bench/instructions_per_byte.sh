#!/usr/bin/env bash
# Instructions executed per byte by each search path of a build, counted by
# qemu-user, which runs a program in blocks of instructions: it logs each
# block's instructions once, as it translates it (-d in_asm), and each run
# of a block (-d exec, with chaining off so that no run goes unlogged). The
# difference between 3 passes and 1 pass over the benchmark's 1 MiB buffer,
# divided by 2 MiB, leaves out the start, the exit and the making of the
# input. This works for a native build too (qemu-x86_64), where the machine
# gives no hardware counter.
#   instructions_per_byte.sh BENCH QEMU [QEMU_ARGUMENTS...]
# for example
#   bench/instructions_per_byte.sh build-aarch64-linux-gnu/bench/signature_search_table \
#     qemu-aarch64 -L /usr/aarch64-linux-gnu
set -euo pipefail
bench=$1
shift
emulator=("$@")

# The instructions of one run of the benchmark.
instructions() {
  "${emulator[@]}" -d in_asm,exec,nochain -D /dev/stdout "$bench" "$@" | awk '
    # A translated block: "IN:", then one line per instruction, "0xPC: ...".
    /^IN:/ { block = ""; next }
    /^0x[0-9a-f]+:/ {
      pc = substr($1, 3, length($1) - 3); sub(/^0+/, "", pc)
      if (block == "") block = pc
      size[block]++
      next
    }
    # A run of a block: "Trace N: HOST [CS_BASE/PC/FLAGS/CFLAGS]".
    /^Trace / {
      split($0, fields, "/"); pc = fields[2]; sub(/^0+/, "", pc)
      total += size[pc]
    }
    END { printf "%.0f\n", total }'
}

mib=$((1 << 20))
printf '%-12s %-16s %s\n' path input instructions/byte
while IFS= read -r path; do
  for input in random all_ff; do
    one=$(instructions "$path" "$input" 1)
    three=$(instructions "$path" "$input" 3)
    awk -v path="$path" -v input="$input" -v one="$one" -v three="$three" -v mib="$mib" \
      'BEGIN { printf "%-12s %-16s %.3f\n", path, input, (three - one) / (2 * mib) }'
  done
done < <("${emulator[@]}" "$bench" --paths)
