#!/usr/bin/env bash
# Sets up and builds Vorlisk, then runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 900
# The same tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
scripts/test-sanitizers.sh
