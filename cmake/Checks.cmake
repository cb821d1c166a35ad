# Source checks beside the tests: `tidy` runs clang-tidy with the checks of
# .clang-tidy over the program's sources, failing on any finding; the test
# `format` (tests/CMakeLists.txt) fails on any source that clang-format, with
# .clang-format, would change. Either is left out, with a note, where its tool
# is missing.
# The program's sources are those its two targets are built from.
get_target_property(linechain_core_sources linechain_core SOURCES)
get_target_property(linechain_main_sources linechain SOURCES)
set(linechain_program_sources ${linechain_core_sources} ${linechain_main_sources})

find_program(LINECHAIN_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
if(LINECHAIN_CLANG_TIDY)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  add_custom_target(tidy
    COMMAND ${LINECHAIN_CLANG_TIDY} -p ${CMAKE_BINARY_DIR} --quiet --warnings-as-errors=*
      --extra-arg=-Wno-unknown-warning-option
      ${linechain_program_sources}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "clang-tidy over the program's sources"
    VERBATIM)
else()
  message(STATUS "clang-tidy not found: the tidy target is left out (Debian package clang-tidy)")
endif()

file(GLOB_RECURSE linechain_all_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cc ${CMAKE_SOURCE_DIR}/src/*.h
  ${CMAKE_SOURCE_DIR}/tests/*.cc ${CMAKE_SOURCE_DIR}/tests/*.h
  ${CMAKE_SOURCE_DIR}/fuzz/*.cc ${CMAKE_SOURCE_DIR}/fuzz/*.h
  ${CMAKE_SOURCE_DIR}/bench/*.cc ${CMAKE_SOURCE_DIR}/bench/*.h)
find_program(LINECHAIN_CLANG_FORMAT NAMES clang-format clang-format-14)
if(NOT LINECHAIN_CLANG_FORMAT)
  message(STATUS "clang-format not found: the format test is left out (Debian package clang-format)")
endif()
