#!/usr/bin/env bash
# Builds the reader's fuzzing target (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs it.
#
#   scripts/fuzz.sh [--time SECONDS] [--runs N] [--jobs N] [--target reader|master-fits]
#                   [-- LIBFUZZER-OPTION...]
#
# --target: the capture reader (default), or the reader of FITS calibration masters.
# --time: seconds per job (default 60); --runs: executions per job instead; --jobs: parallel jobs
# (default 1). Seeds: the valid and damaged test captures, a file from each of our writers, small
# videos written by ffmpeg and tests/data/fuzz-regressions. The corpus grows in build-fuzz/corpus
# from run to run. Crashes, hangs, leaks and sanitizer reports end the job and leave the input in
# build-fuzz/findings; once fixed, copy it to tests/data/fuzz-regressions, which the tests read.
# Exit status: 0 when nothing was found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
runs=""
jobs=1
target=reader
while (($#)); do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: scripts/fuzz.sh [--time SECONDS] [--runs N] [--jobs N] [--target reader|master-fits] [-- LIBFUZZER-OPTION...]" >&2
       exit 2 ;;
  esac
done

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLISK_FUZZ=ON -DVORLISK_BUILD_GUI=OFF -DVORLISK_BUILD_TESTS=OFF -DVORLISK_BUILD_BENCH=OFF \
  >/dev/null
case "$target" in
  reader) fuzzer=vorlisk_fuzz_reader; corpus=corpus
    options=(-dict=../../fuzz/avi.dict -max_len=65536) ;;
  master-fits) fuzzer=vorlisk_fuzz_master_fits; corpus=corpus-master-fits; options=(-max_len=32768) ;;
  *) echo "scripts/fuzz.sh: --target is reader or master-fits" >&2; exit 2 ;;
esac
cmake --build "$build" --parallel "$jobs" --target "$fuzzer" vorlisk_fuzz_seeds

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/$corpus" "$build/findings" "$build/logs"
"$build/fuzz/vorlisk_fuzz_seeds" "$seeds"
if command -v ffmpeg >/dev/null; then
  # Small captures as another writer makes them: grey and colour, odd widths, one with a centre.
  for video in gray:32x24 gray:7x5 pal8:9x5 bgr24:33x17 bgr24:6x3 gray:100x90 rgb555le:8x4; do
    ffmpeg -v error -f lavfi -i "testsrc2=size=${video#*:}:rate=5" -frames:v 2 -c:v rawvideo \
      -pix_fmt "${video%%:*}" -y "$seeds/ffmpeg-${video/:/-}.avi"
  done
fi
regressions=tests/data/fuzz-regressions
[ "$target" = reader ] || regressions="$regressions-$target"
if [ -d "$regressions" ]; then
  cp "$regressions"/* "$seeds/" 2>/dev/null || true
fi

limit=(-max_total_time="$seconds")
[ -n "$runs" ] && limit=(-runs="$runs")
findings="$(realpath "$build/findings")"
# A smaller quarantine still catches the use of a block freed a little earlier; the default one
# makes every run fault in fresh pages for its frame buffers, which halves the speed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
(
  cd "$build/logs"
  rm -f fuzz-*.log
  ../fuzz/"$fuzzer" -jobs="$jobs" -workers="$jobs" "${limit[@]}" \
    "${options[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "../$corpus" ../seeds >/dev/null 2>&1 || true
)

executions=$(cat "$build"/logs/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
  awk '{s += $1} END {print s + 0}')
rate=$(cat "$build"/logs/fuzz-*.log | sed -n 's/^stat::average_exec_per_sec: *//p' |
  awk '{s += $1} END {print s + 0}')
echo "executions: $executions ($rate a second over $jobs jobs)"
echo "corpus: $(ls "$build/$corpus" | wc -l) inputs, seeds: $(ls "$seeds" | wc -l)"
found=$(ls "$build/findings" | wc -l)
if ((found)); then
  echo "findings in $build/findings:" >&2
  ls "$build/findings" >&2
  grep -h -A3 "ERROR\|SUMMARY\|deadly" "$build"/logs/fuzz-*.log >&2 || true
  exit 1
fi
