# dist/ in the build folder: what a Windows user gets, ready for the installer and the zip. The
# C++ runtime, libgcc and winpthread are linked into each program; their notices go along.
set(ORVEL_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
# The shipped programs go without their symbol tables (about a third of their size); the tests
# run these same files.
set_property(TARGET orvel-vault APPEND PROPERTY LINK_OPTIONS -s)
if(TARGET orvel)
  set_property(TARGET orvel APPEND PROPERTY LINK_OPTIONS -s)
endif()
set(copies
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvel-vault> ${ORVEL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/COPYRIGHT.txt ${ORVEL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVEL_SODIUM_PREFIX}/LICENSE
          ${ORVEL_DIST_DIR}/LICENSE-libsodium.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/mingw-w64-common/copyright
          ${ORVEL_DIST_DIR}/LICENSE-mingw-w64.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/gcc-mingw-w64-base/copyright
          ${ORVEL_DIST_DIR}/LICENSE-gcc-runtime.txt)
if(TARGET orvel)
  list(APPEND copies
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvel> ${ORVEL_WEBVIEW2_LOADER} ${ORVEL_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${ORVEL_WEBVIEW2_LICENCE} ${ORVEL_DIST_DIR}/LICENSE-WebView2.txt)
endif()
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVEL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVEL_DIST_DIR}
  ${copies}
  COMMENT "Gathering dist/" VERBATIM)
add_dependencies(dist orvel-vault)
if(TARGET orvel)
  add_dependencies(dist orvel)
endif()
