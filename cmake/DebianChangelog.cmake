# Turns CHANGELOG.md into a Debian changelog, the format dpkg and lintian
# read: one entry per released version, newest first, each dated at 00:00
# UTC of its day.
#
# CHANGELOG.md's shape, which this takes apart: after its preamble, a
# heading `## [X.Y.Z] - YYYY-MM-DD` per released version (`## [Unreleased]`
# and whatever follows it up to the next version is left out), `### Added`,
# `### Changed`, `### Fixed`... headings, and items that begin with `- ` and
# go on in lines indented by two blanks. Code marks (`) are dropped. The
# newest released version must be `version`, the project's.
#
# Included by cmake/Packaging.cmake, or run on its own (the docs tests do):
#   cmake -D CHANGELOG=CHANGELOG.md -D OUTPUT=changelog -D VERSION=X.Y.Z
#         -D MAINTAINER="Name <address>" -P cmake/DebianChangelog.cmake

# RFC 2822 date of 00:00 UTC on a day, for the entry's trailer line.
function(_linechain_rfc2822 year month day out_var)
  # Day of the week (0 is Sunday) by Sakamoto's method.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m "${month} - 1")
  list(GET offsets ${m} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR dow "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  list(GET weekdays ${dow} weekday)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${m} month_name)
  set(${out_var} "${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

function(linechain_debian_changelog changelog output version maintainer)
  file(READ ${changelog} text)
  set(out "")
  set(entry "")  # the version of the entry being written, if any
  set(trailer "")
  set(newest "")
  set(in_item OFF)
  string(FIND "${text}" "\n" nl)
  while(nl GREATER_EQUAL 0)
    string(SUBSTRING "${text}" 0 ${nl} line)
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${text}" ${nl} -1 text)
    string(FIND "${text}" "\n" nl)
    string(REPLACE "`" "" plain "${line}")
    if(line MATCHES "^## ")
      if(entry)
        string(APPEND out "\n${trailer}")
      endif()
      set(entry "")
      set(in_item OFF)
      if(line MATCHES "^## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        set(entry ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_2})
        set(month ${CMAKE_MATCH_3})
        set(day ${CMAKE_MATCH_4})
        if(NOT newest)
          set(newest ${entry})
        endif()
        # Leading zeros would make the numbers octal to math().
        string(REGEX REPLACE "^0" "" month "${month}")
        string(REGEX REPLACE "^0" "" day "${day}")
        _linechain_rfc2822(${year} ${month} ${day} date)
        set(trailer " -- ${maintainer}  ${date}\n")
        if(out)
          string(APPEND out "\n")
        endif()
        string(APPEND out "linechain (${entry}) unstable; urgency=medium\n\n")
        set(gap "")
      elseif(NOT line MATCHES "^## \\[Unreleased\\]$")
        message(FATAL_ERROR "${changelog}: a version heading not of the form "
          "`## [X.Y.Z] - YYYY-MM-DD`: ${line}")
      endif()
    elseif(NOT entry)
      # The preamble, and what is not released yet.
    elseif(line MATCHES "^### (.+)$")
      string(APPEND out "${gap}  ${CMAKE_MATCH_1}:\n")
      set(gap "\n")
      set(in_item OFF)
    elseif(plain MATCHES "^- (.+)$")
      string(APPEND out "  * ${CMAKE_MATCH_1}\n")
      set(in_item ON)
    elseif(in_item AND plain MATCHES "^  ([^ ].*)$")
      string(APPEND out "    ${CMAKE_MATCH_1}\n")
    elseif(line STREQUAL "")
      set(in_item OFF)
    else()
      message(FATAL_ERROR "${changelog}: in ${entry}, a line that is no heading and no item: ${line}")
    endif()
  endwhile()
  if(entry)
    string(APPEND out "\n${trailer}")
  endif()
  if(NOT newest STREQUAL version)
    message(FATAL_ERROR "${changelog}: the newest released version is "
      "`${newest}`, the project's ${version}; add its entry")
  endif()
  # Lines of changes of at most 80 characters, as Debian's tools expect (the
  # trailer line is as long as the maintainer's name and address make it).
  set(rest "${out}")
  string(FIND "${rest}" "\n" nl)
  while(nl GREATER_EQUAL 0)
    string(SUBSTRING "${rest}" 0 ${nl} line)
    string(LENGTH "${line}" length)
    if(length GREATER 80 AND line MATCHES "^  ")
      message(FATAL_ERROR "${changelog}: a line of more than 80 characters once it is "
        "a Debian changelog: ${line}")
    endif()
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${rest}" ${nl} -1 rest)
    string(FIND "${rest}" "\n" nl)
  endwhile()
  file(WRITE ${output} "${out}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  linechain_debian_changelog("${CHANGELOG}" "${OUTPUT}" "${VERSION}" "${MAINTAINER}")
endif()
