#!/usr/bin/env bash
# Sets up and builds Vorlisk, then runs every test with ctest: in the ordinary build, then in a
# build with the sanitizers; then fuzzes every reader for a minute. Any failure or report fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 900
# The same tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
scripts/test-sanitizers.sh
# A minute of fuzzing, shared by the readers' targets; VORLISK_FUZZ_SECONDS=0 leaves it out.
seconds="${VORLISK_FUZZ_SECONDS:-60}"
if ((seconds > 0)); then
  scripts/fuzz.sh --time "$seconds" --jobs "${VORLISK_JOBS:-$(nproc)}"
fi
