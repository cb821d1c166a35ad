#!/usr/bin/env bash
# Treats the .deb as a packager and a user would: lintian finds no error and
# no warning in it (its whole output is shown), its control fields and
# files are what they should be, and its checksum file matches; then it is
# installed into this machine with dpkg, linechain runs from PATH on a copy
# of the sample batch and prints the package's version, man finds its
# compressed page, and once removed nothing of it is left. It needs root
# and changes the machine while it runs, so CI runs it (.ci/run), never a
# developer's test suite. It refuses to run where linechain is installed
# already, and removes the package again however it ends.
#
#   deb_test.sh PACKAGE_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*" >&2
  exit 1
}
# shellcheck source=sample_batch.sh
. "$root/tests/package/sample_batch.sh"
version=$(project_version)
name=linechain_${version}_$(dpkg --print-architecture).deb
deb=$(cd "$1" && pwd)/$name

[ "$(id -u)" -eq 0 ] || die "installing a package needs root"
[ -f "$deb" ] || die "$deb is missing (cmake --workflow --preset deb)"
# installed, config-files, not-installed, or nothing for a package dpkg never saw.
state() { dpkg-query -W -f='${db:Status-Status}' linechain 2>/dev/null || true; }
installed() { [ "$(state)" = installed ]; }

(cd "$(dirname "$deb")" && sha256sum --quiet -c "$name.sha256") || fail "$name does not match $name.sha256"

# lintian as Debian runs it on an upload, with the pedantic and info tags
# shown too: no error, no warning.
echo "lintian --pedantic -I -E $name:"
report=$(lintian --pedantic -I -E "$deb" 2>&1) || true
echo "$report"
if grep -q '^[EW]: ' <<<"$report"; then fail "lintian reports errors or warnings"; fi

# The control fields a user and apt see. The version is the program's, less
# a Debian revision if the package has one.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = linechain ] || fail "Package: $(field Package)"
[ "$(field Version | sed 's/-[^-]*$//')" = "$version" ] ||
  fail "Version: $(field Version), project version $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no extended description: $(field Description)"
# Linked against the system's libraries, which dpkg-shlibdeps names.
case $(field Depends) in
  *libc6*libstdc++6*) ;;
  *) fail "Depends: $(field Depends), not the C and C++ libraries" ;;
esac

# What the package holds, and which of its folders the machine has already.
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | LC_ALL=C sort)
mapfile -t dirs < <(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { sub(/^\./, "", $6); sub(/\/$/, "", $6); print $6 }')
expected="/usr/bin/linechain
/usr/share/doc/linechain/README.md
/usr/share/doc/linechain/changelog.gz
/usr/share/doc/linechain/copyright
/usr/share/doc/linechain/track_format.md
/usr/share/man/man1/linechain.1.gz"
[ "$(printf '%s\n' "${files[@]}")" = "$expected" ] ||
  fail "the package holds:"$'\n'"$(printf '%s\n' "${files[@]}")"$'\n'"expected:"$'\n'"$expected"
new_dirs=()
for d in "${dirs[@]}"; do [ -d "$d" ] || new_dirs+=("$d"); done
[ -z "$(state)" ] || [ "$(state)" = not-installed ] ||
  die "linechain is known to dpkg already ($(state)); this test would replace it"
for f in "${files[@]}"; do [ ! -e "$f" ] || die "$f exists already; this test would replace it"; done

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
# installation (path-exclude in /etc/dpkg/dpkg.cfg.d); they are wanted here.
dpkg --path-include='/usr/share/man/man1/linechain.1*' --path-include='/usr/share/doc/linechain/*' \
  -i "$deb"
installed || die "dpkg -i did not install linechain"

# The program from PATH, on a copy of the sample batch: a stripped,
# position-independent program that uses the system's libraries.
hash -r
[ "$(command -v linechain)" = /usr/bin/linechain ] ||
  die "linechain on PATH is $(command -v linechain || echo nothing), not /usr/bin/linechain"
case $(file -b /usr/bin/linechain) in
  *"pie executable"*"dynamically linked"*", stripped"*) ;;
  *) fail "/usr/bin/linechain: $(file -b /usr/bin/linechain)" ;;
esac
check_sample_batch "$work/sample"
check_version "$version" lf linechain

# The manual page, compressed, where man looks for it, its footer with the
# version.
page=$(man -w linechain) || fail "man -w linechain finds no page"
[ "$page" = /usr/share/man/man1/linechain.1.gz ] || fail "man -w linechain gives $page"
check_page_version /usr/share/man/man1/linechain.1.gz "$version"
man -P cat linechain 2>/dev/null | grep -q '^DIAGNOSTICS' || fail "man linechain shows no DIAGNOSTICS"

# The documents: the README's links lead to files beside it, the copyright
# file is machine-readable with the licence, the changelog is Debian's,
# newest entry first.
doc=/usr/share/doc/linechain
check_readme_links "$doc/README.md"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "$doc/copyright is not machine-readable: $(head -1 "$doc/copyright")"
grep -qx 'License: Expat' "$doc/copyright" || fail "$doc/copyright names no Expat (MIT) licence"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(field Version)" ] ||
  fail "changelog.gz's newest entry is $(dpkg-parsechangelog -l "$work/changelog" -S Version)"

# Removed again, nothing of it stays: no file, no folder it brought.
dpkg -r linechain
case $(state) in
  "" | not-installed) ;;
  *) fail "dpkg -r left linechain in the state $(state)" ;;
esac
hash -r
command -v linechain >/dev/null && fail "linechain is still on PATH: $(command -v linechain)"
for f in "${files[@]}" "${new_dirs[@]}"; do [ ! -e "$f" ] || fail "$f is left after dpkg -r"; done

[ "$failures" -eq 0 ] || {
  echo "$failures failures" >&2
  exit 1
}
echo "The .deb is lintian-clean, installs, runs from PATH, shows its manual page and leaves nothing behind."
