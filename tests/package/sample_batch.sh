# Shared by the package tests (sourced, after $root and a `fail` function are
# set): the project's version, the sample batch converted by a packaged
# program and compared with what examples/expected says it prints and
# writes, the version the program prints, and the checks of the documents
# every package carries.

project_version() {
  sed -n 's/^project(linechain VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

# Converts a copy of the sample batch in `folder` (made if need be) with the
# command given (by default linechain from PATH): exit status 0, the
# expected console output and track files, and no others.
check_sample_batch() { # folder [command...]
  local dir=$1 expected=$root/examples/expected status=0 trk
  shift
  [ $# -gt 0 ] || set -- linechain
  mkdir -p "$dir"
  find "$root/examples" -maxdepth 1 -type f -exec cp {} "$dir" \;
  (cd "$dir" && "$@" >console.out) || status=$?
  [ "$status" -eq 0 ] || fail "$* ended with status $status on the sample batch"
  cmp "$expected/console.txt" "$dir/console.out" || fail "$*: console output differs"
  for trk in "$expected"/*.trk; do
    cmp "$trk" "$dir/${trk##*/}" || fail "$*: ${trk##*/} differs"
  done
  [ "$(cd "$dir" && ls ./*.trk)" = "$(cd "$expected" && ls ./*.trk)" ] ||
    fail "$*: other track files than expected: $(cd "$dir" && ls ./*.trk)"
}

# `command --version` prints "linechain VERSION" and a line end on standard
# output (CR LF allowed with `crlf`), nothing on standard error, status 0.
# It runs in an empty folder, where a program without the option would
# find no batch to convert.
check_version() { # version crlf|lf command...
  local version=$1 ends=$2 dir status=0
  shift 2
  dir=$(mktemp -d)
  (cd "$dir" && "$@" --version >out 2>err) || status=$?
  [ "$ends" = lf ] || sed -i 's/\r$//' "$dir/out"
  printf 'linechain %s\n' "$version" | cmp -s - "$dir/out" ||
    fail "$* --version printed \"$(sed -n l "$dir/out" | head -3)\", not \"linechain $version\""
  [ "$status" -eq 0 ] || fail "$* --version ended with status $status"
  [ ! -s "$dir/err" ] || fail "$* --version wrote to standard error: $(head -3 "$dir/err")"
  rm -rf "$dir"
}

# The user's README links only to its own headings, web addresses and the
# files beside it in the package.
check_readme_links() { # readme
  local readme=$1 dir target
  dir=$(dirname "$readme")
  while read -r target; do
    case $target in
      http://* | https://*) ;;
      '#'*)
        # A heading whose anchor (lower case, blanks to hyphens, other
        # punctuation dropped) is the target.
        sed -n 's/^#\{1,6\} //p' "$readme" | tr -d '\r' | tr '[:upper:]' '[:lower:]' |
          sed 's/[^a-z0-9 _-]//g; s/ /-/g' | grep -qx "${target#\#}" ||
          fail "${readme##*/} links to $target, which is no heading of it" ;;
      *) [ -f "$dir/$target" ] || fail "${readme##*/} links to $target, which is not beside it" ;;
    esac
  done < <(grep -o '\]([^)]*)' "$readme" | sed 's/^](//; s/)$//')
}

# The manual page's footer names the version.
check_page_version() { # page (plain or gzip) version
  local th
  th=$(gzip -dcf "$1" | grep -m1 '^\.TH')
  case $th in
    *" \"linechain $2\" "*) ;;
    *) fail "${1##*/}: the footer does not name linechain $2: $th" ;;
  esac
}
