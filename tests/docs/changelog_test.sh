#!/usr/bin/env bash
# CHANGELOG.md as the .deb's changelog (cmake/DebianChangelog.cmake): the
# conversion accepts it (its newest version is the project's, its lines fit),
# and dpkg reads back every released version with its date, newest first,
# without a warning.
#
#   changelog_test.sh CMAKE CHANGELOG.md DebianChangelog.cmake VERSION WORK_DIR
set -euo pipefail
cmake=$1 changelog=$2 script=$3 version=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
"$cmake" -D CHANGELOG="$changelog" -D OUTPUT="$work/changelog" -D VERSION="$version" \
  -D MAINTAINER="linechain maintainers <maintainers@example.org>" -P "$script"

# Every released version of CHANGELOG.md, with the RFC 2822 date of its day.
expected=$(sed -n 's/^## \[\([0-9.]*\)\] - \([0-9-]*\)$/\1 \2/p' "$changelog" |
  while read -r v d; do printf 'Version: %s\nDate: %s\n' "$v" "$(date -u -R -d "$d")"; done)
command -v dpkg-parsechangelog >/dev/null || {
  echo "dpkg-parsechangelog not found (Debian package dpkg-dev): the conversion alone was checked"
  exit 0
}
got=$(dpkg-parsechangelog -l "$work/changelog" --all --format rfc822 2>"$work/warnings" |
  grep -E '^(Version|Date):')
if [ -s "$work/warnings" ]; then
  echo "dpkg-parsechangelog warns:" >&2
  cat "$work/warnings" >&2
  exit 1
fi
if [ "$got" != "$expected" ]; then
  printf 'dpkg reads:\n%s\nCHANGELOG.md says:\n%s\n' "$got" "$expected" >&2
  exit 1
fi
