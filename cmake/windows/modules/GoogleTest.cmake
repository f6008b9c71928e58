# The Windows build's stand-in for CMake's GoogleTest module: each test executable is one test,
# run once under Wine, rather than one Wine start per test case. Its failure output still names
# every failed case.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVERY_TIMEOUT;WORKING_DIRECTORY" "PROPERTIES")
  add_test(NAME ${target} COMMAND ${target})
  if(arg_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
