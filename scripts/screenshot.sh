#!/usr/bin/env bash
# Takes the README's screenshot: starts the window on a virtual X server (Xvfb) with a sample
# video, starts a batch run and captures the window while it processes the sample.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT_PNG]   (defaults: build, docs/screenshot.png)
# Needs Xvfb, xdotool, ImageMagick and (for the sample) vorlisk-cli or ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="${2:-docs/screenshot.png}"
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

# The sample: long enough that the run is still going when the picture is taken (the window cuts
# a few thousand frames of this size a second).
sample="$work/jupiter.avi"
frames=6000
if ! { "$cli" --make-sample "$sample" --frames $frames --width 320 --height 240 >/dev/null 2>&1 &&
  [ -s "$sample" ]; }; then
  ffmpeg -v error -y -f lavfi -i "color=c=black:s=320x240:r=25" -frames:v $frames \
    -vf "geq=lum='if(lt(hypot(X-140-30*sin(N/40),Y-110-20*cos(N/50)),40),150+60*cos(hypot(X-140,Y-110)/9),8)',format=gray" \
    -c:v rawvideo -pix_fmt gray "$sample"
fi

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

# Click "3) Process AVI" (161 x 41 at (8, 383) in the window). While the run goes on, hold the
# program still for each picture, and keep the first one whose frame gauge is part way.
eval "$(xdotool getwindowgeometry --shell "$window")"
gauge_y=$((HEIGHT - 28))  # the middle of the frame gauge, the second bar from the bottom
xdotool mousemove --window "$window" 88 403 click 1
mkdir -p "$(dirname "$out")"
in_progress=0
for _ in $(seq 200); do
  sleep 0.02
  kill -STOP "$app_pid"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/shot.png"
  ends="$(convert "$work/shot.png" -format "%[fx:p{3,$gauge_y}.r] %[fx:p{$((WIDTH - 4)),$gauge_y}.r]" info:)"
  kill -CONT "$app_pid"
  if [ "$ends" = "0 1" ]; then in_progress=1; break; fi
done
[ "$in_progress" = 1 ] || echo "screenshot: the run ended before a picture caught it" >&2
mv "$work/shot.png" "$out"
echo "screenshot: wrote $out"
