#!/usr/bin/env bash
# Writes one program's manual page: help2man turns the program's own --help and --version into the
# page, and EXTRA.h2m adds the sections that --help does not carry. Where help2man is missing, the
# program cannot run or prints another version (a cross build, a stub), the committed TEMPLATE is
# used instead, with the same extra sections merged in. The page goes to OUTPUT (gzip'd when OUTPUT
# ends in .gz), replaced only once it is complete.
#
#   generate-man-page.sh PROGRAM VERSION EXTRA.h2m TEMPLATE OUTPUT
#
# VORLISK_MAN_FALLBACK=1 forces the template (used by the install test).
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 PROGRAM VERSION EXTRA.h2m TEMPLATE OUTPUT" >&2; exit 2; }
program=$1 version=$2 extra=$3 template=$4 output=$5
name=$(basename "$program")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page=$work/page.1

# The .TH line's fourth field is "NAME VERSION" in both kinds of page; the window spells its name
# with a capital.
has_version() { grep -qi "^\.TH .*\"$name ${version//./\\.}\"" "$1"; }

generated() {
  [ "${VORLISK_MAN_FALLBACK:-0}" != 1 ] || return 1
  command -v help2man >/dev/null || { echo "$name: help2man not found" >&2; return 1; }
  local run=()
  # A program that starts its window instead of printing its help must not hang the build.
  command -v timeout >/dev/null && run=(timeout 60)
  # The window prints its help without a display through Qt's offscreen platform.
  if ! QT_QPA_PLATFORM=offscreen LC_ALL=C "${run[@]}" help2man --no-info --section=1 \
    --include="$extra" --output="$page" "$program" 2>"$work/err"; then
    echo "$name: help2man failed: $(head -c 500 "$work/err")" >&2
    return 1
  fi
  has_version "$page" || { echo "$name: --version does not print $version" >&2; return 1; }
}

# Merges help2man's include format into a page: "[SECTION]" or "[<SECTION]" puts the text at the
# start of that section ("[NAME]" and "[SYNOPSIS]" replace theirs), "[>SECTION]" at its end, "[=SECTION]" in its place; a section the page
# lacks is added at the end, in the order of the include file. Lines before the first section
# (comments, help2man options) are skipped.
merge_extra() {
  awk -v extra="$1" '
    function flush_section() { if (cur != "") { text[cur] = body; order[++n] = cur } }
    BEGIN {
      cur = ""
      while ((getline line < extra) > 0) {
        if (line ~ /^\[[<=>]?[^]]+\]$/) {
          flush_section()
          mode = substr(line, 2, 1)
          cur = toupper(line); gsub(/^\[[<=>]?|\]$/, "", cur)
          if (mode !~ /[<=>]/) mode = (cur == "NAME" || cur == "SYNOPSIS") ? "=" : "<"
          how[cur] = mode; body = ""
        } else if (cur != "") {
          body = body line "\n"
        }
      }
      flush_section()
    }
    function close_section() {
      if (open != "" && how[open] == ">") printf "%s", text[open]
      if (open != "") done[open] = 1
      open = ""
    }
    /^\.SH / {
      close_section()
      heading = substr($0, 5); gsub(/"/, "", heading); heading = toupper(heading)
      print
      if (heading in how) {
        open = heading
        if (how[open] == "<") printf "%s", text[open]
        if (how[open] == "=") { printf "%s", text[open]; replacing = 1; next }
      }
      replacing = 0
      next
    }
    !replacing { print }
    END {
      close_section()
      for (i = 1; i <= n; i++) {
        s = order[i]
        if (!(s in done)) { printf ".SH \"%s\"\n%s", s, text[s] }
      }
    }
  ' "$2"
}

fallback() {
  local date
  date=$(LC_ALL=C date -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" '+%B %Y')
  sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@VORLISK_MAN_DATE@/$date/g" "$template" >"$work/template.1"
  merge_extra "$extra" "$work/template.1" >"$page"
  has_version "$page" || { echo "$name: $template does not carry the version" >&2; exit 1; }
}

if ! generated; then
  echo "$name: using the committed manual page" >&2
  fallback
fi

mkdir -p "$(dirname "$output")"
case $output in
  *.gz) gzip -9n -c "$page" >"$output.part" ;;
  *) cp "$page" "$output.part" ;;
esac
mv -f "$output.part" "$output"
