# Each library of the device library exports its own folder of headers and
# nothing else: a layer that includes a header of a layer it does not link
# (a higher one) fails to build. The folder is offered through a directory
# of its own in the build tree that holds just a link to it.
function(kavesh_export_headers target)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(exported "${CMAKE_BINARY_DIR}/exported/${folder}")
  file(MAKE_DIRECTORY "${exported}")
  if(NOT EXISTS "${exported}/${folder}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${exported}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${exported}")
endfunction()
