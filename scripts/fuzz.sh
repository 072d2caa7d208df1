#!/usr/bin/env bash
# Builds the readers' fuzzing targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs them: the AVI reader, then the FITS, TIFF and PNG image readers.
#
#   scripts/fuzz.sh [--time SECONDS] [--runs N] [--jobs N] [--target avi|fits|tiff|png|all]
#                   [-- LIBFUZZER-OPTION...]
#
# --time: seconds per job and target (default 60, 10 for an image reader); --runs: executions per
# job instead; --jobs: parallel jobs (default 1); --target: which reader (default all). Seeds: the
# valid and damaged test captures, a file from each of our writers, small videos written by ffmpeg
# and tests/data/fuzz-regressions; small FITS and TIFF files of each kind, and PNG files written by
# ImageMagick. The corpus grows in build-fuzz/corpus
# from run to run. Crashes, hangs, leaks and sanitizer reports end the job and leave the input in
# build-fuzz/findings; once fixed, copy it to tests/data/fuzz-regressions (an image reader's to
# tests/data/image-regressions, its name starting with fits-, tiff- or png-), which the tests read.
# Exit status: 0 when nothing was found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
runs=""
jobs=1
target=all
extra=()
while (($#)); do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: scripts/fuzz.sh [--time SECONDS] [--runs N] [--jobs N] [--target avi|fits|tiff|png|all] [-- LIBFUZZER-OPTION...]" >&2
       exit 2 ;;
  esac
done

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLISK_FUZZ=ON -DVORLISK_BUILD_GUI=OFF -DVORLISK_BUILD_TESTS=OFF -DVORLISK_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build" --parallel "$jobs" --target vorlisk_fuzz_reader vorlisk_fuzz_seeds \
  vorlisk_fuzz_fits vorlisk_fuzz_tiff vorlisk_fuzz_png vorlisk_fuzz_image_seeds

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/findings" "$build/logs"
"$build/fuzz/vorlisk_fuzz_seeds" "$seeds"
if command -v ffmpeg >/dev/null; then
  # Small captures as another writer makes them: grey and colour, odd widths, one with a centre.
  for video in gray:32x24 gray:7x5 pal8:9x5 bgr24:33x17 bgr24:6x3 gray:100x90 rgb555le:8x4; do
    ffmpeg -v error -f lavfi -i "testsrc2=size=${video#*:}:rate=5" -frames:v 2 -c:v rawvideo \
      -pix_fmt "${video%%:*}" -y "$seeds/ffmpeg-${video/:/-}.avi"
  done
fi
if [ -d tests/data/fuzz-regressions ]; then
  cp tests/data/fuzz-regressions/* "$seeds/" 2>/dev/null || true
fi
images="$build/image-seeds"
rm -rf "$images"
mkdir -p "$images/png"
"$build/fuzz/vorlisk_fuzz_image_seeds" "$images"
# Inputs found before (tests/data/image-regressions, which the tests read), each to its reader.
for found in tests/data/image-regressions/*; do
  [ -e "$found" ] && cp "$found" "$images/$(basename "$found" | cut -d- -f1)/"
done
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
if command -v "$convert" >/dev/null; then
  # Grey, colour, palette and alpha; 1, 8 and 16 bits; one interlaced.
  for kind in gray:8 gray:16 rgb:8 rgb:16 palette:8 graya:8 rgba:16 gray:1; do
    "$convert" -size 7x5 gradient:red-blue -type "${kind%%:*}" -depth "${kind#*:}" \
      "$images/png/${kind/:/-}.png" 2>/dev/null || true
  done
  "$convert" -size 9x6 gradient: -interlace PNG "$images/png/interlaced.png" 2>/dev/null || true
fi

limits() {
  if [ -n "$runs" ]; then
    echo "-runs=$runs"
  else
    echo "-max_total_time=${seconds:-$1}"
  fi
}
findings="$(realpath "$build/findings")"
# A smaller quarantine still catches the use of a block freed a little earlier; the default one
# makes every run fault in fresh pages for its frame buffers, which halves the speed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
# Runs one target: its name, its seed folder, its default seconds and its own options.
fuzz() {
  local name="$1" seedFolder="$2" time="$3"
  shift 3
  mkdir -p "$build/corpus-$name" "$build/logs/$name"
  rm -f "$build/logs/fuzz-$name-"*.log
  (
    cd "$build/logs/$name"
    rm -f fuzz-*.log
    ../../fuzz/vorlisk_fuzz_$name -jobs="$jobs" -workers="$jobs" "$(limits "$time")" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      "$@" "../../corpus-$name" "$seedFolder" >/dev/null 2>&1 || true
    for log in fuzz-*.log; do [ -e "$log" ] && mv "$log" "../fuzz-$name-${log#fuzz-}"; done
  )
}
seedsPath="$(realpath "$seeds")"
imagesPath="$(realpath "$images")"
case "$target" in avi|all)
  # The AVI reader's corpus keeps its old place.
  [ -d "$build/corpus-reader" ] || ln -s corpus "$build/corpus-reader"
  fuzz reader "$seedsPath" 60 -dict=../../../fuzz/avi.dict -max_len=65536 "${extra[@]}"
esac
for kind in fits tiff png; do
  case "$target" in "$kind"|all)
    fuzz "$kind" "$imagesPath/$kind" 10 -max_len=65536 "${extra[@]}"
  esac
done

executions=$(cat "$build"/logs/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
  awk '{s += $1} END {print s + 0}')
rate=$(cat "$build"/logs/fuzz-*.log 2>/dev/null | sed -n 's/^stat::average_exec_per_sec: *//p' |
  awk '{s += $1} END {print s + 0}')
echo "executions: $executions ($rate a second over $jobs jobs, summed over the targets)"
echo "corpus: $(ls "$build/corpus" | wc -l) inputs, seeds: $(ls "$seeds" | wc -l)"
found=$(ls "$build/findings" | wc -l)
if ((found)); then
  echo "findings in $build/findings:" >&2
  ls "$build/findings" >&2
  grep -h -A3 "ERROR\|SUMMARY\|deadly" "$build"/logs/fuzz-*.log >&2 || true
  exit 1
fi
