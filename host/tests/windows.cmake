# Tests of the Windows host that need more than its unit tests (included from CMakeLists.txt):
# they run the programs under Wine, on the X display that scripts/windows-test.sh provides.
add_executable(win32_clipboard_probe win32_clipboard_probe.cpp)
target_link_libraries(win32_clipboard_probe PRIVATE orvel_host_win32)
target_compile_options(win32_clipboard_probe PRIVATE ${ORVEL_WARNINGS})
add_test(NAME host_win32_clipboard
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_clipboard_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
          $<TARGET_FILE:win32_clipboard_probe>)
set_tests_properties(host_win32_clipboard PROPERTIES LABELS wine SKIP_RETURN_CODE 77 TIMEOUT 300
                     RESOURCE_LOCK orvel_wine_clipboard)

if(TARGET orvel)
  set(native_orvel)
  if(ORVEL_NATIVE_BUILD AND EXISTS ${ORVEL_NATIVE_BUILD}/bin/orvel)
    set(native_orvel ${ORVEL_NATIVE_BUILD}/bin/orvel)
  endif()
  add_test(NAME host_windows_program
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_program_test.sh
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:orvel> ${native_orvel})
  set_tests_properties(host_windows_program PROPERTIES LABELS wine TIMEOUT 600)
  # Debian's python3-pefile belongs to the system's Python.
  add_test(NAME host_windows_executable
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_windows_executable.py
            $<TARGET_FILE:orvel> $<TARGET_FILE:orvel-vault>)
  set_tests_properties(host_windows_executable PROPERTIES LABELS unit)
endif()
