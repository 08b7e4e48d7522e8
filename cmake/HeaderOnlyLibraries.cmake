# CLI11 and nlohmann-json, both header-only, for every folder. A native build
# finds Debian's packages; a cross build takes their headers from a folder of
# its own holding only them (the whole system include folder would shadow the
# cross compiler's C library).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  return()
endif()
set(kavesh_header_only ${PROJECT_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${kavesh_header_only})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${kavesh_header_only}/${folder} SYMBOLIC)
endforeach()
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} SYSTEM INTERFACE ${kavesh_header_only})
endforeach()
