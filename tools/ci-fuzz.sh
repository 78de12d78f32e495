#!/usr/bin/env bash
# Fuzzes every target for a bounded time and fails on any finding.
#
# Two clang builds: BUILD-fuzz with AddressSanitizer and UndefinedBehaviorSanitizer,
# BUILD-fuzz-u with the unsigned wrap check added to the tool's own code.
# For each target both run side by side for FUZZ_SECONDS with a fixed seed,
# starting from the committed corpus and the kept regressions (each of which
# is run first). New corpus entries and findings go to BUILD-fuzz-run; an
# input that finds a fault belongs in fuzz/regressions/<target>/ once mended.
#
# Environment: BUILD (build), FUZZ_SECONDS (180), FUZZ_SEED (1), JOBS (2).
# As root it installs clang and libclang-rt-14-dev when they are missing.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
BUILD=${BUILD:-build}
FUZZ_SECONDS=${FUZZ_SECONDS:-180}
FUZZ_SEED=${FUZZ_SEED:-1}
JOBS=${JOBS:-2}
targets=(lzss data read_file ti manifest png)

tools/ensure-deps.sh fuzz

build() {  # dir, extra cmake options...
  local dir=$1
  shift
  CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
    -DVELMORA_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null
}
echo "== building $BUILD-fuzz and $BUILD-fuzz-u"
build "$BUILD-fuzz"
build "$BUILD-fuzz-u" -DVELMORA_FUZZ_UNSIGNED=ON

run=$(cd "$(dirname "$BUILD")" && pwd)/$(basename "$BUILD")-fuzz-run
rm -rf "$run"
mkdir -p "$run/tmp" "$run/artifacts"
# The targets work in scratch directories made under TMPDIR.
export TMPDIR=$run/tmp

# One fuzzing run; prints its log's last lines when it fails.
# in: build dir, target, tag; out: status of the run.
fuzz_one() {
  local dir=$1 t=$2 tag=$3
  local corpus=$run/corpus-$tag/$t
  mkdir -p "$corpus"
  local seeds=("$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regressions/$t" ] && seeds+=("$root/fuzz/regressions/$t")
  # Absolute paths throughout: each target changes into its scratch directory.
  "$(cd "$dir" && pwd)/fuzz_$t" -seed="$FUZZ_SEED" -max_total_time="$FUZZ_SECONDS" -timeout=25 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$run/artifacts/$tag-$t-" \
    "$corpus" "${seeds[@]}" >"$run/$tag-$t.log" 2>&1
}

failed=()
for t in "${targets[@]}"; do
  echo "== fuzz_$t: ${FUZZ_SECONDS}s, seed $FUZZ_SEED (asan+ubsan, and unsigned wraps)"
  fuzz_one "$BUILD-fuzz" "$t" asan &
  a=$!
  fuzz_one "$BUILD-fuzz-u" "$t" unsigned &
  u=$!
  wait $a || failed+=("asan-$t")
  wait $u || failed+=("unsigned-$t")
  for tag in asan unsigned; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$tag-$t.log" | tail -n 1)
    echo "   $tag: ${runs:-?} executions"
  done
done

if [ ${#failed[@]} -ne 0 ]; then
  for f in "${failed[@]}"; do
    echo "== FINDING in $f; end of $run/$f.log:"
    tail -n 40 "$run/$f.log"
  done
  echo "Inputs: $(ls "$run/artifacts")"
  echo "Mend the fault, then keep each input in fuzz/regressions/<target>/."
  exit 1
fi
echo "== no findings"
