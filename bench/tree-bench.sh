#!/usr/bin/env bash
# Figure 13: velmora_ti extract and build on trees of game files.
#   extract of the figure-3 corpus and of many small files, with one thread
#   and with every core, against velmora_tc (one thread) on the same files and against
#   the floor program (goals: -j 1 within 1.2x velmora_tc; every core at
#   least 4x faster than -j 1 where there are 8 or more), extract's peak
#   RSS against N x the largest game file's bound + 64 MiB, and build with
#   2 and with 200 of the small files' images edited (goal: 2 edited at
#   most a tenth of extract's time on the same tree).
#   Beside velmora_tc's floor, the floor of extract's own tree: the same
#   program making extract's folders (one mkdir each) and writing its files
#   (the images, the manifest and the stamps file) where extract does.
# Every time is a median of RUNS runs, each just after touch_memory (warm)
# of twice extract's peak RSS (at least 800 MiB).
#
# usage: bench/tree-bench.sh BUILD_DIR WORK_DIR [QUICK]   (run by run-bench.sh)
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: tree-bench.sh BUILD_DIR WORK_DIR [QUICK]}" && pwd)
work=${2:?usage: tree-bench.sh BUILD_DIR WORK_DIR [QUICK]}/tree
quick=${3:-0}
ti=$build/velmora_ti tc=$build/velmora_tc samples=$build/velmora_samples
cores=$(nproc)
if [ "$quick" = 1 ]; then
  mlds=5 mll_mib=32 small=200 edits="2 20" runs=1
else
  mlds=50 mll_mib=256 small=2000 edits="2 200" runs=5
fi
rm -rf "$work"
mkdir -p "$work"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the command warm (warm_mib of memory touched just before), with
# standard output into log.txt; sets run_s. A failing command stops the
# benchmark.
warm_mib=800
timed() {
  sync
  "$build/touch_memory" "$warm_mib"
  local t0=$EPOCHREALTIME
  if ! "$@" >"$work/log.txt" 2>"$work/err.txt"; then
    echo "tree-bench.sh: $* failed:" >&2
    tail -5 "$work/log.txt" "$work/err.txt" >&2
    exit 1
  fi
  run_s=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
}

