#!/usr/bin/env bash
# Prints the performance figures, each with its baseline measured in the
# same run, the ratio, the goal and the memory state:
#   1. LZSS decoding against a byte-at-a-time ring-window decoder, on the
#      realistic streams of the benchmark corpus and the demo's samples (goal
#      >= 4x) and on three synthetic ones (no goal)
#   2. each converter against memcpy of its output bytes (goal >= 0.5), in
#      the kernel set velmora_tc takes here, with every other set's ratio
#   3. a whole run of velmora_tc on the corpus against the floor program
#      (io_floor: the run's reads, creates and writes and nothing else; goal
#      <= 1.6x warm, cold reported) and against cat of the inputs + cp of
#      the outputs
#   4. that run's peak resident memory against the bound: largest source file
#      + its decompressed size + 2 x largest texture output + 32 MiB + the
#      64 MiB of given-back blocks the host keeps
#   5. whole runs on single MLL archives of 16 MiB, 256 MiB and 1 GiB against
#      cat + cp and the floor (goal: 16 MiB <= 1.3x cat + cp warm), peak RSS
#      against the bound
#   6. velmora_ti's AKLZ packer against the greedy test encoder: size (goal
#      >= 5% smaller on texture data) and input MB/s (goal >= 30)
#   7. velmora_ti's DXT1 encoder against libsquish's cluster fit: RMSE per
#      channel (goal within 10%) and pixel MB/s (goal >= 20)
#   8. velmora_ti's palette quantizer against libimagequant at default speed:
#      RMSE per channel (goal within 10%) and pixel MB/s (goal >= 20)
#   9. a whole run on 1,000 small files against the floor and cat + cp, and
#      the cost of line-buffered standard output: velmora_tc against
#      velmora_tc_fullbuf, the same program with its output fully buffered
#  10. /f with 16,000 same-named textures against as many distinct names
#      without /f (goal < 2 s)
#  12. whole runs on 1 thread and on every core against the floor (one
#      thread): 300 AKLZ-compressed MLD files (goal: every core >= 4x one
#      thread on 8 or more cores, <= 0.6x the floor), the corpus of figure 3
#      (>= 2.5x one thread), the small files of figure 9 (no slower than one
#      thread); and the ms per MiB of figure 5's 1 GiB archive against the
#      256 MiB one (one thread, warm; goal within 1.3x)
#  11. velmora_ti list and replace (one edited DDS file: that texture encoded
#      again, the copy written) on the 256 MiB MLL archive of figure 5 and on the 1 GiB
#      one AKLZ-compressed: peak RSS against the bound, the game file's size
#      + 2 x its decompressed block + 64 MiB (a plain file is its own block)
#  13. velmora_ti extract and build on trees of game files (bench/tree-bench.sh)
#  14. the PNG path: reading PNG files against reading DDS files of the same
#      pixels, the PNG encoding extract --png adds (pixel MB/s, 256x256
#      images), and whole runs of velmora_ti extract --png against extract
#      on figure 3's MLD files (MB/s of level-0 pixels; no goal)
#  15. velmora_ti's lower levels (the ten below a 1024x1024 picture, in linear
#      light, with and without alpha weighting, and as stored) against the
#      2x2 box on stored values it replaced: level-0 MB/s (no goal)
#
# Figures 3 to 10 time velmora_tc on one thread (VELMORA_THREADS=1); figure
# 12 sets the runs on every core beside them, and figure 4 bounds the peak
# memory of both.
#
# Memory states of the whole runs (figures 3, 5, 9, 10, 12): this machine hands
# memory freed more than about 2 s earlier back to its host, and touching it
# again is several times slower. Every whole run is timed in both states,
# run by run in turn: warm, with memory written by touch_memory just before
# it (half in huge pages, half in small ones, as the programs take them):
# 800 MiB, or for a row twice its memory bound (figure 4) when that is more,
# so that the run's large blocks find huge pages ready (a 1 GiB archive read
# into half-warmed memory spends 70% of its time on the kernel clearing
# fresh huge pages);
# cold, after 3 s of sleep. The other figures loop inside one process
# over buffers that it reuses: warm. Each figure is the median of several
# runs (7; 1 in the quick check); every single time is printed as well.
#
# usage: bench/run-bench.sh BUILD_DIR   (a Release build with VELMORA_BENCH=ON)
# VELMORA_BENCH_QUICK=1 scales everything down for a quick check.
# VELMORA_BENCH_WORK=DIR puts the corpora there (default BUILD_DIR/bench-work);
# the whole runs need about 4 GB of free disk; it is emptied at the end.
set -euo pipefail
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and in the figures

build=${1:?usage: run-bench.sh BUILD_DIR}
build=$(cd "$build" && pwd)
work=${VELMORA_BENCH_WORK:-$build/bench-work}
quick=${VELMORA_BENCH_QUICK:-0}
tool=$build/velmora_tc
samples=$build/velmora_samples

