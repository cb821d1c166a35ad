# What `cmake --install` puts where, and the packages CPack makes of it
# (README, Packages). LINECHAIN_LAYOUT chooses the layout:
# - unix (the default on Linux): the program in bin/, the manual page in
#   share/man/man1/, and in share/doc/linechain/ the user's README, the
#   track format it links to, LICENSE and CHANGELOG.md; a user's
#   `cmake --install` puts them under /usr/local;
# - debian (the deb preset): the same under /usr as Debian has it, the
#   manual page and the changelog compressed with gzip -9n, the licence in
#   the machine-readable copyright file; CPack makes the .deb;
# - portable (the tgz and aarch64 presets, and always on Windows):
#   everything in one folder, the program, the manual page (not on
#   Windows), the user's README, the track format, LICENSE and
#   CHANGELOG.md; CPack makes linechain-X.Y.Z-ARCH-linux.tar.gz, or
#   linechain-X.Y.Z-x86_64-windows.zip with the texts as .txt files with
#   CR LF line ends.
# Every package is stripped, gets a .sha256 file beside it that
# `sha256sum -c` reads, and with SOURCE_DATE_EPOCH set holds every file
# with that time, so that a build from the same commit makes the same bytes.
include(GNUInstallDirs)
include(cmake/Documents.cmake)
include(cmake/DebianChangelog.cmake)

if(WIN32)
  set(LINECHAIN_LAYOUT portable CACHE STRING "What `cmake --install` puts where" FORCE)
else()
  set(LINECHAIN_LAYOUT unix CACHE STRING "What `cmake --install` puts where: unix, debian, portable")
endif()
set_property(CACHE LINECHAIN_LAYOUT PROPERTY STRINGS unix debian portable)
if(NOT LINECHAIN_LAYOUT MATCHES "^(unix|debian|portable)$")
  message(FATAL_ERROR "LINECHAIN_LAYOUT is ${LINECHAIN_LAYOUT}: unix, debian or portable")
endif()

set(LINECHAIN_MAINTAINER "linechain maintainers <maintainers@users.noreply.c-seed-0a80f148.example>"
  CACHE STRING "Maintainer named in the packages")

# The documents, made afresh whenever a source of theirs changes.
set(docs ${CMAKE_BINARY_DIR}/docs)
file(MAKE_DIRECTORY ${docs})
foreach(source README.md docs/track_format.md docs/linechain.1 LICENSE CHANGELOG.md
    cmake/Documents.cmake cmake/DebianChangelog.cmake)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${source})
endforeach()
linechain_manual_page(${CMAKE_SOURCE_DIR}/docs/linechain.1 ${docs}/linechain.1 ${PROJECT_VERSION})
if(WIN32)
  set(readme README.txt)
  set(track_format track_format.txt)
  set(texts ${readme} ${track_format} LICENSE.txt CHANGELOG.txt)
elseif(LINECHAIN_LAYOUT STREQUAL debian)
  set(readme README.md)
  set(track_format track_format.md)
  set(texts ${readme} ${track_format} copyright changelog.gz)
else()
  set(readme README.md)
  set(track_format track_format.md)
  set(texts ${readme} ${track_format} LICENSE CHANGELOG.md)
endif()
file(READ ${CMAKE_SOURCE_DIR}/docs/track_format.md text)
linechain_check_links("docs/track_format.md" "${text}" "${texts}")
linechain_user_readme(${CMAKE_SOURCE_DIR}/README.md ${docs}/README.md ${track_format} "${WIN32}"
  "${texts}")

if(WIN32)
  install(TARGETS linechain RUNTIME DESTINATION .)
  linechain_crlf(${docs}/README.md ${docs}/README.txt)
  linechain_crlf(${CMAKE_SOURCE_DIR}/docs/track_format.md ${docs}/track_format.txt)
  linechain_crlf(${CMAKE_SOURCE_DIR}/LICENSE ${docs}/LICENSE.txt)
  linechain_crlf(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${docs}/CHANGELOG.txt)
  install(FILES ${docs}/README.txt ${docs}/track_format.txt ${docs}/LICENSE.txt
    ${docs}/CHANGELOG.txt DESTINATION .)
elseif(LINECHAIN_LAYOUT STREQUAL portable)
  install(TARGETS linechain RUNTIME DESTINATION .)
  install(FILES ${docs}/linechain.1 ${docs}/README.md ${CMAKE_SOURCE_DIR}/docs/track_format.md
    ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
elseif(LINECHAIN_LAYOUT STREQUAL debian)
  install(TARGETS linechain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Fails where CHANGELOG.md has no entry for the project's version.
  linechain_debian_changelog(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${docs}/changelog ${PROJECT_VERSION}
    "${LINECHAIN_MAINTAINER}")
  linechain_gzip(${docs}/linechain.1 ${docs}/linechain.1.gz)
  linechain_gzip(${docs}/changelog ${docs}/changelog.gz)
  linechain_debian_copyright(${CMAKE_SOURCE_DIR}/LICENSE ${docs}/copyright
    "${LINECHAIN_MAINTAINER}")
  install(FILES ${docs}/linechain.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${docs}/README.md ${CMAKE_SOURCE_DIR}/docs/track_format.md ${docs}/copyright
    ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(TARGETS linechain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${docs}/linechain.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${docs}/README.md ${CMAKE_SOURCE_DIR}/docs/track_format.md
    ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME linechain)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${LINECHAIN_MAINTAINER}")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
# After the install into CPack's staging folder: the symbol table is gone
# by then (CPACK_STRIP_FILES); the compiler's notes go too, and every file
# gets SOURCE_DATE_EPOCH's time (cmake/PackageStaging.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageStaging.cmake)
set(CPACK_LINECHAIN_STRIP "${CMAKE_STRIP}")
if(WIN32)
  set(CPACK_LINECHAIN_ELF OFF)
else()
  set(CPACK_LINECHAIN_ELF ON)
endif()

if(LINECHAIN_LAYOUT STREQUAL portable)
  # linechain-0.2.0-x86_64-linux.tar.gz, linechain-0.2.0-aarch64-linux.tar.gz,
  # linechain-0.2.0-x86_64-windows.zip, each with one folder of that name.
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}" platform)
  set(CPACK_PACKAGE_FILE_NAME linechain-${PROJECT_VERSION}-${platform})
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
elseif(LINECHAIN_LAYOUT STREQUAL debian)
  set(CPACK_GENERATOR DEB)
  # The usual file name (linechain_0.2.0_amd64.deb), and the run-time
  # dependencies as dpkg-shlibdeps finds them in the program.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The extended description, below the summary line.
  set(CPACK_PACKAGE_DESCRIPTION "linechain reads the list file datlist.txt in the working directory and
converts every data file named there into a track file. A data file holds
pieces of line made of point lines. Pieces that repeat an earlier piece
point for point, forwards or backwards, are dropped; the rest are chained
end to end wherever an end point of one is the same text as an end point of
another, and each chain is written as one track.

Points are opaque text: nothing is parsed, and point lines pass from the
data file to the track file unchanged but for their line ends.")
else()
  set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
