# What `cmake --install` puts where, and the packages CPack makes of it
# (README, Packages): on Linux a .deb and a .tar.gz with the program, its
# manual page and the README; for Windows a .zip with linechain.exe and the
# README as a text file with CR LF line ends.

if(WIN32)
  # Everything at the top of the archive, as Windows users expect.
  install(TARGETS linechain RUNTIME DESTINATION .)
  file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS linechain RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/linechain.1 DESTINATION share/man/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/linechain)
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_STRIP_FILES ON)
endif()

set(LINECHAIN_MAINTAINER "linechain maintainers <maintainers@users.noreply.c-seed-0a80f148.example>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME linechain)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Console batch converter of line data files into track files")
set(CPACK_PACKAGE_CONTACT "${LINECHAIN_MAINTAINER}")

# Debian: the usual file name (linechain_0.1.0_amd64.deb), and the run-time
# dependencies as dpkg-shlibdeps finds them in the program (none for the
# release preset's statically linked program).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
