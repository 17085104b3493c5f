#!/usr/bin/env bash
# The fuzzing benchmark: builds the libFuzzer targets (clang, with ASan and UBSan) and runs each
# for a fixed number of executions, spread over parallel jobs, from its seed corpus. Prints per
# target: executions, executions per second, coverage (libFuzzer's cov: and ft:) and findings.
#
#   tools/fuzz-bench.sh            settings readers and the AT reader 10^7, the dialogues and the IP side 10^6
#   tools/fuzz-bench.sh N          every target N executions (a quick run)
#   tools/fuzz-bench.sh N T...     only the targets T (names as printed); N "" keeps the counts
#   FUZZ_JOBS=J tools/fuzz-bench.sh ...   J parallel jobs (default: the number of processors)
#   FUZZ_BEFORE=COMMIT tools/fuzz-bench.sh ...   also builds COMMIT's targets (in build-fuzz/before/)
#                                    and runs each of them first, in the same run: a "before" row
#                                    above every target's row; FUZZ_BEFORE_RUNS=N gives those rows
#                                    N executions each (a slow baseline's rate needs fewer)
#
# Findings (inputs and logs) are kept under build-fuzz/fuzz-bench/TARGET/ (before: .../TARGET.before/).
set -euo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "" "$@"
cd "$(dirname "$0")/.."
jobs=${FUZZ_JOBS:-$(nproc)}
quick=${1:-}
shift || true
only=" $* "
before=${FUZZ_BEFORE:-}

targets=(
  "zarndial_settings 10000000"
  "cuelga_settings 10000000"
  "at 10000000"
  "esperacom 1000000"
  "zarndial 1000000"
  "cuelga 1000000"
  "ip 1000000"
)

# The arguments checked before anything is built: a bad one is named, and the run does not start.
names=" "
for entry in "${targets[@]}"; do names+="${entry%% *} "; done
positive() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$((10#$1))" -gt 0 ]; }
if ! positive "$jobs"; then
  echo "fuzz-bench.sh: FUZZ_JOBS=\"$jobs\" is not a number of jobs (1 or more)" >&2
  exit 2
fi
if [ -n "$quick" ] && ! positive "$quick"; then
  echo "fuzz-bench.sh: \"$quick\" is not a number of executions (1 or more; \"\" keeps the counts)" >&2
  exit 2
fi
if [ -n "${FUZZ_BEFORE_RUNS:-}" ] && ! positive "$FUZZ_BEFORE_RUNS"; then
  echo "fuzz-bench.sh: FUZZ_BEFORE_RUNS=\"$FUZZ_BEFORE_RUNS\" is not a number of executions (1 or more)" >&2
  exit 2
fi
for t in "$@"; do
  if [[ "$names" != *" $t "* ]]; then
    echo "fuzz-bench.sh: no target \"$t\" (the targets:$names)" >&2
    exit 2
  fi
done
./tools/install-deps.sh

root=$PWD
cmake -S . -B build-fuzz -DZARN_DOS=OFF -DZARN_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzzers -j"$(nproc)" >/dev/null
bin=build-fuzz/tests/fuzz/clang
out=build-fuzz/fuzz-bench
if [ -n "$before" ]; then
  src=build-fuzz/before/src
  rm -rf "$src"
  mkdir -p "$src"
  git archive "$before" | tar -x -C "$src"
  cmake -S "$src" -B build-fuzz/before/build -DZARN_DOS=OFF -DZARN_FUZZ=ON >/dev/null
  cmake --build build-fuzz/before/build --target fuzzers -j"$(nproc)" >/dev/null
  before_bin=build-fuzz/before/build/tests/fuzz/clang
fi

# One target's binary from `bindir` over the seed corpus of the sources in `srcdir` (a build's
# checks and its seeds go together): its row, labelled `label`.
run_target() {
  local bindir=$1 name=$2 count=$3 label=$4 dir=$5 srcdir=$6
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  cp "$srcdir"/tests/fuzz/corpus/"$name"/* "$dir/corpus/"
  local per_job=$(( (count + jobs - 1) / jobs ))
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$root/$bindir/${name}_fuzz" -runs="$per_job" -jobs="$jobs" -workers="$jobs" \
      -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$root/$dir/" "$root/$dir/corpus" \
      >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  python3 - "$dir" "$start" "$end" "$label" <<'PY'
import glob, os, re, sys
d, start, end, name = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
execs = cov = ft = 0
findings = 0
for log in glob.glob(os.path.join(d, "fuzz-*.log")):
    text = open(log, errors="replace").read()
    runs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", text)
    if runs:
        execs += int(runs[-1])
    else:  # a job that ended on a finding: its last status line
        lines = re.findall(r"^#(\d+)\s", text, re.M)
        execs += int(lines[-1]) if lines else 0
    for c, f in re.findall(r"cov: (\d+) ft: (\d+)", text):
        cov, ft = max(cov, int(c)), max(ft, int(f))
    if "ERROR: libFuzzer" in text or "ERROR: AddressSanitizer" in text or "runtime error" in text \
            or "fuzz finding" in text:
        findings += 1
findings = max(findings, len(glob.glob(os.path.join(d, "crash-*")) + glob.glob(os.path.join(d, "timeout-*"))
               + glob.glob(os.path.join(d, "leak-*")) + glob.glob(os.path.join(d, "oom-*"))))
seconds = end - start
print("%-18s %12d %10d %8d %8d %9d %8.0f" % (name, execs, execs / seconds if seconds > 0 else 0, cov, ft,
                                              findings, seconds))
PY
}

printf '%-18s %12s %10s %8s %8s %9s %8s\n' target executions exec/s cov ft findings seconds
for entry in "${targets[@]}"; do
  read -r name count <<<"$entry"
  [ "$only" != "  " ] && [[ "$only" != *" $name "* ]] && continue
  [ -n "$quick" ] && count=$quick
  if [ -n "$before" ]; then
    if [ -x "$before_bin/${name}_fuzz" ]; then
      run_target "$before_bin" "$name" "${FUZZ_BEFORE_RUNS:-$count}" "$name (before)" "$out/$name.before" "$src"
    else
      printf '%-18s (before: no such target)\n' "$name"
    fi
  fi
  run_target "$bin" "$name" "$count" "$name" "$out/$name" .
done
