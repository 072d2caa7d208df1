# Installation and the Debian package: the programs, the desktop entry with its icon and the SER
# MIME type, and a manual page per program made from its own --help at build time.
# Everything takes its version from project(): the programs print it, the manual pages carry it
# in their footer and the package in its Version field.
include(GNUInstallDirs)

set(VORLISK_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(VORLISK_MAN_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate-man-page.sh)

# The manual page of one program, rebuilt whenever the program is. Debian keeps its manual pages
# compressed, so the page is gzip'd when gzip is there.
find_program(VORLISK_GZIP gzip)
function(vorlisk_install_man_page target)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  if(VORLISK_GZIP)
    string(APPEND page .gz)
  endif()
  set(extra ${VORLISK_DATA_DIR}/man/${target}.h2m)
  set(template ${VORLISK_DATA_DIR}/man/${target}.1.in)
  if(CMAKE_CROSSCOMPILING)
    set(fallback_env VORLISK_MAN_FALLBACK=1)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env ${fallback_env}
      bash ${VORLISK_MAN_GENERATOR} $<TARGET_FILE:${target}> ${PROJECT_VERSION} ${extra} ${template} ${page}
    DEPENDS ${target} ${VORLISK_MAN_GENERATOR} ${extra} ${template}
    COMMENT "Writing the manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

install(TARGETS vorlisk-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
vorlisk_install_man_page(vorlisk-cli)

if(TARGET vorlisk)
  install(TARGETS vorlisk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  vorlisk_install_man_page(vorlisk)
  install(FILES ${VORLISK_DATA_DIR}/vorlisk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${VORLISK_DATA_DIR}/icons/vorlisk.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${VORLISK_DATA_DIR}/icons/vorlisk-256.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME vorlisk.png)
  # SER files have no MIME type in the shared database; this one lets "Open with" offer Vorlisk.
  install(FILES ${VORLISK_DATA_DIR}/mime/vorlisk.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
endif()

# The licence and the release notes where Debian keeps them: share/doc/vorlisk/copyright, in
# Debian's machine-readable form, and changelog.gz, compressed without a time stamp. The
# changelog's first entry carries the project's version (tests/scripts/package.sh checks it).
set(VORLISK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlisk)
install(FILES ${VORLISK_DATA_DIR}/debian/copyright DESTINATION ${VORLISK_DOC_DIR})
if(VORLISK_GZIP)
  set(changelog ${CMAKE_BINARY_DIR}/doc/changelog)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${VORLISK_DATA_DIR}/debian/changelog ${changelog}
    COMMAND ${VORLISK_GZIP} -9nf ${changelog}
    DEPENDS ${VORLISK_DATA_DIR}/debian/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(vorlisk_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${VORLISK_DOC_DIR})
else()
  install(FILES ${VORLISK_DATA_DIR}/debian/changelog DESTINATION ${VORLISK_DOC_DIR})
endif()

# The Debian package: vorlisk_<version>_<arch>.deb, installed under /usr. Its dependencies are
# computed by dpkg-shlibdeps from the libraries the programs link. The icon, MIME, desktop and
# manual-page caches are refreshed by the triggers of the packages that own them, so the package
# needs no maintainer scripts.
set(VORLISK_PACKAGE_MAINTAINER "Vorlisk developers <vorlisk@example.org>"
  CACHE STRING "Maintainer field of the Debian package (Name <address>)")
set(VORLISK_PACKAGE_HOMEPAGE "" CACHE STRING "Homepage field of the Debian package (left out when empty)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlisk)
set(CPACK_PACKAGE_VENDOR "Vorlisk developers")
set(CPACK_PACKAGE_CONTACT "${VORLISK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "centre and crop planetary videos for stacking")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vorlisk helps amateur astronomers who film planets through a telescope with a
webcam or planetary camera. In every frame of an AVI capture it finds the
planet (the intensity-weighted centre of the pixels above a threshold), cuts a
fixed square around it, scales the levels and writes the crops as a new, much
smaller AVI (24-bit colour or 8-bit grey Y800) in which the planet stands
still, ready for stacking software.
.
The package holds the window (vorlisk) and the command-line tool for batch
work and scripts (vorlisk-cli).]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLISK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FFmpeg's libraries and cfitsio are opened when a file needs them, where dpkg-shlibdeps does not
# look.
list(JOIN VORLISK_RUNTIME_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(VORLISK_PACKAGE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORLISK_PACKAGE_HOMEPAGE}")
endif()
include(CPack)
