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

# The shell's event flow through a stand-in WebView2 runtime (webview2_standin/): the real
# orvel.exe, with the stand-in as its WebView2Loader.dll in a test folder of its own, driven by
# standin_driver.exe as a user and a page would drive it. Never shipped: nothing here reaches dist/.
if(TARGET orvel)
  set(standin_dir ${CMAKE_CURRENT_SOURCE_DIR}/webview2_standin)
  set(standin_stubs ${CMAKE_CURRENT_BINARY_DIR}/webview2_standin/webview2_stubs.h)
  add_custom_command(OUTPUT ${standin_stubs}
    COMMAND ${Python3_EXECUTABLE} ${standin_dir}/make_stubs.py
            ${ORVEL_WEBVIEW2_SDK}/include/WebView2.h ${standin_stubs}
            ICoreWebView2Environment ICoreWebView2Controller ICoreWebView2_4
            ICoreWebView2Settings8 ICoreWebView2Deferral
            ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
            ICoreWebView2WebResourceRequestedEventArgs
            ICoreWebView2NavigationStartingEventArgs
            ICoreWebView2NavigationCompletedEventArgs
            ICoreWebView2WebMessageReceivedEventArgs
            ICoreWebView2NewWindowRequestedEventArgs
            ICoreWebView2PermissionRequestedEventArgs
            ICoreWebView2DownloadStartingEventArgs ICoreWebView2ProcessFailedEventArgs2
    DEPENDS ${standin_dir}/make_stubs.py ${ORVEL_WEBVIEW2_SDK}/include/WebView2.h
    COMMENT "Writing the stand-in WebView2 runtime's interface stubs" VERBATIM)
  add_library(webview2_standin SHARED ${standin_dir}/runtime.cpp ${standin_dir}/WebView2Loader.def
                                      ${standin_stubs})
  set_target_properties(webview2_standin PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/webview2_standin)
  target_include_directories(webview2_standin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/webview2_standin
                                                      ${standin_dir})
  target_include_directories(webview2_standin SYSTEM PRIVATE ${ORVEL_WEBVIEW2_SDK}/include
                                                            ${CMAKE_SOURCE_DIR}/cmake/windows/include)
  target_link_libraries(webview2_standin PRIVATE ole32 shlwapi user32 uuid)
  target_link_options(webview2_standin PRIVATE -static -static-libgcc -static-libstdc++)
  target_compile_options(webview2_standin PRIVATE ${ORVEL_WARNINGS})

  add_executable(standin_driver ${standin_dir}/driver.cpp)
  target_link_libraries(standin_driver PRIVATE user32)
  target_compile_options(standin_driver PRIVATE ${ORVEL_WARNINGS})
endif()

# Each scenario starts its own orvel.exe; they share the display's keyboard focus, so one at a time.
# NAME/old runs a scenario again with a runtime that has only the first of each interface.
if(TARGET standin_driver)
  set(standin_scenarios bridge bridge/old refusals refusals/old focus renderer-failure
                        browser-failure close-question session-end window window/old
                        environment-failure)
  foreach(scenario IN LISTS standin_scenarios)
    string(REPLACE "/" ";" parts ${scenario})
    list(GET parts 0 name)
    set(test_name host_webview2_standin.${name})
    if(scenario MATCHES "/old$")
      set(test_name ${test_name}.old_runtime)
    endif()
    add_test(NAME ${test_name}
      COMMAND bash ${standin_dir}/run.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
              $<TARGET_FILE:standin_driver> $<TARGET_FILE:orvel> $<TARGET_FILE:webview2_standin>
              ${parts})
    set_tests_properties(${test_name} PROPERTIES LABELS wine TIMEOUT 300 SKIP_RETURN_CODE 77
                         RESOURCE_LOCK orvel_wine_desktop)
  endforeach()
endif()
