# Warnings on everywhere for our own code; errors when asked (CI asks).
function(qlm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QLM_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
