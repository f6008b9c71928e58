# The engine's portable sources, shared by the native build and the page (WebAssembly) build.
# Each build adds its own crypto backend.
set(ORVEL_ENGINE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVEL_ENGINE_SOURCES
  ${ORVEL_ENGINE_DIR}/src/json.cpp
  ${ORVEL_ENGINE_DIR}/src/codec.cpp
  ${ORVEL_ENGINE_DIR}/src/vault.cpp
)
