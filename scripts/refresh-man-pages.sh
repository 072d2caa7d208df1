#!/usr/bin/env bash
# Rewrites the committed manual pages (data/man/*.1.in) from the built programs' --help, after an
# option or a help text changed. The committed pages serve builds where help2man cannot run.
#   scripts/refresh-man-pages.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for program in "$build/src/cli/vorlisk-cli" "$build/src/app/vorlisk"; do
  [ -x "$program" ] || { echo "skipped: $program is not built" >&2; continue; }
  name=$(basename "$program")
  VORLISK_MAN_REFRESH=1 bash cmake/generate-man-page.sh "$program" "$version" \
    "data/man/$name.h2m" "data/man/$name.1.in" "$build/man/$name.1.gz"
done
