# `make package`: a Debian package of the installed program, built by CPack. Its dependencies on
# shared libraries are computed from the binary by dpkg-shlibdeps, never listed by hand; only
# what the binary cannot show is named: the font the face is drawn in.
set(VELNOR_VERSION 1.0.0)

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
install(FILES ${CMAKE_SOURCE_DIR}/desktop/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${doc_dir})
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
