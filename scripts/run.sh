#!/usr/bin/env bash
# Sets up and builds Vorlisk (scripts/setup.sh), then starts the window. Arguments go to vorlisk.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
exec build/src/app/vorlisk "$@"