if [ "$quick" = 1 ]; then
  mlds=5 mll_mib=32 sizes="16 64 128" small=100 names=2000 runs=1 min_time=0.05
  ti_plain_mib=32 ti_aklz_mib=128
else
  mlds=50 mll_mib=256 sizes="16 256 1024" small=1000 names=16000 runs=7 min_time=0.5
  ti_plain_mib=256 ti_aklz_mib=1024
fi

# The script's folder, absolute: the runs below change the working folder.
here=$(cd "$(dirname "$0")" && pwd)
"$here/../tools/ensure-deps.sh" bench

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The corpus of figure 3, whose AKLZ files are also figure 1's realistic
# streams, and the demo's sample files.
mkdir -p "$work/corpus" "$work/samples"
"$samples" --bench "$work/corpus" "$mlds" "$mll_mib" >/dev/null
"$samples" "$work/samples" >/dev/null

# ---- figures 1, 2 and 6 to 8: the Google Benchmark programs, as CSV for the summary
run_gbench() {  # program [filter] -> console table on stdout, CSV in $work/$name.csv
  local prog=$1 name
  name=$(basename "$prog")${2:+-$2}
  echo "== $name"
  "$prog" --benchmark_min_time="$min_time" --benchmark_counters_tabular=true \
    ${2:+--benchmark_filter="$2/"} \
    --benchmark_out="$work/$name.csv" --benchmark_out_format=csv 2>&1 |
    grep -v 'Library was built as DEBUG'
}

# Prints column col of the CSV row whose name starts with "row" (header-indexed).
csv_field() {  # file row col
  awk -F, -v row="$2" -v col="$3" '
    /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); idx[h] = i }; hdr = 1; next }
    hdr && index($1, "\"" row) == 1 { print $(idx[col]); exit }' "$1"
}

VELMORA_BENCH_CORPUS_DIR=$work/corpus VELMORA_BENCH_SAMPLES_DIR=$work/samples \
  run_gbench "$build/bench_lzss"
run_gbench "$build/bench_convert"
for g in bm_pack bm_dxt1 bm_quant bm_png bm_levels; do run_gbench "$build/bench_ti" $g; done

echo
echo "== Figure 1: LZSS decoding, output MB/s (baseline: byte-at-a-time ring window, same iterations; warm)"
echo "(literals: share of items that are literals; avg_ref: mean reference length in bytes)"
printf '%-22s %8s %7s %9s %9s %8s  %s\n' input literals avg_ref dec_lzss baseline ratio goal
for b in corpus samples texture noise zeros; do
  f=$work/bench_lzss.csv
  case $b in
    corpus) label="corpus (realistic)" ;;
    samples) label="samples (realistic)" ;;
    *) label="$b (synthetic)" ;;
  esac
  awk -v n="$label" -v r="$(csv_field "$f" "bm_$b" bytes_per_second)" \
      -v b="$(csv_field "$f" "bm_$b" base_MB/s)" -v s="$(csv_field "$f" "bm_$b" speedup)" \
      -v l="$(csv_field "$f" "bm_$b" literals)" -v a="$(csv_field "$f" "bm_$b" avg_ref)" 'BEGIN {
    ok = n ~ /realistic/ ? (s >= 4 ? "met (>= 4x)" : "NOT met (>= 4x)") : "(not part of the goal)"
    printf "%-22s %7.0f%% %7.2f %9.0f %9.0f %7.2fx  %s\n", n, l * 100, a, r / 1e6, b, s, ok }'
done

echo
echo "== Figure 2: converters on 1024x1024 with mipmaps, output GB/s (baseline: memcpy of the same bytes; warm)"
echo "(each row: blocks of 16 conversions back to back, each followed by 16 memcpys back to back; the median of"
echo " all \"runs\" conversions and of as many memcpys;"
echo " set: the kernel set velmora_tc takes on this machine, its figures and goal; then the ratio of every set that runs here)"
f=$work/bench_convert.csv
sets="scalar sse2 avx2 avx512bw avx512vbmi"
printf '%-14s %8s %-10s %6s %9s %9s %7s  %-17s' format out_MiB set runs convert memcpy ratio goal
for s in $sets; do printf ' %10s' "$s"; done
echo
for c in I4 I8 RGB565 RGB5A3_opaque RGB5A3_alpha RGBA8 CI4_RGB565 CI4_alpha CI8_RGB565 \
         CI8_alpha CMPR; do
  best=
  for s in $sets; do
    [ "$(csv_field "$f" "bm_convert/$c/$s/" best)" = 1 ] && best=$s
  done
  if [ -z "$best" ]; then
    echo "run-bench.sh: no row of $c marks the kernel set in use" >&2
    exit 1
  fi
  row="bm_convert/$c/$best/"
  awk -v n="$c" -v s="$best" -v m="$(csv_field "$f" "$row" out_MiB)" \
      -v k="$(csv_field "$f" "$row" runs)" -v a="$(csv_field "$f" "$row" GB/s)" \
      -v b="$(csv_field "$f" "$row" memcpy_GB/s)" -v r="$(csv_field "$f" "$row" vs_memcpy)" 'BEGIN {
    printf "%-14s %8.2f %-10s %6d %9.2f %9.2f %7.3f  %-17s", n, m, s, k, a, b, r,
           (r >= 0.5 ? "met (>= 0.5)" : "NOT met (>= 0.5)") }'
  for s in $sets; do
    awk -v r="$(csv_field "$f" "bm_convert/$c/$s/" vs_memcpy)" 'BEGIN {
      if (r == "") printf " %10s", "-"; else printf " %10.3f", r }'
  done
  echo
