#!/usr/bin/env bash
# Writes one program's manual page: help2man turns the program's own --help and --version into the
# page, and EXTRA.h2m adds what --help does not carry. Where help2man is missing, the program
# cannot run or prints another version (a cross build, a stub), the committed copy TEMPLATE is used
# instead, with the version and date filled in. The page goes to OUTPUT (gzip'd when OUTPUT ends
# in .gz), replaced only once it is complete.
#
#   generate-man-page.sh PROGRAM VERSION EXTRA.h2m TEMPLATE OUTPUT
#
# VORLISK_MAN_FALLBACK=1 forces the committed copy (the install test checks it this way);
# VORLISK_MAN_REFRESH=1 also rewrites the committed copy from the generated page
# (scripts/refresh-man-pages.sh).
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 PROGRAM VERSION EXTRA.h2m TEMPLATE OUTPUT" >&2; exit 2; }
program=$1 version=$2 extra=$3 template=$4 output=$5
name=$(basename "$program")
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page=$work/page.1

# The .TH line reads: .TH TITLE "1" "DATE" "NAME VERSION" "User Commands". The window spells its
# name with a capital.
th_version='^\(\.TH [^"]*"1" "\)[^"]*" "\([^" ]*\) [^"]*"'
has_version() { grep -qi "^\.TH .*\"$name ${version//./\\.}\"" "$1"; }

generated() {
  [ "${VORLISK_MAN_FALLBACK:-0}" != 1 ] || return 1
  command -v help2man >/dev/null || { echo "$name: help2man not found" >&2; return 1; }
  local run=()
  # A program that opens its window instead of printing its help must not hang the build.
  command -v timeout >/dev/null && run=(timeout 60)
  # The window prints its help without a display through Qt's offscreen platform.
  if ! QT_QPA_PLATFORM=offscreen "${run[@]}" help2man --no-info --section=1 \
    --include="$extra" --output="$page" "$program" 2>"$work/err"; then
    echo "$name: help2man failed: $(head -c 500 "$work/err")" >&2
    return 1
  fi
  has_version "$page" || { echo "$name: --version does not print $version" >&2; return 1; }
}

if generated; then
  if [ "${VORLISK_MAN_REFRESH:-0}" = 1 ]; then
    {
      echo '.\" Committed copy of the page that help2man makes from --help and '"$(basename "$extra")"','
      echo '.\" used only where it cannot run (a cross build). Refresh: scripts/refresh-man-pages.sh'
      sed -e '/^\.\\" DO NOT MODIFY THIS FILE/d' \
        -e "s/$th_version/\\1@VORLISK_MAN_DATE@\" \"\\2 @PROJECT_VERSION@\"/" "$page"
    } >"$template"
    echo "$name: refreshed $template"
  fi
else
  echo "$name: using the committed manual page" >&2
  date=$(date -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" '+%B %Y')
  sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@VORLISK_MAN_DATE@/$date/g" "$template" >"$page"
  has_version "$page" || { echo "$name: $template does not carry the version" >&2; exit 1; }
fi

mkdir -p "$(dirname "$output")"
case $output in
  *.gz) gzip -9n -c "$page" >"$output.part" ;;
  *) cp "$page" "$output.part" ;;
esac
mv -f "$output.part" "$output"
