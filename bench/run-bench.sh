#!/usr/bin/env bash
# Prints the eight performance figures, each with its baseline and the ratio:
#   1. LZSS decoding against a byte-at-a-time ring-window decoder (goal >= 2x)
#   2. each converter against memcpy of its output bytes (goal >= 0.25)
#   3. a whole run of velmora_tc on a corpus against reading the inputs and
#      copying outputs of the same sizes with cp (goal <= 2x)
#   4. the run's peak resident memory against the bound: largest source file
#      + its decompressed size + 2 x largest texture output + 32 MiB
#   5. whole-run time for single archives of 16 MiB, 256 MiB and 1 GiB
#   and /f with 16,000 same-named textures against as many distinct names (goal < 2 s)
#   6. velmora_ti's AKLZ packer against the greedy test encoder: size (goal
#      >= 5% smaller on texture data) and input MB/s (goal >= 30)
#   7. velmora_ti's DXT1 encoder against libsquish's cluster fit: RMSE per
#      channel (goal within 10%) and pixel MB/s (goal >= 20)
#   8. velmora_ti's palette quantizer against libimagequant at default speed:
#      RMSE per channel (goal within 10%) and pixel MB/s (goal >= 20)
#
# usage: bench/run-bench.sh BUILD_DIR   (a Release build with VELMORA_BENCH=ON)
# VELMORA_BENCH_QUICK=1 scales everything down for a quick check.
# VELMORA_BENCH_WORK=DIR puts the corpora there (default BUILD_DIR/bench-work);
# the figures 3 to 5 need about 5 GB of free disk; it is emptied at the end.
set -euo pipefail

build=${1:?usage: run-bench.sh BUILD_DIR}
build=$(cd "$build" && pwd)
work=${VELMORA_BENCH_WORK:-$build/bench-work}
quick=${VELMORA_BENCH_QUICK:-0}
tool=$build/velmora_tc
samples=$build/velmora_samples

if [ "$quick" = 1 ]; then
  mlds=5 mll_mib=32 sizes="16 64 128" runs=1 min_time=0.05
else
  mlds=50 mll_mib=256 sizes="16 256 1024" runs=5 min_time=0.5
fi

"$(dirname "$0")/../tools/ensure-deps.sh" bench

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# ---- figures 1 and 2: the Google Benchmark programs, as CSV for the summary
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

run_gbench "$build/bench_lzss"
run_gbench "$build/bench_convert"
for g in bm_pack bm_dxt1 bm_quant; do run_gbench "$build/bench_ti" $g; done

echo
echo "== Figure 1: LZSS decoding, output MB/s (baseline: byte-at-a-time ring window)"
printf '%-10s %12s %12s %9s  %s\n' input dec_lzss baseline ratio goal
for b in texture noise zeros; do
  f=$work/bench_lzss.csv
  rate=$(csv_field "$f" "bm_$b" bytes_per_second)
  base=$(csv_field "$f" "bm_$b" base_MB/s)
  sp=$(csv_field "$f" "bm_$b" speedup)
  ok=$(awk -v s="$sp" 'BEGIN { print (s >= 2 ? "met (>= 2x)" : "NOT met (>= 2x)") }')
  [ "$b" = texture ] || ok="(not part of the goal)"
  awk -v n="$b" -v r="$rate" -v b="$base" -v s="$sp" -v ok="$ok" \
    'BEGIN { printf "%-10s %12.0f %12.0f %8.2fx  %s\n", n, r / 1e6, b, s, ok }'
done

echo
echo "== Figure 2: converters on 1024x1024 with mipmaps, output GB/s (baseline: memcpy of the same bytes)"
printf '%-16s %9s %10s %10s %9s  %s\n' format out_MiB convert memcpy ratio goal
for c in I4 I8 RGB565 RGB5A3_opaque RGB5A3_alpha RGBA8 CI4_RGB565 CI4_alpha CI8_RGB565 \
         CI8_alpha CMPR; do
  f=$work/bench_convert.csv
  rate=$(csv_field "$f" "bm_convert/$c/" bytes_per_second)
  mem=$(csv_field "$f" "bm_convert/$c/" memcpy_GB/s)
  r=$(csv_field "$f" "bm_convert/$c/" vs_memcpy)
  mib=$(csv_field "$f" "bm_convert/$c/" out_MiB)
  awk -v n="$c" -v m="$mib" -v a="$rate" -v b="$mem" -v r="$r" 'BEGIN {
    printf "%-16s %9.2f %10.2f %10.2f %9.3f  %s\n", n, m, a / 1e9, b, r,
           (r >= 0.25 ? "met (>= 0.25)" : "NOT met (>= 0.25)") }'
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

# ---- figures 3 to 5: whole runs
now_ns() { date +%s%N; }

# Total bytes of the regular files in a directory.
dir_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# One tool run on corpus dir $1 into a fresh $work/out; sets run_s (seconds),
# run_rss_kib and out_bytes, and leaves the output for the cp baseline.
tool_run() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  sync
  local t0 t1
  t0=$(now_ns)
  (cd "$work/out" && /usr/bin/time -v -o "$work/time.txt" "$tool" "../$(basename "$1")/*.ml?" \
    >"$work/log.txt")
  t1=$(now_ns)
  run_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  run_rss_kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' \
    "$work/time.txt")
  out_bytes=$(dir_bytes "$work/out")
  if grep -aq '^Failure' "$work/log.txt"; then
    echo "run-bench.sh: velmora_tc reported a failure on $1:" >&2
    grep -a -B3 '^Failure' "$work/log.txt" | head -20 >&2
    exit 1
  fi
}

