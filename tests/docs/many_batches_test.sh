#!/usr/bin/env bash
# Runs the commands of the README's "Many batches" section, exactly as written
# there, on trees of small batch folders, with the built program first on
# PATH, and checks every folder afterwards.
#
#   many_batches_test.sh README.md EXAMPLES_DIR PROGRAM_DIR WORK_DIR
#
# A good batch is a copy of the sample batch (EXAMPLES_DIR), whose console
# output and track files must equal those in EXAMPLES_DIR/expected; a failing
# batch names a data file that does not exist.
set -euo pipefail
readme=$1 examples=$(cd "$2" && pwd) program_dir=$(cd "$3" && pwd) work=$4
expected=$examples/expected
export PATH="$program_dir:$PATH"
failures=0
fail() {
  echo "FAIL ($case): $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"

# The section's indented code blocks, one file each: block1, block2, ...
awk -v dir="$work" '
  insec && /^    / { if (!open) { n++; open = 1 } print substr($0, 5) > (dir "/block" n); next }
  { open = 0 }
  /^## / { insec = ($0 == "## Many batches") }
' "$readme"
sequential= parallel=
for block in "$work"/block*; do
  [ -e "$block" ] || break
  if grep -q -- ' -P ' "$block"; then parallel=$(cat "$block"); else sequential=$(cat "$block"); fi
done
if [ -z "$sequential" ] || [ -z "$parallel" ] || [ "$(ls "$work" | grep -c '^block')" -ne 2 ]; then
  echo "FAIL: README.md, section \"Many batches\": expected two indented command blocks," \
    "one without and one with xargs -P; found:" >&2
  cat "$work"/block* >&2 2>/dev/null || true
  exit 1
fi

good_batch() {
  mkdir -p "$1"
  cp "$examples/datlist.txt" "$examples"/*.dat "$1/"
}
bad_batch() {
  mkdir -p "$1"
  printf 'missing.dat\r\n' >"$1/datlist.txt"
}
# A folder without datlist.txt, which no command may touch.
other_folder() {
  mkdir -p "$1"
  cp "$examples"/road.dat "$1/"
}

# Every batch folder keeps its console output in linechain.log.
converted() {
  local f
  for f in console.txt:linechain.log road.trk:road.trk river.trk:river.trk; do
    cmp -s "$expected/${f%%:*}" "$1/${f#*:}" || return 1
  done
}
untouched() {
  [ -z "$(find "$1" -name linechain.log -o -name '*.trk')" ]
}
check_converted() { converted "$tree/$1" || fail "$1 is not converted as expected"; }
check_untouched() { untouched "$tree/$1" || fail "$1 was touched: $(ls "$tree/$1" | tr '\n' ' ')"; }
check_failed() {
  [ "$(cat "$tree/$1/linechain.log" 2>/dev/null)" = $'File open error (missing.dat)\r' ] ||
    fail "$1/linechain.log does not hold the failure message"
  grep -qF -- "./$1" <<<"$out" || fail "the failing folder ./$1 is not reported"
}
# Runs a command at the top of the tree; sets status and out (standard output
# and error). Through a pipe rather than a file: the command substitution
# ends only when every process holding the pipe has ended, so batches that
# still run after xargs has given up are waited for.
run() {
  status=0
  out=$(cd "$tree" && sh -c "$1" 2>&1) || status=$?
  echo "--- $case: status $status" >&2
  [ -z "$out" ] || printf '%s\n' "$out" >&2
}

for mode in sequential parallel; do
  command=${!mode}

  # Every batch good: all converted, nested folders and blanks in names too,
  # more batches than cores.
  case="$mode, all good"
  tree=$work/$mode-good
  good_batch "$tree/a"
  good_batch "$tree/c d/e"
  good_batch "$tree/f"
  good_batch "$tree/g h"
  other_folder "$tree/x"
  run "$command"
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  [ -z "$out" ] || fail "output on a good run"
  for folder in a "c d/e" f "g h"; do check_converted "$folder"; done
  check_untouched x

  # One batch fails.
  case="$mode, one failing"
  tree=$work/$mode-failing
  good_batch "$tree/a"
  bad_batch "$tree/b"
  good_batch "$tree/c d/e"
  other_folder "$tree/x"
  run "$command"
  [ "$status" -ne 0 ] || fail "exit status 0 after a failing batch"
  check_failed b
  for folder in a "c d/e"; do
    grep -qF -- "./$folder" <<<"$out" && fail "$folder is reported, but did not fail"
  done
  check_untouched x
  if [ "$mode" = sequential ]; then
    # In order: the folder before the failing one is done, the one after it
    # never starts.
    check_converted a
    check_untouched "c d/e"
  else
    # Batches run side by side: each good one is done or never started.
    for folder in a "c d/e"; do
      converted "$tree/$folder" || untouched "$tree/$folder" || fail "$folder is half converted"
    done
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "The README's many-batches commands do what it says."
