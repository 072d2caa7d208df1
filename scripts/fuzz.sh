#!/usr/bin/env bash
# Builds the readers' fuzzing targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs them, one after the other:
#   reader   the capture reader as the program opens files (AVI, SER, and FFmpeg behind them)
#   decoded  the decoded-video source over FFmpeg's libraries alone
#   fits, tiff, png  the image readers of image folders
#   master-fits  the reader of 32-bit float FITS calibration masters
#
#   scripts/fuzz.sh [--target NAME|all] [--time SECONDS] [--runs N] [--jobs N]
#                   [-- LIBFUZZER-OPTION...]
#
# --target: one of the names above, or all (default); --time: seconds per job for all the targets
# together, shared out evenly (default 60); --runs: executions per job and target instead; --jobs:
# parallel jobs (default 1). Seeds: the valid and damaged test captures, a file from each of our
# writers, small videos written by ffmpeg and tests/data/fuzz-regressions (reader); small videos
# that ffmpeg writes in each container and codec it is tried on (decoded); small FITS and TIFF
# files of each kind, PNG files written by ImageMagick and tests/data/image-regressions (images);
# the FITS seeds and tests/data/fuzz-regressions-master-fits (master-fits).
# Each target's corpus grows in build-fuzz/corpus-NAME from run to run. Crashes, hangs, leaks and
# sanitizer reports end the job and leave the input in build-fuzz/findings; once fixed, copy it to
# tests/data/fuzz-regressions (an image reader's to tests/data/image-regressions, its name starting
# with fits-, tiff- or png-), which the tests read. Exit status: 0 when nothing was found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
runs=""
jobs=1
target=all
extra=()
usage="usage: scripts/fuzz.sh [--target reader|decoded|fits|tiff|png|master-fits|all] [--time SECONDS] [--runs N] [--jobs N] [-- LIBFUZZER-OPTION...]"
while (($#)); do
  case "$1" in
    --target) target="$2"; shift 2 ;;
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
all=(reader decoded fits tiff png master-fits)
case "$target" in
  all) targets=("${all[@]}") ;;
  reader|decoded|fits|tiff|png|master-fits) targets=("$target") ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLISK_FUZZ=ON -DVORLISK_BUILD_GUI=OFF -DVORLISK_BUILD_TESTS=OFF -DVORLISK_BUILD_BENCH=OFF \
  >/dev/null
fuzzers=("${targets[@]/#/vorlisk_fuzz_}")
cmake --build "$build" --parallel "$jobs" --target vorlisk_fuzz_seeds vorlisk_fuzz_image_seeds \
  "${fuzzers[@]//-/_}"

# Seeds, a folder a target.
seeds="$(realpath -m "$build/seeds")"
rm -rf "$seeds"
mkdir -p "$seeds"/{reader,decoded,fits,tiff,png,master-fits} "$build/findings" "$build/logs"
"$build/fuzz/vorlisk_fuzz_seeds" "$seeds/reader"
"$build/fuzz/vorlisk_fuzz_image_seeds" "$seeds"
cp tests/data/fuzz-regressions/* "$seeds/reader/" 2>/dev/null || true
cp "$seeds"/fits/* tests/data/fuzz-regressions-master-fits/* "$seeds/master-fits/" 2>/dev/null || true
# Inputs the image readers' fuzzing found before, each to its reader.
for found in tests/data/image-regressions/*; do
  [ -e "$found" ] && cp "$found" "$seeds/$(basename "$found" | cut -d- -f1)/"
done
if command -v ffmpeg >/dev/null; then
  # Small captures as another writer makes them: grey and colour, odd widths, one with a centre.
  for video in gray:32x24 gray:7x5 pal8:9x5 bgr24:33x17 bgr24:6x3 gray:100x90 rgb555le:8x4; do
    ffmpeg -v error -f lavfi -i "testsrc2=size=${video#*:}:rate=5" -frames:v 2 -c:v rawvideo \
      -pix_fmt "${video%%:*}" -y "$seeds/reader/ffmpeg-${video/:/-}.avi"
  done
  # A few KB each: 64 x 48, five frames, one container and codec a file.
  for video in mp4:libx264:yuv420p mkv:libx265:yuv420p10le mov:prores_ks:yuv422p10le \
               avi:mjpeg:yuvj420p mov:mjpeg:yuvj422p avi:ffv1:yuv420p avi:huffyuv:yuv422p \
               avi:rawvideo:yuyv422 avi:rawvideo:uyvy422 mkv:libx264:yuv444p mkv:ffv1:gray16le; do
    IFS=: read -r container codec format <<<"$video"
    ffmpeg -v error -f lavfi -i "testsrc2=size=64x48:rate=5" -frames:v 5 -c:v "$codec" \
      -pix_fmt "$format" -x265-params log-level=error -y "$seeds/decoded/$codec-$format.$container"
  done
fi
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
if command -v "$convert" >/dev/null; then
  # Grey, colour, palette and alpha; 1, 8 and 16 bits; one interlaced.
  for kind in gray:8 gray:16 rgb:8 rgb:16 palette:8 graya:8 rgba:16 gray:1; do
    "$convert" -size 7x5 gradient:red-blue -type "${kind%%:*}" -depth "${kind#*:}" \
      "$seeds/png/${kind/:/-}.png" 2>/dev/null || true
  done
  "$convert" -size 9x6 gradient: -interlace PNG "$seeds/png/interlaced.png" 2>/dev/null || true
fi

# Every target gets its share of the time, at least 10 seconds.
share=$((seconds / ${#targets[@]}))
((share >= 10)) || share=10
limit="-max_total_time=$share"
[ -n "$runs" ] && limit="-runs=$runs"
findings="$(realpath "$build/findings")"
# A smaller quarantine still catches the use of a block freed a little earlier; the default one
# makes every run fault in fresh pages for its frame buffers, which halves the speed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
rm -f "$build"/logs/fuzz-*.log
for name in "${targets[@]}"; do
  options=(-max_len=65536)
  [ "$name" = reader ] && options+=(-dict="$(realpath fuzz/avi.dict)")
  [ "$name" = master-fits ] && options=(-max_len=32768)
  mkdir -p "$build/corpus-$name" "$build/logs/$name"
  (
    cd "$build/logs/$name"
    rm -f fuzz-*.log
    "../../fuzz/vorlisk_fuzz_${name//-/_}" -jobs="$jobs" -workers="$jobs" "$limit" "${options[@]}" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      "${extra[@]}" "../../corpus-$name" "$seeds/$name" >/dev/null 2>&1 || true
    for log in fuzz-*.log; do [ -e "$log" ] && mv "$log" "../fuzz-$name-${log#fuzz-}"; done
  )
done

executions=$(cat "$build"/logs/fuzz-*.log 2>/dev/null |
  sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
echo "executions: $executions over ${#targets[@]} targets (${targets[*]}), $jobs jobs each"
for name in "${targets[@]}"; do
  echo "corpus-$name: $(ls "$build/corpus-$name" | wc -l) inputs, seeds: $(ls "$seeds/$name" | wc -l)"
done
found=$(ls "$build/findings" | wc -l)
if ((found)); then
  echo "findings in $build/findings:" >&2
  ls "$build/findings" >&2
  grep -h -A3 "ERROR\|SUMMARY\|deadly" "$build"/logs/fuzz-*.log >&2 || true
  exit 1
fi
