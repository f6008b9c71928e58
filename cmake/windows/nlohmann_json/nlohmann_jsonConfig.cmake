# nlohmann-json for the Windows build: Debian's headers, from a folder that holds nothing else.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${ORVEL_WINDOWS_INCLUDE}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ORVEL_WINDOWS_INCLUDE})
endif()
set(nlohmann_json_VERSION 3.11.2)
