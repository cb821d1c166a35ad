# Warnings for every target of the project, through one interface target.
# Warnings are errors only where LINECHAIN_WERROR asks for it: the presets of
# development and CI builds do, a plain or release build does not, so that a
# newer compiler's new warning never stops a user's build.
option(LINECHAIN_WERROR "Treat warnings as errors" OFF)

add_library(linechain_warnings INTERFACE)
target_compile_options(linechain_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${LINECHAIN_WERROR}>:-Werror>)
# GCC 12 takes std::string concatenation inlined at -O2 for overlapping
# copies (-Wrestrict): a false report from its own library headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(linechain_warnings INTERFACE -Wno-restrict)
endif()
