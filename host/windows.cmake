# The Windows host (included from CMakeLists.txt): the document set linked in as read-only data,
# the executable's resources, and orvel.exe on Win32 + WebView2.
enable_language(ASM)
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# --- the document set: the assembler places each file's bytes, a table names them ---
set(docs_s ${CMAKE_CURRENT_BINARY_DIR}/linked_documents_data.S)
set(docs_cpp ${CMAKE_CURRENT_BINARY_DIR}/linked_documents_table.cpp)
set(asm "// Generated: the document set's files, as read-only data.\n\t.section .rdata,\"dr\"\n")
set(cpp "// Generated: the names of the document set's files.\n#include \"platform/linked_documents.h\"\n\n")
set(table "")
set(doc_files)
set(i 0)
foreach(name IN LISTS ORVEL_DOCUMENT_FILES)
  set(file ${ORVEL_DOCUMENT_DIR}/${name})
  list(APPEND doc_files ${file})
  string(APPEND asm "\t.globl orvel_document_${i}\n\t.globl orvel_document_${i}_end\n"
                    "\t.balign 16\norvel_document_${i}:\n\t.incbin \"${file}\"\n"
                    "orvel_document_${i}_end:\n")
  string(APPEND cpp "extern \"C\" const char orvel_document_${i}[], orvel_document_${i}_end[];\n")
  string(APPEND table "    {\"/${name}\", orvel_document_${i}, orvel_document_${i}_end},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND cpp "\nnamespace orvel::host {\n\nconst LinkedDocument LINKED_DOCUMENTS[] = {\n${table}};\n"
                  "const std::size_t LINKED_DOCUMENT_COUNT = ${i};\n\n}  // namespace orvel::host\n")
file(GENERATE OUTPUT ${docs_s} CONTENT "${asm}")
file(GENERATE OUTPUT ${docs_cpp} CONTENT "${cpp}")
set_source_files_properties(${docs_s} PROPERTIES OBJECT_DEPENDS "${doc_files}")
add_library(orvel_host_documents STATIC src/platform/linked_documents.cpp ${docs_cpp} ${docs_s})
target_link_libraries(orvel_host_documents PUBLIC orvel_host_core)
target_include_directories(orvel_host_documents PRIVATE src)

# --- resources: icon group 32512 from the rendered images, manifest, version block ---
set(ORVEL_ICO ${CMAKE_CURRENT_BINARY_DIR}/orvel.ico)
add_custom_command(OUTPUT ${ORVEL_ICO}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/windows/make_ico.py ${ORVEL_ICO}
          ${ORVEL_ICON_PNGS}
  DEPENDS ${ORVEL_ICON_PNGS} ${CMAKE_SOURCE_DIR}/cmake/windows/make_ico.py
  COMMENT "Gathering the icon images into orvel.ico" VERBATIM)
set(ORVEL_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/data/orvel.manifest)
set(ORVEL_RC ${CMAKE_CURRENT_BINARY_DIR}/orvel.rc)
configure_file(data/orvel.rc.in ${ORVEL_RC} @ONLY)
set_source_files_properties(${ORVEL_RC} PROPERTIES OBJECT_DEPENDS "${ORVEL_ICO};${ORVEL_MANIFEST}")

# --- the facilities that need a window system but no web view ---
add_library(orvel_host_win32 STATIC src/platform/win32_clipboard.cpp src/platform/win32_console.cpp
                                    src/platform/win32_dialogs.cpp src/platform/win32_questions.cpp)
target_link_libraries(orvel_host_win32 PUBLIC orvel_host_core PRIVATE ole32 shell32 uuid comctl32)
target_compile_options(orvel_host_win32 PRIVATE ${ORVEL_WARNINGS})

# --- the program, when the WebView2 SDK is at hand ---
if(ORVEL_WEBVIEW2_SDK)
  add_executable(orvel WIN32 src/platform/win32_main.cpp src/startup.cpp
                           src/platform/webview2_shell.cpp ${ORVEL_RC})
  # The SDK header includes "EventToken.h", which mingw-w64 spells in lower case.
  target_include_directories(orvel SYSTEM PRIVATE ${ORVEL_WEBVIEW2_SDK}/include
                                                 ${CMAKE_SOURCE_DIR}/cmake/windows/include)
  # WebView2Loader.dll ships beside the program and is loaded from there when a window opens, so
  # the program is not linked with it.
  target_link_libraries(orvel PRIVATE orvel_host_core orvel_host_documents orvel_host_win32
                                      advapi32 dwmapi ole32 shell32 shlwapi user32 uuid)
  target_compile_options(orvel PRIVATE ${ORVEL_WARNINGS})
  add_custom_command(TARGET orvel POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORVEL_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:orvel>
    VERBATIM)
endif()
