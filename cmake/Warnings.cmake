# Every target of the project gets the same warning set through this helper.
set(KAVESH_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
function(kavesh_warnings target)
  target_compile_options(${target} PRIVATE ${KAVESH_WARNING_FLAGS})
  if(KAVESH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