done

echo
echo "== Figure 6: velmora_ti's AKLZ packer (hash chains, lazy parsing) against the greedy encoder"
printf '%-9s %8s %11s %11s %8s %9s  %s\n' data in_MiB packed greedy ratio MB/s goal
i=0
for d in texture rows noise zeros; do
  f=$work/bench_ti-bm_pack.csv
  arg=$(echo "0 3 1 2" | cut -d' ' -f$((i + 1)))
  i=$((i + 1))
  rate=$(csv_field "$f" "bm_pack/$arg\"" bytes_per_second)
  awk -v n="$d" -v m="$(csv_field "$f" "bm_pack/$arg\"" in_MiB)" \
      -v p="$(csv_field "$f" "bm_pack/$arg\"" packed)" -v g="$(csv_field "$f" "bm_pack/$arg\"" greedy)" \
      -v r="$rate" 'BEGIN {
    ok = n == "texture" ? sprintf("size %s, speed %s", (p <= 0.95 * g ? "met" : "NOT met (>= 5% smaller)"),
                                  (r >= 30e6 ? "met" : "NOT met (>= 30 MB/s)")) : "(not part of the goal)"
    printf "%-9s %8.2f %11.0f %11.0f %8.4f %9.1f  %s\n", n, m, p, g, p / g, r / 1e6, ok }'
done

quality() {  # figure row: benchmark, baseline prefix, label
  local bm=$1 base=$2 f=$work/bench_ti-$1.csv k=0
  printf '%-9s %22s %22s %8s %8s  %s\n' image "RMSE R/G/B/A (ours)" "RMSE R/G/B/A ($base)" ratio MB/s goal
  for img in gradient stone shapes foliage photo; do
    row="$bm/$k\""
    k=$((k + 1))
    awk -v n="$img" -v r="$(csv_field "$f" "$row" rmse_r)" -v g="$(csv_field "$f" "$row" rmse_g)" \
        -v b="$(csv_field "$f" "$row" rmse_b)" -v a="$(csv_field "$f" "$row" rmse_a)" \
        -v R="$(csv_field "$f" "$row" "${base}_r")" -v G="$(csv_field "$f" "$row" "${base}_g")" \
        -v B="$(csv_field "$f" "$row" "${base}_b")" -v A="$(csv_field "$f" "$row" "${base}_a")" \
        -v q="$(csv_field "$f" "$row" "vs_$base")" -v s="$(csv_field "$f" "$row" bytes_per_second)" 'BEGIN {
      printf "%-9s %5.2f/%5.2f/%5.2f/%5.2f %5.2f/%5.2f/%5.2f/%5.2f %8.3f %8.1f  %s, %s\n", n, r, g, b, a,
             R, G, B, A, q, s / 1e6, (q <= 1.10 ? "error met" : "error NOT met (within 10%)"),
             (s >= 20e6 ? "speed met" : "speed NOT met (>= 20 MB/s)") }'
  done
}

echo
echo "== Figure 7: velmora_ti's DXT1 encoder against libsquish cluster fit (256x256 images; colour RMSE over visible pixels)"
quality bm_dxt1 squish
echo
echo "== Figure 8: velmora_ti's palette quantizer (256 entries) against libimagequant at default speed"
echo "(both palettes rounded to RGB565, RGB5A3 for the cut-out image; every pixel to its nearest entry)"
quality bm_quant liq

echo
echo "== Figure 15: velmora_ti's lower levels, the ten below a 1024x1024 picture, MB/s of level 0"
echo "(baseline: the 2x2 box on stored values with rounding between levels, the filter before; warm; for the record)"
printf '%-14s %9s %9s %8s\n' filter MB/s box_MB/s ratio
i=0
for n in stored colour colour_alpha; do
  f=$work/bench_ti-bm_levels.csv
  awk -v n="$n" -v r="$(csv_field "$f" "bm_levels/$i\"" bytes_per_second)" \
      -v b="$(csv_field "$f" "bm_levels/$i\"" box_MB/s)" 'BEGIN {
    printf "%-14s %9.1f %9.1f %8.3f\n", n, r / 1e6, b, r / 1e6 / b }'
  i=$((i + 1))
