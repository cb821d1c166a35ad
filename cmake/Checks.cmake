# Source checks beside the tests: `tidy` runs clang-tidy with the checks of
# .clang-tidy over the program's sources, failing on any finding; the test
# `format` (tests/CMakeLists.txt) fails on any source that clang-format, with
# .clang-format, would change. Both tools are held to the version CI installs,
# since another version lays out and reports differently: either check is
# left out, with a note, where its tool is missing or of another version.

# The program's sources are those its two targets are built from.
get_target_property(linechain_core_sources linechain_core SOURCES)
get_target_property(linechain_main_sources linechain SOURCES)
set(linechain_program_sources ${linechain_core_sources} ${linechain_main_sources})

set(LINECHAIN_CLANG_VERSION 14)

# Sets `out` to `tool` when its --version names LINECHAIN_CLANG_VERSION, else
# empties it and says why at configure time.
function(linechain_check_version tool out what)
  if(NOT tool)
    message(STATUS "${what} not found: ${ARGN}")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${tool} --version OUTPUT_VARIABLE text ERROR_QUIET)
  set(version "")
  if(text MATCHES "version ([0-9]+)")
    set(version ${CMAKE_MATCH_1})
  endif()
  if(NOT version)
    message(STATUS "${tool} names no version: ${ARGN}")
    set(${out} "" PARENT_SCOPE)
    return()
  elseif(NOT version STREQUAL LINECHAIN_CLANG_VERSION)
    message(STATUS "${tool} is version ${version}, not ${LINECHAIN_CLANG_VERSION}: ${ARGN}")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(${out} ${tool} PARENT_SCOPE)
endfunction()

find_program(LINECHAIN_CLANG_TIDY NAMES clang-tidy-${LINECHAIN_CLANG_VERSION} clang-tidy)
linechain_check_version("${LINECHAIN_CLANG_TIDY}" linechain_clang_tidy clang-tidy
  "the tidy target is left out (Debian package clang-tidy-${LINECHAIN_CLANG_VERSION})")
if(linechain_clang_tidy)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  add_custom_target(tidy
    COMMAND ${linechain_clang_tidy} -p ${CMAKE_BINARY_DIR} --quiet --warnings-as-errors=*
      --extra-arg=-Wno-unknown-warning-option
      ${linechain_program_sources}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "clang-tidy over the program's sources"
    VERBATIM)
endif()

file(GLOB_RECURSE linechain_all_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cc ${CMAKE_SOURCE_DIR}/src/*.h
  ${CMAKE_SOURCE_DIR}/tests/*.cc ${CMAKE_SOURCE_DIR}/tests/*.h
  ${CMAKE_SOURCE_DIR}/fuzz/*.cc ${CMAKE_SOURCE_DIR}/fuzz/*.h
  ${CMAKE_SOURCE_DIR}/bench/*.cc ${CMAKE_SOURCE_DIR}/bench/*.h)
find_program(LINECHAIN_CLANG_FORMAT NAMES clang-format-${LINECHAIN_CLANG_VERSION} clang-format)
linechain_check_version("${LINECHAIN_CLANG_FORMAT}" linechain_clang_format clang-format
  "the format test is left out (Debian package clang-format-${LINECHAIN_CLANG_VERSION})")
