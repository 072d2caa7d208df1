#!/usr/bin/env bash
# Builds the Debian package from the build with cpack in a scratch folder, checks its name, control
# data and file list, installs it into a throw-away root with its own empty dpkg database (only
# unpacked with dpkg-deb where dpkg --root cannot run, as for a user other than root), runs
# vorlisk-cli --version from there, and removes it again, leaving nothing behind.
#   bash tests/scripts/package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package.sh BUILD_DIR}" && pwd)
for tool in cpack dpkg dpkg-deb readelf; do
  command -v "$tool" >/dev/null || { echo "package: $tool not installed, nothing checked"; exit 0; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
gui=0
grep -q '^VORLISK_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt" && gui=1
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
export LC_ALL=C

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$work/out/vorlisk_${version}_${arch}.deb
[ -f "$deb" ] || {
  echo "FAIL: no $(basename "$deb"); cpack wrote: $(cd "$work/out" && echo *.deb)" >&2
  exit 1
}

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vorlisk ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
for f in Maintainer Section Description; do
  [ -n "$(field $f)" ] || fail "the $f field is empty"
done

# Every shared library that a packaged program needs comes from a package named in Depends:
# the list is computed by dpkg-shlibdeps, so a library linked later cannot be forgotten.
depends=$(field Depends)
dpkg-deb -x "$deb" "$work/unpacked"
programs=(vorlisk-cli)
((gui)) && programs+=(vorlisk)
needed=$(for p in "${programs[@]}"; do readelf -d "$work/unpacked/usr/bin/$p"; done |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
# One look-up for all of them (dpkg reads its whole database each time); a library that no
# package owns cannot be a dependency and is left out.
patterns=()
for lib in $needed; do patterns+=("*/$multiarch/$lib"); done
while IFS= read -r line; do
  owner=${line%%:*} lib=${line##*/}
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "the programs need $lib from $owner, which Depends ($depends) leaves out"
done < <(dpkg -S "${patterns[@]}" 2>/dev/null | grep -v '^diversion ' || true)

# The file list: the programs and their desktop files under /usr, the licence and the changelog,
# all owned by root.
expected=(./usr/share/doc/vorlisk/copyright ./usr/share/doc/vorlisk/changelog.gz)
for p in "${programs[@]}"; do expected+=("./usr/bin/$p" "./usr/share/man/man1/$p.1.gz"); done
((gui)) && expected+=(
  ./usr/share/applications/vorlisk.desktop
  ./usr/share/icons/hicolor/256x256/apps/vorlisk.png
  ./usr/share/icons/hicolor/scalable/apps/vorlisk.svg
  ./usr/share/mime/packages/vorlisk.xml
)
dpkg-deb --contents "$deb" >"$work/contents"
diff <(printf '%s\n' "${expected[@]}" | sort) <(awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort) \
  >"$work/files.diff" || fail "package files differ from the expected list (< expected, > packaged):
$(cat "$work/files.diff")"
awk '$2 != "root/root"' "$work/contents" | grep . && fail "package entries not owned by root"
for p in "${programs[@]}"; do
  zcat "$work/unpacked/usr/share/man/man1/$p.1.gz" | grep -qi "^\.TH .*\"$p $version\"" ||
    fail "the manual page of $p does not carry version $version"
done

# The licence in Debian's machine-readable form, and a changelog whose first entry is this version.
head -1 "$work/unpacked/usr/share/doc/vorlisk/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: GPL-3+' "$work/unpacked/usr/share/doc/vorlisk/copyright" ||
  fail "the copyright file does not name GPL-3+"
zcat "$work/unpacked/usr/share/doc/vorlisk/changelog.gz" | head -1 | grep -q "^vorlisk ($version) " ||
  fail "the changelog's first entry is not version $version"
# Debian's own checker finds no error in the package (its warnings are left to a person).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian reports errors:
$(grep -v 'running with root privileges' "$work/lintian.log")"
fi

# Install into the throw-away root, run from it, remove it.
root=$work/root
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  # The throw-away root's empty database knows none of the dependencies; the host has them.
  dpkgr=(dpkg --root="$root" --log=/dev/null --force-depends)
  "${dpkgr[@]}" --install "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    exit 1
  }
  [ "$("${dpkgr[@]}" --status vorlisk | sed -n 's/^Status: //p')" = "install ok installed" ] ||
    fail "dpkg --root does not show vorlisk as installed"
else
  echo "not root: unpacking with dpkg-deb instead of installing with dpkg --root"
  dpkg-deb -x "$deb" "$root"
fi
out=$("$root/usr/bin/vorlisk-cli" --version 2>&1) || fail "vorlisk-cli --version from the package exited with $?"
grep -qF "$version" <<<"$out" || fail "vorlisk-cli --version from the package prints '$out', not $version"
if [ "$(id -u)" -eq 0 ]; then
  "${dpkgr[@]}" --purge vorlisk >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    exit 1
  }
  left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
  [ -z "$left" ] || fail "purging vorlisk left behind: $left"
fi

if ((failures)); then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package: $(basename "$deb"), $(grep -c '^-' "$work/contents") files, Depends: $depends"
