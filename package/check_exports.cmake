# Fails unless the dynamic symbols that LIBRARY defines are exactly the functions that
# HEADERS declare. Run as: cmake -DNM=nm -DLIBRARY=libquorvel.so -DHEADERS="a.h;b.h" -P ...
set(declared "")
foreach(h IN LISTS HEADERS)
  file(READ "${h}" text)
  # Comments, preprocessor lines and extern "C" braces carry no declaration.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" " " text "${text}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\n" text "${text}")
  string(REGEX REPLACE "extern \"C\" {|}" " " text "${text}")
  # A typedef of a function type names no function.
  string(REGEX REPLACE "typedef[^;]*;" " " text "${text}")
  # What is left is declarations ended by ';'; a function's name stands before its '('.
  string(REPLACE ";" "\n" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\(" names "${text}")
  foreach(n IN LISTS names)
    string(REGEX REPLACE "[ \t\n]*\\($" "" n "${n}")
    list(APPEND declared ${n})
  endforeach()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE out
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(exported "")
foreach(line IN LISTS lines)
  # "address type name[@@version]"; the version node itself is an absolute (A) symbol.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^@ ]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND exported ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()

list(REMOVE_DUPLICATES declared)
list(SORT declared)
list(SORT exported)
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
list(LENGTH exported count)
if(extra OR missing)
  message(FATAL_ERROR "exported but not declared: ${extra}\ndeclared but not exported: ${missing}")
endif()
message(STATUS "${count} symbols exported, each declared in a public header: ${exported}")
