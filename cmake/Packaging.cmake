# `make package`: a Debian package of the installed program, built by CPack, for people who install
# it directly. Its program is the one `make run` builds, with the lean FFmpeg linked in, so it depends
# on no FFmpeg package, whose names change with every Debian release. Its dependencies on shared
# libraries are computed from the binary by dpkg-shlibdeps, never listed by hand: on Debian 13 the
# libraries renamed by the 64-bit time transition (libasound2t64, libssl3t64, libqt6core6t64) provide
# Debian 12's names at their own versions, so one package installs on both. Only what the binary
# cannot show is named: Qt's X11 platform plugin, which Qt loads at run time. The face's font is
# compiled into the program (assets/font), so no font package is needed.
# VELNOR_VERSION is set in the top-level CMakeLists.txt.

# Documentation Debian asks of every package: the copyright notice, and the changelog compressed
# reproducibly (no name or time stamp in the gzip header).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/velnor)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_BINARY_DIR}/packaging/velnor.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/desktop/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/desktop/velnor.1 > ${CMAKE_BINARY_DIR}/packaging/velnor.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/desktop/changelog ${CMAKE_SOURCE_DIR}/desktop/velnor.1)
add_custom_target(velnor_package_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_BINARY_DIR}/packaging/velnor.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${doc_dir})
if(VELNOR_FFMPEG STREQUAL "bundled")
  # The copyright names the embedded FFmpeg, its exact source and its licence; the configure line
  # says which parts of it are in; lintian is told why a copy of a Debian library is inside.
  if(VELNOR_FFMPEG_EMBEDDED_VERSION)
    set(VELNOR_FFMPEG_EMBEDDED_SOURCE "${VELNOR_FFMPEG_EMBEDDED_VERSION}")
  else()
    message(WARNING "The lean FFmpeg was built from a source tree of unknown Debian version "
      "(VELNOR_FFMPEG_SRC); the package's copyright cannot name it.")
    set(VELNOR_FFMPEG_EMBEDDED_SOURCE "(a source tree given at build time, version unknown)")
    set(VELNOR_FFMPEG_EMBEDDED_VERSION "<version>")
  endif()
  file(READ ${CMAKE_SOURCE_DIR}/desktop/copyright velnor_copyright)
  file(READ ${CMAKE_SOURCE_DIR}/desktop/copyright-ffmpeg.in velnor_copyright_ffmpeg)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/copyright CONTENT "${velnor_copyright}${velnor_copyright_ffmpeg}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/desktop/copyright ${CMAKE_SOURCE_DIR}/desktop/copyright-ffmpeg.in)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${doc_dir})
  install(FILES ${VELNOR_FFMPEG_CONFIGURE_LINE} DESTINATION ${doc_dir} RENAME ffmpeg-configure.txt)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/velnor.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velnor)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/copyright DESTINATION ${doc_dir})
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/velnor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velnor)
set(CPACK_PACKAGE_VERSION ${VELNOR_VERSION})
set(CPACK_PACKAGE_VENDOR "Velnor")
set(CPACK_PACKAGE_CONTACT "林澈 <linche@velnor.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small internet radio player")
set(CPACK_PACKAGE_DESCRIPTION
  "Velnor plays ten preset Chinese internet radio stations from a small window\n"
  "with a classic skin. It keeps a station on the air by itself, reconnecting\n"
  "after network problems, hides to the notification area while it plays, and\n"
  "answers the desktop's media keys and media controls (MPRIS).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "林澈 <linche@velnor.net>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.velnor.net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins at run time, so no library dependency names them. The program prefers
# X11 (qt6-qpa-plugins holds that plugin), which Wayland desktops provide through XWayland; Qt's own
# Wayland platform (qt6-wayland) serves a session without XWayland, so it is recommended: installed
# by default, and removable where every session has an X server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
