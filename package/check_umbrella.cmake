# Fails unless UMBRELLA includes, by plain name, every other header of HEADERS.
# Run as: cmake -DUMBRELLA=quorvel.h -DHEADERS="a.h;b.h" -P check_umbrella.cmake
file(READ "${UMBRELLA}" text)
get_filename_component(self "${UMBRELLA}" NAME)
set(missing "")
foreach(h IN LISTS HEADERS)
  get_filename_component(name "${h}" NAME)
  if(NOT name STREQUAL self AND NOT text MATCHES "\n#include \"${name}\"")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${self} does not include: ${missing}")
endif()
