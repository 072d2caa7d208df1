#!/usr/bin/env bash
# GNU parallel runs vorlisk-cli over three captures, two at a time, as the README shows for a
# night's captures; the videos, reports and JSON lines must be those of one sequential run.
# Skipped (exit 77) when GNU parallel is not installed.
#   bash tests/scripts/parallel.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: parallel.sh BUILD_DIR}" && pwd)
cli=$build/src/cli/vorlisk-cli
if ! command -v parallel >/dev/null; then
  echo "skipped: GNU parallel is not installed (Debian package parallel)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir captures one two
# Three different captures, so that a mix-up would show.
for frames in 24 30 36; do
  "$cli" -q --make-sample "captures/jup$frames.avi" --seeing --frames "$frames" --width 320 \
    --height 240
done

options=(--y800 --radius 48 --keep-best 25% --reject-partial --json)
"$cli" "${options[@]}" --output-dir one --report 'one/{name}.csv' captures/*.avi >one.jsonl
parallel --will-cite -j2 "$cli" "${options[@]}" --output-dir two --report 'two/{name}.csv' \
  ::: captures/*.avi >two.jsonl

failures=0
for file in one/*; do
  name=${file#one/}
  if ! cmp -s "$file" "two/$name"; then
    echo "FAIL: two/$name differs from the sequential run's" >&2
    failures=$((failures + 1))
  fi
done
[ "$(ls one | wc -l)" -eq 6 ] && [ "$(ls two | wc -l)" -eq 6 ] || {
  echo "FAIL: expected 3 videos and 3 reports in each folder: $(ls one two)" >&2
  failures=$((failures + 1))
}
# The same lines, in whatever order the jobs ended, but for their times and folders.
normalise() { sed -E 's/"seconds":[0-9.e+-]+/"seconds":S/; s#(one|two)/#OUT/#g' "$1" | sort; }
if ! diff <(normalise one.jsonl) <(normalise two.jsonl) >&2; then
  echo "FAIL: the JSON lines differ" >&2
  failures=$((failures + 1))
fi
[ "$(wc -l <two.jsonl)" -eq 3 ] || { echo "FAIL: not one JSON line per video" >&2; failures=$((failures + 1)); }
((failures == 0)) && echo "parallel: the same outputs as one sequential run"
exit $((failures > 0))
