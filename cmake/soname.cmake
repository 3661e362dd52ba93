# verimo_soname(VAR LIBRARY): the name a shared library carries (its SONAME), for loading
# it with dlopen at run time by the name the system's loader knows it by; the file's own
# name when it has none.
function(verimo_soname var library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump ERROR_QUIET)
  if(dump MATCHES "SONAME +([^ \n]+)")
    set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    get_filename_component(name ${library} NAME)
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()