done

# ---- figures 3, 4, 5, 9 and 10: whole runs of programs, in both memory states

# Total bytes of the regular files in a directory.
dir_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
file_count() { find "$1" -type f | wc -l; }

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# Median of the arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The programs a row compares. Each writes into the empty directory
# $work/out; velmora_tc runs there with the arguments tool_args (relative to
# it), the baselines take the row's input files, inputs.
in_out() { cd "$work/out" && "$@" >"$work/log.txt"; cd "$work"; }
run_velmora_tc() { in_out env VELMORA_THREADS=1 "$tool" "${tool_args[@]}"; }
run_all_cores() { in_out env -u VELMORA_THREADS "$tool" "${tool_args[@]}"; }
run_fullbuf() { in_out env VELMORA_THREADS=1 "$build/velmora_tc_fullbuf" "${tool_args[@]}"; }
run_floor() { "$build/io_floor" "$work/manifest.txt" "$work/out" "${inputs[@]}"; }
run_cat_cp() { cat "${inputs[@]}" >/dev/null && cp -r "$work/ref/." "$work/out"; }
# Figure 10: the one-name archive with /f, and the distinct names without.
run_force_one_name() { in_out env VELMORA_THREADS=1 "$tool" /f ../names/one_name.mld; }
run_distinct_names() { in_out env VELMORA_THREADS=1 "$tool" ../names/distinct.mld; }
# The processors velmora_tc runs on by default: its affinity (nproc reads the same).
cores=$(nproc)

# Stops the benchmark when velmora_tc's log shows a failed file.
check_log() {
  if grep -aq '^Failure' "$work/log.txt"; then
    echo "run-bench.sh: velmora_tc reported a failure:" >&2
    grep -a -B3 '^Failure' "$work/log.txt" | head -20 >&2
    exit 1
  fi
}

# The untimed first runs of velmora_tc on the row, on one thread and on
# every core: the second's output becomes $work/ref, which cat + cp copies
# and whose file sizes and names are the floor's manifest; the two must
# print and write the same bytes. Sets rss_kib and rss_all_kib (peak RSS of
# each), out_bytes and out_files.
reference_run() {
  rm -rf "$work/ref" "$work/out" "$work/ref1"
  mkdir "$work/out"
  in_out /usr/bin/time -v -o "$work/time.txt" env VELMORA_THREADS=1 "$tool" "${tool_args[@]}"
  check_log
  rss_kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
  mv "$work/out" "$work/ref1"
  mv "$work/log.txt" "$work/log1.txt"
  mkdir "$work/out"
  in_out /usr/bin/time -v -o "$work/time.txt" env -u VELMORA_THREADS "$tool" "${tool_args[@]}"
  check_log
  rss_all_kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
  if ! cmp -s "$work/log1.txt" "$work/log.txt" || ! diff -r -q "$work/ref1" "$work/out" >/dev/null; then
    echo "run-bench.sh: velmora_tc on $cores cores printed or wrote other bytes than on one thread" >&2
    exit 1
  fi
  rm -rf "$work/ref1"
  mv "$work/out" "$work/ref"
  (cd "$work/ref" && find . -type f -printf '%s %P\n') >"$work/manifest.txt"
  out_bytes=$(dir_bytes "$work/ref")
  out_files=$(file_count "$work/ref")
}

# Puts this machine's memory into state $1 just before a timed run.
# Warm: warm_mib MiB written (set by row_on).
warm_mib=800
set_memory_state() {
  if [ "$1" = warm ]; then "$build/touch_memory" "$warm_mib"; else sleep 3; fi
}

# One run of program $2 in memory state $1 into a fresh $work/out, after the
# previous run's writes reached the disk; sets run_s. Every program must
# leave out_files files.
timed_run() {
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  set_memory_state "$1"
  local t0=$EPOCHREALTIME
  "$2"
  local t1=$EPOCHREALTIME
  run_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
  case $2 in run_floor | run_cat_cp) ;; *) check_log ;; esac
  if [ "$(file_count "$work/out")" != "$out_files" ]; then
    echo "run-bench.sh: $2 left $(file_count "$work/out") files, not $out_files" >&2
    exit 1
  fi
}

# Times each program named in the arguments $runs times in each memory
# state, interleaved: run by run, warm then cold, every program in turn.
# times[PROGRAM.STATE] holds the times; med PROGRAM STATE gives the median.
declare -A times
measure() {
  local i state p
  times=()
  for ((i = 0; i < runs; i++)); do
    for state in warm cold; do
      for p in "$@"; do
        timed_run "$state" "$p"
        times[$p.$state]+="$run_s "
      done
    done
  done
}
med() { median ${times[$1.$2]}; }

