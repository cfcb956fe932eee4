# quorvel_library_with(<name> REPLACE <piece> WITH <replacement>...)
#
# A static library of every object library in QUORVEL_OBJECTS, as in quorvel_static, but
# with the object library <piece> left out and <replacement> in its place: source files,
# or object libraries, or both. For builds that swap one part of the library (a heap that
# can be made to fail, the literal echelon passes); the shipped libraries never do. Its
# users see the headers of every layer, as the tests of internals need.
function(quorvel_library_with name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "REPLACE" "WITH")
  get_directory_property(objects DIRECTORY ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. DEFINITION QUORVEL_OBJECTS)
  if(NOT arg_REPLACE IN_LIST objects OR NOT arg_WITH)
    message(FATAL_ERROR "quorvel_library_with(${name}): REPLACE one of ${objects} WITH something")
  endif()
  list(REMOVE_ITEM objects ${arg_REPLACE})
  add_library(${name} STATIC)
  foreach(w IN LISTS arg_WITH)
    if(TARGET ${w})
      list(APPEND objects ${w})
    else()
      target_sources(${name} PRIVATE ${w})
    endif()
  endforeach()
  foreach(o IN LISTS objects)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${o}>)
  endforeach()
  target_link_libraries(${name} PUBLIC PkgConfig::QUORVEL_LAPACK)
  quorvel_internal_headers(${name} PUBLIC ${objects})
  target_include_directories(${name} PUBLIC $<TARGET_PROPERTY:quorvel_static,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
