# Fails unless a consumer of the library, compiled with the include directories that the
# library target gives it (DIRS), finds <quorvel/quorvel.h> and none of the internal
# headers (HIDDEN), by either spelling. Run as:
#   cmake -DCOMPILER=c++ -DDIRS="a;b" -DHIDDEN="ext.h;reduce.h" -DWORK=dir -P check_hidden.cmake
cmake_minimum_required(VERSION 3.20)
set(flags "")
foreach(d IN LISTS DIRS)
  list(APPEND flags "-I${d}")
endforeach()
function(compiles include var)
  file(WRITE "${WORK}/probe.cpp" "#include ${include}\n")
  execute_process(COMMAND ${COMPILER} -fsyntax-only ${flags} "${WORK}/probe.cpp"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  set(${var} ${rc} PARENT_SCOPE)
  set(error "${err}" PARENT_SCOPE)
endfunction()

compiles("<quorvel/quorvel.h>" rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "<quorvel/quorvel.h> does not compile for a consumer:\n${error}")
endif()
set(visible "")
foreach(h IN LISTS HIDDEN)
  foreach(spelling "\"${h}\"" "<quorvel/${h}>")
    compiles("${spelling}" rc)
    if(rc EQUAL 0 OR NOT error MATCHES "No such file|file not found")
      list(APPEND visible "${spelling}")
    endif()
  endforeach()
endforeach()
if(visible)
  message(FATAL_ERROR "a consumer of the library sees internal headers: ${visible}")
endif()
