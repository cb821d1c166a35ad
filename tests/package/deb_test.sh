#!/usr/bin/env bash
# Treats the .deb as a user would: installs it into this machine with dpkg,
# runs linechain from PATH on a copy of the sample batch, finds its manual
# page, removes the package and checks that nothing of it is left. It needs
# root and changes the machine while it runs, so CI runs it (.ci/run), never
# a developer's test suite. It refuses to run where linechain is installed
# already, and removes the package again however it ends.
#
#   deb_test.sh PACKAGE_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# shellcheck source=sample_batch.sh
. "$root/tests/package/sample_batch.sh"
version=$(project_version)
deb=$(cd "$1" && pwd)/linechain_${version}_$(dpkg --print-architecture).deb

[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
[ -f "$deb" ] || fail "$deb is missing (cmake --workflow --preset deb)"
# installed, config-files, not-installed, or nothing for a package dpkg never saw.
state() { dpkg-query -W -f='${db:Status-Status}' linechain 2>/dev/null || true; }
installed() { [ "$(state)" = installed ]; }

# The control fields a user and apt see.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = linechain ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project version $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# The program is linked statically: it depends on nothing, as dpkg-shlibdeps
# finds, and needs no library of the machine.
[ -z "$(field Depends)" ] || fail "Depends: $(field Depends)"

# What the package holds, and which of its folders the machine has already.
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
mapfile -t dirs < <(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { sub(/^\./, "", $6); sub(/\/$/, "", $6); print $6 }')
printf '%s\n' "${files[@]}" | grep -qx /usr/bin/linechain || fail "no /usr/bin/linechain in the package"
new_dirs=()
for d in "${dirs[@]}"; do [ -d "$d" ] || new_dirs+=("$d"); done
[ -z "$(state)" ] || [ "$(state)" = not-installed ] ||
  fail "linechain is known to dpkg already ($(state)); this test would replace it"
for f in "${files[@]}"; do [ ! -e "$f" ] || fail "$f exists already; this test would replace it"; done

work=$(mktemp -d)
cleanup() {
  case $(state) in
    "" | not-installed) ;;
    *) dpkg -P linechain >/dev/null || true ;;
  esac
  rm -rf "$work"
}
trap cleanup EXIT

# A minimal system may keep manual pages and documents out of every
# installation (path-exclude in /etc/dpkg/dpkg.cfg.d); the page is wanted here.
dpkg --path-include='/usr/share/man/man1/linechain.1*' --path-include='/usr/share/doc/linechain/*' \
  -i "$deb"
installed || fail "dpkg -i did not install linechain"

# The program from PATH, on a copy of the sample batch.
hash -r
[ "$(command -v linechain)" = /usr/bin/linechain ] ||
  fail "linechain on PATH is $(command -v linechain || echo nothing), not /usr/bin/linechain"
check_sample_batch "$work"

# The manual page, where man looks for it.
page=$(man -w linechain) || fail "man -w linechain finds no page"
case $page in
  /usr/share/man/man1/linechain.1*) ;;
  *) fail "man -w linechain gives $page" ;;
esac
man -P cat linechain 2>/dev/null | grep -q '^DIAGNOSTICS' || fail "man linechain shows no DIAGNOSTICS"

# Removed again, nothing of it stays: no file, no folder it brought.
dpkg -r linechain
case $(state) in
  "" | not-installed) ;;
  *) fail "dpkg -r left linechain in the state $(state)" ;;
esac
hash -r
command -v linechain >/dev/null && fail "linechain is still on PATH: $(command -v linechain)"
for f in "${files[@]}" "${new_dirs[@]}"; do [ ! -e "$f" ] || fail "$f is left after dpkg -r"; done
echo "The .deb installs, runs from PATH, shows its manual page and leaves nothing behind."
