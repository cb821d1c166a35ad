# The documents that go beside the program, made from the sources when the
# build is configured: the manual page with the version in its footer, the
# user's README, the Debian copyright file, and text files with CR LF line
# ends for Windows. cmake/Packaging.cmake says which package takes which.
#
# Lines are walked with string(FIND) rather than as CMake lists, so that a
# semicolon or a bracket in the text stays as it is.

# The manual page with "linechain VERSION" as the footer's source field,
# the fourth argument of its .TH line; nothing else of the page changes.
function(linechain_manual_page in out version)
  file(READ ${in} page)
  set(arg "(\"[^\"\n]*\"|[^ \"\n]+)")
  string(REGEX MATCH "(^|\n)\\.TH +${arg} +${arg} +${arg} +${arg}" th "${page}")
  if(NOT th)
    message(FATAL_ERROR "${in}: no .TH line with a title, section, date and source")
  endif()
  string(REGEX REPLACE "^(\n?\\.TH +${arg} +${arg} +${arg} +)${arg}$"
    "\\1\"linechain ${version}\"" versioned "${th}")
  string(REPLACE "${th}" "${versioned}" page "${page}")
  file(WRITE ${out} "${page}")
endfunction()

# The anchor a Markdown heading gets: lower case, blanks to hyphens, other
# punctuation dropped.
function(_linechain_anchor heading out_var)
  string(TOLOWER "${heading}" a)
  string(REGEX REPLACE "[^a-z0-9 _-]" "" a "${a}")
  string(REPLACE " " "-" a "${a}")
  set(${out_var} "${a}" PARENT_SCOPE)
endfunction()

# Fails the configure where a Markdown document links to anything but its
# own headings, a web address, or one of the files installed beside it.
function(linechain_check_links name text beside)
  set(anchors "")
  set(rest "${text}\n")
  string(FIND "${rest}" "\n" nl)
  while(nl GREATER_EQUAL 0)
    string(SUBSTRING "${rest}" 0 ${nl} line)
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${rest}" ${nl} -1 rest)
    if(line MATCHES "^#+ (.+)$")
      _linechain_anchor("${CMAKE_MATCH_1}" anchor)
      string(APPEND anchors "<${anchor}>")
    endif()
    string(FIND "${rest}" "\n" nl)
  endwhile()
  set(rest "${text}")
  while(rest MATCHES "\\]\\(([^)]*)\\)")
    set(target "${CMAKE_MATCH_1}")
    string(FIND "${rest}" "](${target})" at)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    if(target MATCHES "^#(.*)$")
      string(FIND "${anchors}" "<${CMAKE_MATCH_1}>" found)
    elseif(target MATCHES "^https?://")
      set(found 0)
    else()
      list(FIND beside "${target}" found)
    endif()
    if(found LESS 0)
      message(FATAL_ERROR "${name} would link to ${target}, which is not installed beside it")
    endif()
  endwhile()
endfunction()

# The user's README: README.md without the sections for those who build,
# test and package the program, its link to the track format pointed at the
# copy installed beside it (named `track_format`). With `windows` the
# Windows section stays in, but for its part on building. `beside` lists
# the files installed beside it.
function(linechain_user_readme in out track_format windows beside)
  set(developers_only "## Set-up on a fresh machine" "## Fuzzing" "## Packages" "## Benchmark"
    "## Layout")
  if(windows)
    list(APPEND developers_only "### Building for Windows")
  else()
    list(APPEND developers_only "## Windows")
  endif()
  file(READ ${in} readme)
  set(user "")
  set(keep ON)
  set(dropped_level 0)
  string(FIND "${readme}" "\n" nl)
  while(nl GREATER_EQUAL 0)
    string(SUBSTRING "${readme}" 0 ${nl} line)
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${readme}" ${nl} -1 readme)
    # A heading left out drops everything up to the next heading of its
    # level or above.
    if(line MATCHES "^(##+) ")
      string(LENGTH "${CMAKE_MATCH_1}" level)
      list(FIND developers_only "${line}" dropped)
      if(dropped GREATER_EQUAL 0)
        set(keep OFF)
        set(dropped_level ${level})
        list(REMOVE_ITEM developers_only "${line}")
      elseif(keep OR level LESS_EQUAL dropped_level)
        set(keep ON)
      endif()
    endif()
    if(keep)
      string(APPEND user "${line}\n")
    endif()
    string(FIND "${readme}" "\n" nl)
  endwhile()
  if(developers_only)
    message(FATAL_ERROR "${in} has no heading `${developers_only}` to leave out of the user's "
      "README; update cmake/Documents.cmake")
  endif()
  string(REPLACE "[docs/track_format.md](docs/track_format.md)"
    "[${track_format}](${track_format})" user "${user}")
  linechain_check_links("The user's README" "${user}" "${beside}")
  file(WRITE ${out} "${user}")
endfunction()

# The machine-readable Debian copyright file, its licence text and holder
# taken from LICENSE.
function(linechain_debian_copyright license out contact)
  file(READ ${license} text)
  if(NOT text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "${license}: not the MIT licence with one copyright line")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  set(body "${CMAKE_MATCH_2}")
  # One blank before every line of the licence, " ." for an empty one.
  string(REGEX REPLACE "\n+$" "" body "${body}")
  string(REPLACE "\n" "\n " body " ${body}")
  string(REPLACE "\n \n" "\n .\n" body "${body}")
  file(WRITE ${out} "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: linechain
Upstream-Contact: ${contact}

Files: *
Copyright: ${holder}
License: Expat
${body}
")
endfunction()

# A text file with every line ending in CR LF, for Windows.
function(linechain_crlf in out)
  file(READ ${in} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${out} "${text}")
endfunction()

# A file compressed as Debian wants it: the most compression, and neither
# name nor time stamp in the header, so that the same input gives the same
# bytes.
function(linechain_gzip in out)
  find_program(LINECHAIN_GZIP gzip REQUIRED)
  execute_process(COMMAND ${LINECHAIN_GZIP} -9n -c ${in} OUTPUT_FILE ${out}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${in} failed")
  endif()
endfunction()
