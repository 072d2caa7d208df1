#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop, a file manager and `man`
# will find there: the programs, the desktop entry, its icon and MIME types, the manual pages, and
# the project's version in each place that shows it.
#   bash tests/scripts/install.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: install.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
gui=0
grep -q '^VORLISK_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt" && gui=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
export LC_ALL=C MANWIDTH=100 QT_QPA_PLATFORM=offscreen

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  exit 1
}

# Exactly these files, nothing more (no libraries, headers or test programs).
man_suffix=.1
[ -e "$build/man/vorlisk-cli.1.gz" ] && man_suffix=.1.gz
programs=(vorlisk-cli)
((gui)) && programs+=(vorlisk)
# The licence and the changelog, compressed like the manual pages.
changelog=share/doc/vorlisk/changelog
[ "$man_suffix" = .1.gz ] && changelog+=.gz
expected=(share/doc/vorlisk/copyright "$changelog")
for p in "${programs[@]}"; do expected+=("bin/$p" "share/man/man1/$p$man_suffix"); done
((gui)) && expected+=(
  share/applications/vorlisk.desktop
  share/icons/hicolor/256x256/apps/vorlisk.png
  share/icons/hicolor/scalable/apps/vorlisk.svg
  share/mime/packages/vorlisk.xml
)
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) \
  >"$work/files.diff" || fail "installed files differ from the expected list (< expected, > installed):
$(cat "$work/files.diff")"

# The programs run from the prefix and print the project's version.
for p in "${programs[@]}"; do
  exe=$prefix/bin/$p
  [ -x "$exe" ] || { fail "$exe is not executable"; continue; }
  out=$(timeout 30 "$exe" --version 2>&1) || fail "$p --version exited with $?"
  grep -qF "$version" <<<"$out" || fail "$p --version does not print $version: $out"
done

# Manual pages: render without warnings, carry the version, and document every long option that
# --help lists. The committed fallback pages (used where help2man cannot run) are held to the same.
check_page() { # label page program
  local label=$1 page=$2 p=$3 text opt
  if ! text=$(man --warnings -l "$page" 2>"$work/man.err") || [ -s "$work/man.err" ]; then
    fail "$label: man -l reports: $(cat "$work/man.err")"
    return
  fi
  grep -qE "^ +$p - [a-z]" <<<"$text" || fail "$label: no NAME line for $p"
  grep -qiE "^$p $version +" <<<"$text" || fail "$label: footer does not show $p $version"
  for opt in $(timeout 30 "$prefix/bin/$p" --help 2>&1 | grep -oE -- '--[a-z][a-z0-9-]+' | sort -u); do
    grep -qF -- "$opt" <<<"$text" || fail "$label: $opt from --help is not documented"
  done
}
for p in "${programs[@]}"; do
  page=$prefix/share/man/man1/$p$man_suffix
  [ -r "$page" ] || continue
  check_page "$p$man_suffix" "$page" "$p"
  # With help2man at hand the page must come from the program itself; the build log says why not.
  if command -v help2man >/dev/null && zcat -f "$page" | grep -q 'Committed copy of the page'; then
    fail "$p$man_suffix is the committed fallback, not made from $p --help"
  fi
  VORLISK_MAN_FALLBACK=1 bash "$source_dir/cmake/generate-man-page.sh" "$prefix/bin/$p" "$version" \
    "$source_dir/data/man/$p.h2m" "$source_dir/data/man/$p.1.in" "$work/fallback/$p.1" 2>/dev/null ||
    fail "the fallback page of $p was not written"
  [ -r "$work/fallback/$p.1" ] && check_page "fallback $p.1" "$work/fallback/$p.1" "$p"
done

if ((gui)); then
  share=$prefix/share
  entry=$share/applications/vorlisk.desktop
  if command -v desktop-file-validate >/dev/null; then
    # Hints are advice (Graphics next to Science shows the entry in both menus, on purpose).
    desktop-file-validate "$entry" 2>&1 | grep -v ': hint: ' >"$work/validate.log" || true
    [ -s "$work/validate.log" ] && fail "desktop-file-validate: $(cat "$work/validate.log")"
  else
    echo "desktop-file-validate not installed; checking the entry's keys only" >&2
  fi
  key() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(key Exec)" = "vorlisk %F" ] || fail "desktop entry: Exec is '$(key Exec)'"
  [ -x "$prefix/bin/$(key TryExec)" ] || fail "desktop entry: TryExec names no installed program"
  [ "$(key Icon)" = vorlisk ] || fail "desktop entry: Icon is '$(key Icon)'"
  [ "$(key Categories)" = "Science;Astronomy;Graphics;" ] || fail "desktop entry: Categories is '$(key Categories)'"
  for type in video/x-msvideo video/avi video/vnd.avi video/x-ser; do
    [[ ";$(key MimeType)" == *";$type;"* ]] || fail "desktop entry: MimeType lacks $type"
  done

  # The icon theme looks the name up as <size>/apps/vorlisk.png and scalable/apps/vorlisk.svg.
  png=$share/icons/hicolor/256x256/apps/vorlisk.png
  read -r -a ihdr < <(od -An -tu1 -j12 -N12 "$png")
  [ "${ihdr[*]:0:4}" = "73 72 68 82" ] || fail "$png is not a PNG"
  size=$(((ihdr[4] << 24 | ihdr[5] << 16 | ihdr[6] << 8 | ihdr[7])))x$(((ihdr[8] << 24 | ihdr[9] << 16 | ihdr[10] << 8 | ihdr[11])))
  [ "$size" = 256x256 ] || fail "$png is $size, not 256x256"
  svg=$share/icons/hicolor/scalable/apps/vorlisk.svg
  if command -v xmllint >/dev/null; then
    [ "$(xmllint --xpath 'local-name(/*)' "$svg" 2>&1)" = svg ] || fail "$svg is not an SVG document"
  fi

  # The SER type compiles into a MIME database with its glob and magic, and the desktop entry's
  # own type is the one this package defines.
  if command -v update-mime-database >/dev/null; then
    cp -r "$share/mime" "$work/mime"
    XDG_DATA_HOME=$work XDG_DATA_DIRS=$work update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || fail "update-mime-database failed"
    [ -s "$work/mime.log" ] && fail "update-mime-database: $(cat "$work/mime.log")"
    [ -e "$work/mime/video/x-ser.xml" ] || fail "MIME database has no video/x-ser"
    grep -qx '50:video/x-ser:\*\.ser' "$work/mime/globs2" || fail "MIME database lacks the *.ser glob"
    grep -qa 'LUCAM-RECORDER' "$work/mime/magic" || fail "MIME database lacks the SER magic"
  else
    echo "update-mime-database not installed; MIME package not compiled" >&2
  fi
fi

if ((failures)); then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install: ${#expected[@]} files in place, version $version"
