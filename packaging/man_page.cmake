# orvel_install_man_page(SOURCE SECTION): a manual page, with the version filled in and
# compressed reproducibly (gzip -9n), built with the project and installed under man<SECTION>.
include(GNUInstallDirs)

function(orvel_install_man_page source section)
  get_filename_component(name ${source} NAME)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name})
  configure_file(${source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${page} ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}" VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
