# The engine's portable sources, shared by the native build and the page (WebAssembly) build.
# Each build adds its own crypto backend.
set(ORVEL_ENGINE_DIR ${CMAKE_CURRENT_LIST_DIR})
# The guess estimate's word lists and keyboard graphs, generated from the pinned npm packages by
# engine/CMakeLists.txt (target orvel_estimate_data); never committed.
set(ORVEL_ESTIMATE_DATA ${CMAKE_BINARY_DIR}/generated/estimate_data.cpp)
set(ORVEL_ESTIMATE_LIST_LIMIT 0 CACHE STRING
  "Keep only this many of the most frequent entries of each of the estimate's word lists (0: all)")
set(ORVEL_ENGINE_SOURCES
  ${ORVEL_ENGINE_DIR}/src/json.cpp
  ${ORVEL_ENGINE_DIR}/src/codec.cpp
  ${ORVEL_ENGINE_DIR}/src/utf8.cpp
  ${ORVEL_ENGINE_DIR}/src/vault.cpp
)
list(APPEND ORVEL_ENGINE_SOURCES
  ${ORVEL_ENGINE_DIR}/src/input.cpp
  ${ORVEL_ENGINE_DIR}/src/recovery_sheet.cpp
  ${ORVEL_ENGINE_DIR}/src/strength.cpp
  ${ORVEL_ENGINE_DIR}/src/estimate.cpp
  ${ORVEL_ENGINE_DIR}/src/estimate_words.cpp
  ${ORVEL_ENGINE_DIR}/src/estimate_matching.cpp
  ${ORVEL_ENGINE_DIR}/src/estimate_scoring.cpp
  ${ORVEL_ESTIMATE_DATA}
  ${ORVEL_ENGINE_DIR}/src/selftest.cpp
)
# What the recovery sheet prints about the published web version. Set on the source file, so every
# build that includes this list (native and page) prints the same; the header holds the defaults.
set(ORVEL_WEB_ADDRESS "orvel.app" CACHE STRING "Host name of the published web version")
set(ORVEL_CHAT_SCRIPT_NAME "chat.js" CACHE STRING "Published file name of the vault-logic script")
set(ORVEL_SODIUM_SCRIPT_NAME "sodium.js" CACHE STRING "Published file name of the crypto script")
set(ORVEL_SCRIPT_KIND "JavaScript" CACHE STRING "The word the recovery sheet uses for that code")
set_source_files_properties(${ORVEL_ENGINE_DIR}/src/recovery_sheet.cpp PROPERTIES COMPILE_DEFINITIONS
  "ORVEL_WEB_ADDRESS=\"${ORVEL_WEB_ADDRESS}\";ORVEL_CHAT_SCRIPT_NAME=\"${ORVEL_CHAT_SCRIPT_NAME}\";ORVEL_SODIUM_SCRIPT_NAME=\"${ORVEL_SODIUM_SCRIPT_NAME}\";ORVEL_SCRIPT_KIND=\"${ORVEL_SCRIPT_KIND}\"")
