# Every target of the project gets the same warning set through this helper.
function(kavesh_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(KAVESH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