# Every single time of the last measure, one line per program and state.
all_times() {
  local p state
  for state in warm cold; do
    for p in "$@"; do echo "  $state ${p#run_}: ${times[$p.$state]}"; done
  done
}

# Largest texture output of the reference run: largest DDS file less its
# 128-byte header.
largest_texture() {
  find "$work/ref" -type f -name '*.dds' -printf '%s\n' | sort -n | tail -1 |
    awk '{ print $1 - 128 }'
}

# Memory bound for corpus $1: the file whose size plus decompressed size is
# largest (a plain file has no decompressed copy), 2 x the largest texture
# output, 32 MiB, and the 64 MiB of blocks given back that the host keeps.
memory_bound() {
  local f size extra best=0
  for f in "$1"/*; do
    size=$(stat -c %s "$f")
    extra=0
    if [ "$(od -An -tx1 -N4 "$f" | tr -d ' \n')" = 414b4c5a ]; then
      extra=$(od -An -tu1 -j12 -N4 "$f" | awk '{ print ($1 * 16777216) + ($2 * 65536) + ($3 * 256) + $4 }')
    fi
    [ $((size + extra)) -gt "$best" ] && best=$((size + extra))
  done
  echo $((best + 2 * $(largest_texture) + 96 * 1048576))
}

# The bound on every core: the one-thread bound $1, each further thread's
# converter block (the largest texture output) and 8 MiB a thread of files
# held ahead (load/pipeline.h, lookahead_bytes).
all_cores_bound() {
  echo $(($1 + (cores - 1) * $(largest_texture) + cores * 8 * 1048576))
}

# Sets up a row on the files of directory $1: velmora_tc on all of them.
# Warm runs get twice the row's memory bound, at least 800 MiB.
row_on() {
  inputs=("$1"/*)
  tool_args=("../$(basename "$1")/*.ml?")
  reference_run
  warm_mib=$(( $(memory_bound "$1") / 524288 + 1 ))
  [ "$warm_mib" -lt 800 ] && warm_mib=800
  return 0
}

echo
echo "== Figure 3: whole run on $mlds AKLZ-compressed MLD files of about 1 MiB and one $mll_mib MiB MLL"
row_on "$work/corpus"
echo "inputs $(mib "$(dir_bytes "$work/corpus")") MiB in ${#inputs[@]} files; outputs $(mib "$out_bytes") MiB in $out_files DDS files"
echo "(floor: io_floor, the run's reads, creates and writes only; median of $runs runs in each state)"
measure run_velmora_tc run_floor run_cat_cp
printf '%-5s %11s %8s %9s %9s %10s  %s\n' state velmora_tc_s floor_s cat+cp_s vs_floor vs_cat+cp goal
for state in warm cold; do
  awk -v st="$state" -v t="$(med run_velmora_tc "$state")" -v f="$(med run_floor "$state")" \
      -v c="$(med run_cat_cp "$state")" 'BEGIN {
    ok = st == "warm" ? (t <= 1.6 * f ? "met (<= 1.6x the floor)" : "NOT met (<= 1.6x the floor)") : "(reported)"
    printf "%-5s %11.3f %8.3f %9.3f %8.2fx %9.2fx  %s\n", st, t, f, c, t / f, t / c, ok }'
done
all_times run_velmora_tc run_floor run_cat_cp

echo
echo "== Figure 4: peak resident memory of that run (/usr/bin/time -v)"
echo "(every core: the one-thread bound + each further thread's converter block, up to the largest"
echo " texture output, + the files held ahead of the walk or for textures still being written, 8 MiB a thread)"
bound=$(memory_bound "$work/corpus")
bound_all=$(all_cores_bound "$bound")
awk -v r="$rss_kib" -v b="$bound" -v ra="$rss_all_kib" -v ba="$bound_all" -v n="$cores" 'BEGIN {
  printf "one thread: peak RSS %.1f MiB, bound %.1f MiB, ratio %.2f  %s\n", r / 1024, b / 1048576,
         r * 1024 / b, (r * 1024 <= b ? "met (<= bound)" : "NOT met (<= bound)")
  printf "%d cores:   peak RSS %.1f MiB, bound %.1f MiB, ratio %.2f  %s\n", n, ra / 1024, ba / 1048576,
         ra * 1024 / ba, (ra * 1024 <= ba ? "met (<= bound)" : "NOT met (<= bound)") }'
mv "$work/corpus" "$work/corpus12"

declare -A ms_per_mib
echo
echo "== Figure 5: whole run on one MLL archive of each size (median of $runs runs in each state)"
echo "(ms_per_MiB: velmora_tc's time per input MiB, level across the sizes when the cost is linear;"
echo " rss: peak resident memory against the bound of figure 4)"
printf '%9s %5s %11s %8s %9s %10s %10s %9s %8s %9s  %s\n' input_MiB state velmora_tc_s floor_s \
  cat+cp_s ms_per_MiB vs_cat+cp vs_floor rss_MiB bound_MiB goal
for s in $sizes; do
  mkdir -p "$work/c$s"
  "$samples" --bench "$work/c$s" 0 "$s" >/dev/null
  row_on "$work/c$s"
  in_bytes=$(dir_bytes "$work/c$s")
  bound=$(memory_bound "$work/c$s")
  measure run_velmora_tc run_floor run_cat_cp
  ms_per_mib[$s]=$(awk -v t="$(med run_velmora_tc warm)" -v i="$in_bytes" 'BEGIN { printf "%.3f", t * 1000 / (i / 1048576) }')
  for state in warm cold; do
    awk -v s="$s" -v st="$state" -v i="$in_bytes" -v t="$(med run_velmora_tc "$state")" \
        -v f="$(med run_floor "$state")" -v c="$(med run_cat_cp "$state")" -v r="$rss_kib" \
        -v b="$bound" 'BEGIN {
      # The time goal is for 16 MiB, warm; the RSS (the same in both states) is shown once.
      ok = s == 16 && st == "warm" ? (t <= 1.3 * c ? "met (<= 1.3x cat + cp), " : "NOT met (<= 1.3x cat + cp), ") : ""
      if (st == "warm") ok = ok (r * 1024 <= b ? "RSS met (<= bound)" : "RSS NOT met (<= bound)")
      printf "%9.1f %5s %11.3f %8.3f %9.3f %10.2f %9.2fx %8.2fx %8.1f %9.1f  %s\n", i / 1048576, st,
             t, f, c, t * 1000 / (i / 1048576), t / c, t / f, r / 1024, b / 1048576, ok }'
  done
  all_times run_velmora_tc run_floor run_cat_cp | sed "s/^  /  $s MiB: /"
  echo "  $s MiB: warm runs after touch_memory $warm_mib"
  rm -rf "$work/c$s" "$work/ref" "$work/out"
done

echo
echo "== Figure 9: whole run on $small small AKLZ-compressed MLD files (one texture each)"
mkdir -p "$work/small"
"$samples" --bench-small "$work/small" "$small" >/dev/null
row_on "$work/small"
lines=$(wc -l <"$work/log.txt")
echo "inputs $(mib "$(dir_bytes "$work/small")") MiB; outputs $(mib "$out_bytes") MiB in $out_files DDS files; $lines console lines into a file"
echo "(line buffering: velmora_tc makes one write per line; velmora_tc_fullbuf is the same program with"
echo " its output fully buffered; the cost is their difference; median of $runs runs in each state)"
measure run_velmora_tc run_fullbuf run_floor run_cat_cp
printf '%-5s %11s %10s %8s %9s %9s %10s %17s\n' state velmora_tc_s fullbuf_s floor_s cat+cp_s \
  vs_floor vs_cat+cp line_buffer_cost
for state in warm cold; do
  awk -v st="$state" -v t="$(med run_velmora_tc "$state")" -v u="$(med run_fullbuf "$state")" \
      -v f="$(med run_floor "$state")" -v c="$(med run_cat_cp "$state")" 'BEGIN {
    printf "%-5s %11.3f %10.3f %8.3f %9.3f %8.2fx %9.2fx %8.1f ms %5.1f%%\n", st, t, u, f, c,
           t / f, t / c, (t - u) * 1000, (t - u) * 100 / u }'
done
all_times run_velmora_tc run_fullbuf run_floor run_cat_cp
# The cost is a few ms against the spread of single runs, so it is also taken
# pair by pair: both programs back to back (each first in turn), warm.
pairs=$((3 * runs)) diffs=()
declare -A pair
for ((i = 0; i < pairs; i++)); do
  order="run_velmora_tc run_fullbuf"
  ((i % 2)) && order="run_fullbuf run_velmora_tc"
  for p in $order; do
    timed_run warm "$p"
    pair[$p]=$run_s
  done
  diffs+=("$(awk -v a="${pair[run_velmora_tc]}" -v b="${pair[run_fullbuf]}" 'BEGIN { printf "%.1f", (a - b) * 1000 }')")
done
awk -v d="$(median "${diffs[@]}")" -v u="$(med run_fullbuf warm)" -v n="$pairs" 'BEGIN {
  printf "line buffering, paired (warm, %d pairs): median difference %.1f ms, %.1f%% of velmora_tc_fullbuf'"'"'s warm median\n",
         n, d, d / 10 / u }'
echo "  differences (ms): ${diffs[*]}"
rm -rf "$work/ref" "$work/out"

echo
echo "== Figure 10: /f with $names same-named textures in one MLD (baseline: $names distinct names, no /f)"
mkdir -p "$work/names"
"$samples" --bench-names "$work/names" "$names" >/dev/null
out_files=$names
warm_mib=800
measure run_force_one_name run_distinct_names
printf '%-5s %14s %13s %8s  %s\n' state one_name_/f_s distinct_s ratio goal
for state in warm cold; do
  awk -v st="$state" -v a="$(med run_force_one_name "$state")" \
      -v b="$(med run_distinct_names "$state")" -v n="$names" 'BEGIN {
    ok = n == 16000 ? (a < 2 ? "met (< 2 s)" : "NOT met (< 2 s)") : "(the goal is for 16,000)"
    printf "%-5s %14.3f %13.3f %7.2fx  %s\n", st, a, b, a / b, ok }'
done
all_times run_force_one_name run_distinct_names
rm -rf "$work/names" "$work/out"

echo
echo "== Figure 12: whole runs on 1 thread and on every core ($cores), each against the floor (one thread)"
echo "(median of $runs runs in each state; speedup: one thread's time / every core's)"
mkdir -p "$work/mlds"
"$samples" --bench "$work/mlds" $((mlds * 6)) 0 >/dev/null
printf '%-22s %5s %6s %10s %10s %8s %8s %9s %8s  %s\n' corpus state cores one_s all_s floor_s speedup all/floor rss_MiB goal
for corpus in mlds corpus12 small; do
  row_on "$work/$corpus"
  measure run_velmora_tc run_all_cores run_floor
  for state in warm cold; do
    awk -v c="$corpus" -v st="$state" -v n="$cores" -v a="$(med run_velmora_tc "$state")" \
        -v b="$(med run_all_cores "$state")" -v f="$(med run_floor "$state")" -v r="$rss_all_kib" \
        -v files="$(file_count "$work/$corpus")" -v q="$quick" 'BEGIN {
      sp = a / b; ok = ""
      if (st == "warm" && q == 1) ok = "(the goals are for the full run)"
      else if (st == "warm") {
        if (c == "mlds") ok = n < 8 ? "(the goal is for 8 or more cores)" : \
          sprintf("speedup %s, floor %s", (sp >= 4 ? "met (>= 4x)" : "NOT met (>= 4x)"),
                  (b <= 0.6 * f ? "met (<= 0.6x)" : "NOT met (<= 0.6x)"))
        if (c == "corpus12") ok = sp >= 2.5 ? "met (>= 2.5x)" : "NOT met (>= 2.5x)"
        if (c == "small") ok = b <= a ? "met (no slower)" : "NOT met (no slower)"
      }
      name = c == "mlds" ? files " AKLZ MLD files" : c == "corpus12" ? "figure 3 corpus" : files " small files"
      printf "%-22s %5s %6d %10.3f %10.3f %8.3f %7.2fx %8.2fx %8.1f  %s\n", name, st, n, a, b, f, sp, b / f,
             r / 1024, ok }'
  done
  all_times run_velmora_tc run_all_cores run_floor | sed "s/^  /  $corpus: /"
  rm -rf "$work/$corpus" "$work/ref" "$work/out"
done
awk -v a="${ms_per_mib[1024]:-0}" -v b="${ms_per_mib[256]:-0}" 'BEGIN {
  if (a == 0 || b == 0) { print "1 GiB against 256 MiB: (the quick check has neither)"; exit }
  printf "1 GiB archive %.3f ms/MiB, 256 MiB %.3f ms/MiB (one thread, warm): %.2fx  %s\n", a, b, a / b,
         (a <= 1.3 * b ? "met (within 1.3x)" : "NOT met (within 1.3x)") }'

echo
echo "== Figure 11: velmora_ti's peak resident memory (/usr/bin/time -v) against its bound"
echo "(bound: game file + 2 x its decompressed block + 64 MiB; replace with one edited DDS file"
echo " re-encodes that texture and writes the whole copy, re-packed for the AKLZ file)"
mkdir -p "$work/ti"
"$samples" --bench "$work/ti" 0 "$ti_plain_mib" >/dev/null
"$samples" --bench-aklz "$work/ti" "$ti_aklz_mib" >/dev/null
# The edited file: the first DDS file velmora_tc writes, one byte of its
# pixels changed (with no edit, replace would write the game file's own bytes).
for game in big.mll big_aklz.mll; do
  mkdir "$work/ti/all" "$work/ti/dds-$game"
  (cd "$work/ti/all" && "$build/velmora_tc" "../$game" >/dev/null) || true
  # sed reads the whole listing: head would end the pipe early, and ls,
  # killed by SIGPIPE on a listing larger than the pipe holds, would stop
  # the script (pipefail).
  one=$(ls "$work/ti/all" | sed -n 1p)
  mv "$work/ti/all/$one" "$work/ti/dds-$game/"
  printf '\377' | dd of="$work/ti/dds-$game/$one" bs=1 seek=200 conv=notrunc status=none
  rm -rf "$work/ti/all"
done
printf '%-13s %-7s %9s %10s %8s %8s %10s %6s  %s\n' game command file_MiB block_MiB time_s rss_MiB \
  bound_MiB ratio goal
for game in big.mll big_aklz.mll; do
  f=$work/ti/$game
  size=$(stat -c %s "$f")
  block=$size
  if [ "$(od -An -tx1 -N4 "$f" | tr -d ' \n')" = 414b4c5a ]; then
    block=$(od -An -tu1 -j12 -N4 "$f" | awk '{ print ($1 * 16777216) + ($2 * 65536) + ($3 * 256) + $4 }')
  fi
  bound=$((size + 2 * block + 64 * 1048576))
  for cmd in list replace; do
    rm -f "$work/ti/out.mll"
    args=(list "$game")
    [ "$cmd" = replace ] && args=(replace "$game" "dds-$game" out.mll)
    t0=$EPOCHREALTIME
    (cd "$work/ti" && /usr/bin/time -v -o "$work/time.txt" "$build/velmora_ti" "${args[@]}" >"$work/log.txt")
    t1=$EPOCHREALTIME
    rss_kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
    awk -v g="$game" -v c="$cmd" -v s="$size" -v k="$block" -v t="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
        -v r="$rss_kib" -v b="$bound" 'BEGIN {
      printf "%-13s %-7s %9.1f %10.1f %8.2f %8.1f %10.1f %6.2f  %s\n", g, c, s / 1048576, k / 1048576, t,
             r / 1024, b / 1048576, r * 1024 / b, (r * 1024 <= b ? "met (<= bound)" : "NOT met (<= bound)") }'
  done
done
rm -rf "$work/ti"

echo
echo "== Figure 14: PNG in and out, MB/s of 4-byte level-0 pixels (warm; no goal)"
echo "(read: read_png of the file extract --png writes, against read_dds of the same pixels as A8R8G8B8;"
echo " write: the PNG encoding extract --png adds to the DDS file velmora_tc writes)"
printf '%-9s %9s %9s %9s %8s %8s\n' image png_read dds_read png_write png_KiB dds_KiB
k=0
for img in gradient stone shapes foliage photo; do
  f=$work/bench_ti-bm_png.csv
  row="bm_png/$k\""
  k=$((k + 1))
  awk -v n="$img" -v r="$(csv_field "$f" "$row" bytes_per_second)" -v d="$(csv_field "$f" "$row" dds_MB/s)" \
      -v w="$(csv_field "$f" "$row" write_MB/s)" -v p="$(csv_field "$f" "$row" png_KiB)" \
      -v q="$(csv_field "$f" "$row" dds_KiB)" 'BEGIN {
    printf "%-9s %9.1f %9.1f %9.1f %8.1f %8.1f\n", n, r / 1e6, d, w, p, q }'
done
# Whole runs: extract of figure 3's MLD files (made again) into DDS files
# and into PNG files, on one thread and on every processor.
mkdir -p "$work/png"
"$samples" --bench "$work/png" "$mlds" 0 >/dev/null
in_bytes=$(dir_bytes "$work/png")
extract_run() {  # options... -> sets run_s
  rm -rf "$work/png/out"
  sync
  set_memory_state warm
  local t0=$EPOCHREALTIME
  (cd "$work/png" && "$build/velmora_ti" extract -q "$@" -o out m*.mld >/dev/null)
  local t1=$EPOCHREALTIME
  run_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
}
extract_run -j 1 --png
# Level-0 pixel bytes of every texture written, from the manifest.
pixel_bytes=$(awk '/"image": "/ { match($0, /"width": [0-9]+/); w = substr($0, RSTART + 9, RLENGTH - 9)
                                  match($0, /"height": [0-9]+/); h = substr($0, RSTART + 10, RLENGTH - 10)
                                  s += w * h * 4 } END { print s }' "$work/png/out/velmora-manifest.json")
png_bytes=$(dir_bytes "$work/png/out")
extract_run -j 1
echo "inputs $(mib "$in_bytes") MiB in $mlds files; $(mib "$pixel_bytes") MiB of level-0 pixels;"
echo "written: $(mib "$(dir_bytes "$work/png/out")") MiB as DDS files, $(mib "$png_bytes") MiB as PNG files (manifests included)"
printf '%-22s %9s %11s\n' run time_s pixel_MB/s
for opts in "-j 1" "-j 1 --png" "" "--png"; do
  ts=()
  for ((i = 0; i < runs; i++)); do
    # shellcheck disable=SC2086
    extract_run $opts
    ts+=("$run_s")
  done
  t=$(median "${ts[@]}")
  awk -v n="extract${opts:+ $opts}" -v t="$t" -v p="$pixel_bytes" 'BEGIN {
    printf "%-22s %9.3f %11.1f\n", n, t, p / t / 1e6 }'
  echo "  times: ${ts[*]}"
done
rm -rf "$work/png"

"$here/tree-bench.sh" "$build" "$work" "$quick"