# velmora_tc on one thread, beside extract -j 1.
run_tc() { (cd "$work/tc_out" && VELMORA_THREADS=1 "$tc" "../$1/*.ml?"); }
run_floor() { "$build/io_floor" "$work/floor.txt" "$work/floor_out" "$work/$1"/*; }
run_tree_floor() { "$build/io_floor" "$work/tree_floor.txt" "$work/floor_out" "$work/$1"/*; }

# The bound of one game file as velmora_ti holds it: the file, twice its
# decompressed block (a plain file is its own block).
largest_bound() {
  local f size block best=0
  for f in "$1"/*; do
    size=$(stat -c %s "$f")
    block=$size
    if [ "$(od -An -tx1 -N4 "$f" | tr -d ' \n')" = 414b4c5a ]; then
      block=$(od -An -tu1 -j12 -N4 "$f" | awk '{ print ($1 * 16777216) + ($2 * 65536) + ($3 * 256) + $4 }')
    fi
    [ $((size + 2 * block)) -gt "$best" ] && best=$((size + 2 * block))
  done
  echo "$best"
}

echo
echo "== Figure 13: velmora_ti extract and build on trees ($cores cores; warm; median of $runs runs)"
printf '%-22s %11s %8s %8s %8s %8s %9s %9s %10s %9s  %s\n' tree velmora_tc_s floor_s tfloor_s j1_s \
  "j${cores}_s" j1_vs_tc j1_vs_tf speedup rss_MiB goal
for corpus in corpus small; do
  mkdir -p "$work/$corpus"
  if [ "$corpus" = corpus ]; then
    "$samples" --bench "$work/$corpus" "$mlds" "$mll_mib" >/dev/null
    label="$mlds MLDs + $mll_mib MiB MLL"
  else
    "$samples" --bench-small "$work/$corpus" "$small" >/dev/null
    label="$small small MLDs"
  fi
  # velmora_tc's output names the floor's files.
  rm -rf "$work/tc_out" && mkdir "$work/tc_out"
  run_tc "$corpus" >/dev/null
  (cd "$work/tc_out" && find . -type f -printf '%s %P\n') >"$work/floor.txt"
  # Peak RSS first: every timed run gets twice that warmed (huge pages
  # included), since velmora_ti holds more than velmora_tc.
  rm -rf "$work/x"
  /usr/bin/time -v -o "$work/time.txt" "$ti" extract -q -j "$cores" -o "$work/x" "$work/$corpus" >/dev/null
  rss_kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
  # Extract's tree as the floor program makes it: each folder before what it holds.
  (cd "$work/x" && find . -mindepth 1 \( -type d -printf '0 %P/\n' \) -o \( -type f -printf '%s %P\n' \)) \
    >"$work/tree_floor.txt"
  warm_mib=$((rss_kib / 512 + 64))
  [ "$warm_mib" -lt 800 ] && warm_mib=800
  declare -a t_tc=() t_floor=() t_tree=() t_1=() t_n=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/tc_out" && mkdir "$work/tc_out"
    timed run_tc "$corpus" && t_tc+=("$run_s")
    rm -rf "$work/floor_out" && mkdir "$work/floor_out"
    timed run_floor "$corpus" && t_floor+=("$run_s")
    rm -rf "$work/floor_out" && mkdir "$work/floor_out"
    timed run_tree_floor "$corpus" && t_tree+=("$run_s")
    rm -rf "$work/x"
    timed "$ti" extract -q -j 1 -o "$work/x" "$work/$corpus" && t_1+=("$run_s")
    rm -rf "$work/x"
    timed "$ti" extract -q -j "$cores" -o "$work/x" "$work/$corpus" && t_n+=("$run_s")
  done
  bound=$((cores * $(largest_bound "$work/$corpus") + 64 * 1048576))
  awk -v l="$label" -v tc="$(median "${t_tc[@]}")" -v f="$(median "${t_floor[@]}")" -v tf="$(median "${t_tree[@]}")" \
      -v a="$(median "${t_1[@]}")" -v b="$(median "${t_n[@]}")" -v r="$rss_kib" -v bd="$bound" \
      -v n="$cores" 'BEGIN {
    g1 = a <= 1.2 * tc ? "j1 met (<= 1.2x velmora_tc)" : "j1 NOT met (<= 1.2x velmora_tc)"
    gn = n < 8 ? "speedup (goal is for 8+ cores)" : (a / b >= 4 ? "speedup met (>= 4x)" : "speedup NOT met (>= 4x)")
    gr = r * 1024 <= bd ? "RSS met" : "RSS NOT met"
    printf "%-22s %11.3f %8.3f %8.3f %8.3f %8.3f %8.2fx %8.2fx %9.2fx %9.1f  %s, %s, %s (bound %.1f MiB)\n",
           l, tc, f, tf, a, b, a / tc, a / tf, a / b, r / 1024, g1, gn, gr, bd / 1048576 }'
  echo "  velmora_tc: ${t_tc[*]}; floor: ${t_floor[*]}; tree floor: ${t_tree[*]}; j1: ${t_1[*]}; j$cores: ${t_n[*]} (warmed $warm_mib MiB)"
  [ "$corpus" = small ] || rm -rf "$work/$corpus" "$work/x"
done

# build on the small files' tree: time grows with what changed, not with the tree.
extract_s=$(median "${t_n[@]}")
rm -rf "$work/tc_out" "$work/floor_out"
mapfile -t images < <(cd "$work/x" && find . -name '*.dds' | sort)
echo "build on the $small-file tree (-j $cores), against its extract's ${extract_s} s:"
done_edits=0
for e in $edits; do
  for ((k = done_edits; k < e; k++)); do
    printf '\377' | dd of="$work/x/${images[$k]}" bs=1 seek=200 conv=notrunc status=none
  done
  done_edits=$e
  declare -a t_b=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/b"
    timed "$ti" build -q -j "$cores" -o "$work/b" "$work/x" && t_b+=("$run_s")
  done
  written=$(find "$work/b" -type f | wc -l)
  awk -v e="$e" -v w="$written" -v t="$(median "${t_b[@]}")" -v x="$extract_s" 'BEGIN {
    ok = e == 2 ? (t <= x / 10 ? "  met (<= 0.1x extract)" : "  NOT met (<= 0.1x extract)") : ""
    printf "  %4d edited: %.3f s, %d game files written, %.3fx extract%s\n", e, t, w, t / x, ok }'
  echo "    times: ${t_b[*]}"
done
rm -rf "$work"
