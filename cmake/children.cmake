# vireo_add_children(): adds every child folder that has a CMakeLists.txt, in
# name order, so that each subsystem's tests, benchmarks and fuzz targets join by
# simply existing.
function(vireo_add_children)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vireo_add_c_program(NAME SOURCE): a C program linked only against libvireo.so.
# The sanitizer build links it with the C++ driver, which alone brings the C++
# sanitizer runtime the library needs.
function(vireo_add_c_program name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE vireo)
  if(VIREO_SANITIZE OR VIREO_TSAN)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  else()
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  endif()
endfunction()
