#!/usr/bin/env bash
# Takes the portable archives apart as a user would: the x86_64 and 64-bit
# ARM Linux .tar.gz and the Windows .zip. Each has a .sha256 beside it that
# `sha256sum -c` accepts and holds exactly the files it should in one
# folder; its program is stripped and built as it should be (static-pie on
# Linux, a version resource on Windows), converts the sample batch to the
# expected bytes (the ARM program under qemu-aarch64, the Windows one under
# Wine) and prints the version; its documents are the sources', the
# README's links lead to files beside it, and the Windows texts end every
# line in CR LF.
#
#   archives_test.sh PACKAGE_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
packages=$(cd "$1" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# shellcheck source=sample_batch.sh
. "$root/tests/package/sample_batch.sh"
version=$(project_version)
work=$(mktemp -d)
wineserver=
cleanup() {
  [ -z "$wineserver" ] || WINEPREFIX=$work/wine "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The checksum file sha256sum reads, for the archive beside it.
check_checksum() { # archive
  local name=${1##*/}
  [ -f "$1.sha256" ] || { fail "$name.sha256 is missing"; return; }
  grep -qx "[0-9a-f]\{64\}  $name" "$1.sha256" || fail "$name.sha256 is not \"HASH  $name\""
  (cd "$(dirname "$1")" && sha256sum --quiet -c "$name.sha256") || fail "$name does not match $name.sha256"
}

# The file names an archive holds (folders aside), sorted, against a list.
check_listing() { # archive, expected names one a line
  local got
  got=$(cmake -E tar tf "$1" | grep -v '/$' | LC_ALL=C sort)
  [ "$got" = "$2" ] || fail "${1##*/} holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$2"
}

# A text for Windows: every line ends in CR LF, and without the CRs it is
# the source's text.
check_crlf() { # file, source or - for none
  if grep -q $'[^\r]$' "$1" || grep -q '^$' "$1"; then fail "${1##*/} has a line without CR LF"; fi
  [ "$2" = - ] || sed 's/\r$//' "$1" | cmp -s - "$2" || fail "${1##*/} is not ${2#"$root"/}"
}

# The Linux archives: the same files, programs for their processors.
for arch in x86_64 aarch64; do
  top=linechain-$version-$arch-linux
  tgz=$packages/$top.tar.gz
  [ -f "$tgz" ] || { fail "$tgz is missing"; continue; }
  check_checksum "$tgz"
  check_listing "$tgz" "$top/CHANGELOG.md
$top/LICENSE
$top/README.md
$top/linechain
$top/linechain.1
$top/track_format.md"
  tar -xzf "$tgz" -C "$work"
  dir=$work/$top
  cmp "$root/LICENSE" "$dir/LICENSE" || fail "$top/LICENSE differs from LICENSE"
  cmp "$root/CHANGELOG.md" "$dir/CHANGELOG.md" || fail "$top/CHANGELOG.md differs"
  cmp "$root/docs/track_format.md" "$dir/track_format.md" || fail "$top/track_format.md differs"
  check_readme_links "$dir/README.md"
  check_page_version "$dir/linechain.1" "$version"
  # Static and position-independent, so the address randomisation stays;
  # no symbols.
  description=$(file -b "$dir/linechain")
  case $arch in
    x86_64) machine=x86-64 runner=() ;;
    aarch64) machine="ARM aarch64" runner=(qemu-aarch64) ;;
  esac
  case $description in
    *"pie executable, $machine,"*"static-pie linked"*", stripped"*) ;;
    *) fail "$top/linechain is not a stripped static-pie $machine program: $description" ;;
  esac
  check_sample_batch "$work/sample-$arch" "${runner[@]}" "$dir/linechain"
  check_version "$version" lf "${runner[@]}" "$dir/linechain"
done

# The Windows archive.
top=linechain-$version-x86_64-windows
zip=$packages/$top.zip
if [ -f "$zip" ]; then
  check_checksum "$zip"
  check_listing "$zip" "$top/CHANGELOG.txt
$top/LICENSE.txt
$top/README.txt
$top/linechain.exe
$top/track_format.txt"
  (cd "$work" && cmake -E tar xf "$zip")
  dir=$work/$top
  check_crlf "$dir/LICENSE.txt" "$root/LICENSE"
  check_crlf "$dir/CHANGELOG.txt" "$root/CHANGELOG.md"
  check_crlf "$dir/track_format.txt" "$root/docs/track_format.md"
  check_crlf "$dir/README.txt" -
  check_readme_links "$dir/README.txt"
  exe=$dir/linechain.exe
  # Stripped: no debugging sections, no symbol table.
  sections=$(x86_64-w64-mingw32-objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
  if grep -q '^\.debug' <<<"$sections"; then
    fail "linechain.exe keeps debugging sections: $(grep '^\.debug' <<<"$sections" | tr '\n' ' ')"
  fi
  if x86_64-w64-mingw32-objdump -t "$exe" | grep -q '^\['; then fail "linechain.exe keeps its symbol table"; fi
  # The version resource, as Explorer's Properties show it.
  resource=$(x86_64-w64-mingw32-windres -J coff -i "$exe" -O rc)
  for value in "FILEVERSION ${version//./, }, 0" "PRODUCTVERSION ${version//./, }, 0" \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
    'VALUE "LegalCopyright", "Copyright (c) the linechain authors"' 'VALUE "FileDescription", "'; do
    grep -qF "$value" <<<"$resource" || fail "linechain.exe's version resource lacks $value"
  done
  # Run under Wine, in a prefix of its own.
  wine=/usr/lib/wine/wine64
  wineserver=/usr/lib/wine/wineserver64
  [ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
  cmake -D ACTION=make -D WINE=$wine -D WINESERVER=$wineserver -D PREFIX="$work/wine" \
    -P "$root/tests/wine/prefix.cmake" >/dev/null
  export WINEPREFIX=$work/wine WINEDEBUG=-all
  check_sample_batch "$work/sample-windows" "$wine" "$exe"
  check_version "$version" crlf "$wine" "$exe"
else
  fail "$zip is missing"
fi

[ "$failures" -eq 0 ] || {
  echo "$failures failures" >&2
  exit 1
}
echo "The .tar.gz archives and the .zip hold what they should, and their programs run."
