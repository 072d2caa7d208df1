#!/usr/bin/env bash
# Takes the README's screenshot: starts the window on a virtual X server (Xvfb) with a sample
# video, runs a batch run that keeps the best quarter of its frames and captures the window with
# the run's quality graph.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT_PNG] [MINIMUM_PNG]
#   (defaults: build, docs/screenshot.png; MINIMUM_PNG, when given, gets the same window shrunk to
#   its minimum size)
# Needs Xvfb, xdotool, xprop, ImageMagick and vorlisk-cli (for the sample).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="${2:-docs/screenshot.png}"
minimum="${3:-}"
vorlisk="$build/src/app/vorlisk"
cli="$build/src/cli/vorlisk-cli"
[ -x "$vorlisk" ] || { echo "screenshot: $vorlisk not built" >&2; exit 1; }

work="$(mktemp -d /tmp/vorlisk-screenshot.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -CONT "$app_pid" 2>/dev/null && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=""
for n in $(seq 91 160); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshot: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
# The window remembers its last folder and choices: here in the throw-away folder, not the user's.
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# The sample: a night's capture (seeing that varies, a cloud, a drift out of the field), and the
# window's remembered choices: the best 25 %, incomplete planets dropped.
sample="$work/jupiter.avi"
"$cli" --make-sample "$sample" --seeing --frames 1500 --width 320 --height 240 >/dev/null
mkdir -p "$XDG_CONFIG_HOME/Vorlisk"
printf '[frames]\nkeepBestPercent=25\ndropIncomplete=true\n' >"$XDG_CONFIG_HOME/Vorlisk/Vorlisk.conf"

"$vorlisk" "$sample" >"$work/vorlisk.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --sync --limit 1 --name '^Vorlisk - ' 2>/dev/null || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the window did not appear" >&2; cat "$work/vorlisk.log" >&2; exit 1; }
sleep 1.5  # the preview of the opened sample

# Click "3) Process AVI" (161 x 41 at (8, 383) in the window) and take the picture when the run
# has written its output: the quality graph of the whole file is then drawn.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 88 403 click 1
for _ in $(seq 300); do
  [ -e "$work/jupiter_vorlisk.avi" ] && break
  sleep 0.1
done
[ -e "$work/jupiter_vorlisk.avi" ] || echo "screenshot: the run did not finish" >&2
sleep 1
mkdir -p "$(dirname "$out")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "screenshot: wrote $out"

if [ -n "$minimum" ]; then
  # No window manager holds the window to its minimum size here: it is read from the size hints.
  hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
  min_w="$(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1/p' <<<"$hints")"
  min_h="$(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\2/p' <<<"$hints")"
  xdotool windowsize "$window" "$min_w" "$min_h"
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  mkdir -p "$(dirname "$minimum")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$minimum"
  echo "screenshot: wrote $minimum"
fi
