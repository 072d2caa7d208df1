#!/usr/bin/env bash
# Builds a fuzzing target (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs it.
#
#   scripts/fuzz.sh [--target reader|decoded] [--time SECONDS] [--runs N] [--jobs N]
#                   [-- LIBFUZZER-OPTION...]
#
# --target: the capture reader as the program opens files (default), or the decoded-video source
# over FFmpeg's libraries alone; --time: seconds per job (default 60); --runs: executions per job
# instead; --jobs: parallel jobs (default 1). Seeds for the reader: the valid and damaged test
# captures, a file from each of our writers, small videos written by ffmpeg and
# tests/data/fuzz-regressions; for the decoded source: small videos that ffmpeg writes in each
# container and codec it is tried on. The corpus grows in build-fuzz/corpus (corpus-decoded)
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
    --target) target="$2"; shift 2 ;;
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: scripts/fuzz.sh [--target reader|decoded] [--time SECONDS] [--runs N] [--jobs N] [-- LIBFUZZER-OPTION...]" >&2
       exit 2 ;;
  esac
done
case "$target" in
  reader|decoded) ;;
  *) echo "scripts/fuzz.sh: --target is reader or decoded" >&2; exit 2 ;;
esac

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLISK_FUZZ=ON -DVORLISK_BUILD_GUI=OFF -DVORLISK_BUILD_TESTS=OFF -DVORLISK_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build" --parallel "$jobs" --target "vorlisk_fuzz_$target" vorlisk_fuzz_seeds

seeds="$build/seeds" corpus=corpus
[ "$target" = decoded ] && seeds="$build/seeds-decoded" corpus=corpus-decoded
rm -rf "$seeds"
mkdir -p "$seeds" "$build/$corpus" "$build/findings" "$build/logs"
if [ "$target" = decoded ]; then
  # A few KB each: 64 x 48, five frames, one container and codec a file.
  for video in mp4:libx264:yuv420p mkv:libx265:yuv420p10le mov:prores_ks:yuv422p10le \
               avi:mjpeg:yuvj420p mov:mjpeg:yuvj422p avi:ffv1:yuv420p avi:huffyuv:yuv422p \
               avi:rawvideo:yuyv422 avi:rawvideo:uyvy422 mkv:libx264:yuv444p mkv:ffv1:gray16le; do
    IFS=: read -r container codec format <<<"$video"
    ffmpeg -v error -f lavfi -i "testsrc2=size=64x48:rate=5" -frames:v 5 -c:v "$codec" \
      -pix_fmt "$format" -x265-params log-level=error -y "$seeds/$codec-$format.$container"
  done
else
  "$build/fuzz/vorlisk_fuzz_seeds" "$seeds"
fi
if [ "$target" = reader ] && command -v ffmpeg >/dev/null; then
  # Small captures as another writer makes them: grey and colour, odd widths, one with a centre.
  for video in gray:32x24 gray:7x5 pal8:9x5 bgr24:33x17 bgr24:6x3 gray:100x90 rgb555le:8x4; do
    ffmpeg -v error -f lavfi -i "testsrc2=size=${video#*:}:rate=5" -frames:v 2 -c:v rawvideo \
      -pix_fmt "${video%%:*}" -y "$seeds/ffmpeg-${video/:/-}.avi"
  done
fi
if [ "$target" = reader ] && [ -d tests/data/fuzz-regressions ]; then
  cp tests/data/fuzz-regressions/* "$seeds/" 2>/dev/null || true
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
  dict=()
  [ "$target" = reader ] && dict=(-dict=../../fuzz/avi.dict)
  "../fuzz/vorlisk_fuzz_$target" -jobs="$jobs" -workers="$jobs" "${limit[@]}" "${dict[@]}" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "../$corpus" "../$(basename "$seeds")" >/dev/null 2>&1 || true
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