# The baseline for the same corpus: every input read once, then the tool's
# output files copied by one cp (as many files, the same sizes); sets cp_s.
cp_run() {
  rm -rf "$work/copy"
  sync
  local t0 t1
  t0=$(now_ns)
  cat "$1"/* >/dev/null
  cp -r "$work/out" "$work/copy"
  t1=$(now_ns)
  cp_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  rm -rf "$work/copy"
}

# Median of the arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs tool and baseline $runs times each, alternating, on corpus $1; sets
# tool_s, base_s (medians), rss_kib (largest) and out_bytes.
measure() {
  local ts=() bs=() i
  rss_kib=0
  for ((i = 0; i < runs; i++)); do
    tool_run "$1"
    ts+=("$run_s")
    [ "$run_rss_kib" -gt "$rss_kib" ] && rss_kib=$run_rss_kib
    cp_run "$1"
    bs+=("$cp_s")
  done
  tool_s=$(median "${ts[@]}")
  base_s=$(median "${bs[@]}")
  tool_all="${ts[*]}"
  base_all="${bs[*]}"
}

# Largest texture output in the last run's output: largest DDS file less its
# 128-byte header.
largest_texture() {
  find "$work/out" -type f -name '*.dds' -printf '%s\n' | sort -n | tail -1 |
    awk '{ print $1 - 128 }'
}

# Memory bound for corpus $1: the file whose size plus decompressed size is
# largest (a plain file has no decompressed copy), 2 x the largest texture
# output, 32 MiB.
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
  echo $((best + 2 * $(largest_texture) + 32 * 1048576))
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

echo
echo "== Figure 3: whole run on $mlds AKLZ-compressed MLD files of about 1 MiB and one $mll_mib MiB MLL"
mkdir -p "$work/corpus"
"$samples" --bench "$work/corpus" "$mlds" "$mll_mib" >/dev/null
in_bytes=$(dir_bytes "$work/corpus")
measure "$work/corpus"
textures=$(find "$work/out" -name '*.dds' | wc -l)
echo "inputs $(mib "$in_bytes") MiB in $(ls "$work/corpus" | wc -l) files; outputs $(mib "$out_bytes") MiB in $textures DDS files; median of $runs runs"
awk -v t="$tool_s" -v b="$base_s" 'BEGIN {
  printf "velmora_tc %.3f s, baseline (cat inputs + cp outputs) %.3f s, ratio %.2fx  %s\n",
         t, b, t / b, (t <= 2 * b ? "met (<= 2x)" : "NOT met (<= 2x)") }'
echo "all runs: velmora_tc $tool_all; baseline $base_all"

echo
echo "== Figure 4: peak resident memory of that run (/usr/bin/time -v)"
bound=$(memory_bound "$work/corpus")
awk -v r="$rss_kib" -v b="$bound" 'BEGIN {
  printf "peak RSS %.1f MiB, bound %.1f MiB, ratio %.2f  %s\n", r / 1024, b / 1048576,
         r * 1024 / b, (r * 1024 <= b ? "met (<= bound)" : "NOT met (<= bound)") }'
rm -rf "$work/corpus" "$work/out"

echo
echo "== Figure 5: whole run on one MLL archive of each size (median of $runs runs)"
echo "(ms_per_MiB: tool time per input MiB; linear cost keeps it level across the sizes)"
printf '%10s %10s %10s %10s %11s %9s %10s\n' input_MiB output_MiB tool_s cp_s ms_per_MiB ratio rss_MiB
for s in $sizes; do
  mkdir -p "$work/c$s"
  "$samples" --bench "$work/c$s" 0 "$s" >/dev/null
  in_bytes=$(dir_bytes "$work/c$s")
  measure "$work/c$s"
  awk -v i="$in_bytes" -v o="$out_bytes" -v t="$tool_s" -v b="$base_s" -v r="$rss_kib" 'BEGIN {
    printf "%10.1f %10.1f %10.3f %10.3f %11.2f %8.2fx %10.1f\n", i / 1048576, o / 1048576, t, b,
           t * 1000 / (i / 1048576), t / b, r / 1024 }'
  rm -rf "$work/c$s" "$work/out"
done

# ---- /f numbering: its own program, so it merges with the rows above as one block
echo
echo "== /f with 16,000 same-named textures (baseline: 16,000 distinct names, no /f), seconds per run"
run_gbench "$build/bench_names" >/dev/null
f=$work/bench_names.csv
force_s=$(csv_field "$f" bm_force_one_name real_time)
distinct_s=$(csv_field "$f" bm_distinct_names real_time)
awk -v a="$force_s" -v b="$distinct_s" 'BEGIN {
  printf "/f one name %.3f s, distinct names %.3f s, ratio %.2fx  %s\n", a, b, a / b,
         (a < 2 ? "met (< 2 s)" : "NOT met (< 2 s)") }'
