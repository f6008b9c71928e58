# orvel_files: whole files in and out (the atomic replace, the bounded read) and, on Windows, the
# strict UTF-8 <-> UTF-16 conversions at the system's edge. The window's save and the tool's
# --output share it; it needs no display, so it is built whether or not the host is.
set(orvel_files_dir ${CMAKE_CURRENT_LIST_DIR}/src)
# The Windows swap's retry policy is plain logic, tested on every system.
add_library(orvel_files STATIC ${orvel_files_dir}/utf8.cpp ${orvel_files_dir}/swap_retry.cpp)
if(WIN32)
  target_sources(orvel_files PRIVATE ${orvel_files_dir}/platform/win32_atomic_file.cpp
                 ${orvel_files_dir}/platform/win32_text.cpp)
else()
  target_sources(orvel_files PRIVATE ${orvel_files_dir}/platform/posix_atomic_file.cpp)
endif()
target_include_directories(orvel_files PUBLIC ${orvel_files_dir})
# The engine supplies the UTF-8 decoder and the random names.
target_link_libraries(orvel_files PUBLIC orvel_engine)
target_compile_options(orvel_files PRIVATE ${ORVEL_WARNINGS})
