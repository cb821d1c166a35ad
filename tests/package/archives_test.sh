#!/usr/bin/env bash
# Takes the .tar.gz and the .zip apart: each holds exactly the files it
# should, the .tar.gz's program converts the sample batch as expected, and
# the .zip's linechain.exe is the one the windows build made.
#
#   archives_test.sh PACKAGE_DIR WINDOWS_BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
packages=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# shellcheck source=sample_batch.sh
. "$root/tests/package/sample_batch.sh"
version=$(project_version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The file names an archive holds (folders aside), sorted, against a list.
check_listing() { # archive, expected names one a line
  local got
  got=$(cmake -E tar tf "$1" | grep -v '/$' | LC_ALL=C sort)
  [ "$got" = "$2" ] || fail "${1##*/} holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$2"
}

tgz=$packages/linechain-$version-Linux.tar.gz
top=linechain-$version-Linux
check_listing "$tgz" "$top/bin/linechain
$top/share/doc/linechain/README.md
$top/share/man/man1/linechain.1"
tar -xzf "$tgz" -C "$work"
cmp "$root/README.md" "$work/$top/share/doc/linechain/README.md" || fail "README.md differs"
cmp "$root/docs/linechain.1" "$work/$top/share/man/man1/linechain.1" || fail "linechain.1 differs"
# Unpacked and put on PATH, the program converts the sample batch.
PATH="$work/$top/bin:$PATH" check_sample_batch "$work/sample"

zip=$packages/linechain-$version-win64.zip
top=linechain-$version-win64
check_listing "$zip" "$top/README.txt
$top/linechain.exe"
(cd "$work" && cmake -E tar xf "$zip")
cmp "$windows/linechain.exe" "$work/$top/linechain.exe" || fail "linechain.exe is not the windows build's"
# The README for Windows: the same text, every line ending CR LF.
readme=$work/$top/README.txt
if grep -q $'[^\r]$' "$readme" || grep -q '^$' "$readme"; then fail "README.txt has a line without CR LF"; fi
sed 's/\r$//' "$readme" | cmp - "$root/README.md" || fail "README.txt is not README.md"

[ "$failures" -eq 0 ] || exit 1
echo "The .tar.gz and the .zip hold what they should."
