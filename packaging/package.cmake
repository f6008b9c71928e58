# The Debian package (`make package`): everything the install rules place, under /usr, with the
# package's own documents. Dependencies are computed from the binaries by dpkg-shlibdeps.
include(GNUInstallDirs)

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${CMAKE_BINARY_DIR}/packaging/changelog
          ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the changelog" VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brenvik)
set(CPACK_PACKAGE_CONTACT "Brenvik <orvel@brenvik.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "offline encrypted envelopes for text messages
Orvel locks a text message under a secret phrase into a small, self-describing
JSON vault, and opens it again. The phrase is stretched with Argon2id; the
message is sealed with XChaCha20-Poly1305. A vault can be saved as a file, as a
printable recovery sheet, or copied as one line of text.

This package holds the window program, orvel, and the command-line tool,
orvel-vault. Orvel makes no network requests and keeps no state of its own.")
include(CPack)

# The package, checked: lintian, its contents against the install rules, its programs run from
# an unpacked copy, and its desktop files validated.
find_program(ORVEL_LINTIAN lintian)
find_program(ORVEL_DPKG_DEB dpkg-deb)
if(ORVEL_LINTIAN AND ORVEL_DPKG_DEB AND TARGET orvel AND TARGET orvel-vault)
  add_test(NAME package_check
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_package.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${PROJECT_VERSION})
  set_tests_properties(package_check PROPERTIES LABELS package TIMEOUT 900)
else()
  message(STATUS "The package check needs lintian, dpkg-deb and both programs; it is left out")
endif()
