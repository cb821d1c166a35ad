# Shared by the package tests (sourced, after $root and a `fail` function are
# set): the project's version, and the sample batch converted by the
# linechain on PATH, compared with what examples/expected says it prints and
# writes.

project_version() {
  sed -n 's/^project(linechain VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

# Converts a copy of the sample batch in `folder` (made if need be): exit
# status 0, the expected console output and track files, and no others.
check_sample_batch() { # folder
  local dir=$1 expected=$root/examples/expected status=0 trk
  mkdir -p "$dir"
  find "$root/examples" -maxdepth 1 -type f -exec cp {} "$dir" \;
  (cd "$dir" && linechain >console.out) || status=$?
  [ "$status" -eq 0 ] || fail "linechain ended with status $status on the sample batch"
  cmp "$expected/console.txt" "$dir/console.out" || fail "console output differs"
  for trk in "$expected"/*.trk; do
    cmp "$trk" "$dir/${trk##*/}" || fail "${trk##*/} differs"
  done
  [ "$(cd "$dir" && ls ./*.trk)" = "$(cd "$expected" && ls ./*.trk)" ] ||
    fail "other track files than expected: $(cd "$dir" && ls ./*.trk)"
}
