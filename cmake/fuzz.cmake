# vireo_add_fuzzer(NAME SOURCES ... [LIBS ...] [SEEDS file ...])
# With VIREO_FUZZ on a clang build the target is a libFuzzer binary and CTest runs it
# for VIREO_FUZZ_SECONDS; otherwise a small driver runs it over pseudo-random inputs,
# so every build still exercises the parser. Inputs under fuzz/regressions/NAME/
# become a test of their own. Longer runs with a kept corpus: fuzz/run.
set(VIREO_FUZZ_SECONDS 15 CACHE STRING "How long CTest runs each libFuzzer target")
function(vireo_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(VIREO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # libFuzzer grows the corpus folder it is given: give it a copy of the seeds.
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${corpus})
    if(F_SEEDS)
      file(COPY ${F_SEEDS} DESTINATION ${corpus})
    endif()
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${VIREO_FUZZ_SECONDS} -rss_limit_mb=2048
             -print_final_stats=1 ${corpus})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/standalone_main.cpp)
    add_test(NAME ${name} COMMAND ${name} --iterations 2000 ${F_SEEDS})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  # Inputs that once failed (fuzz/regressions/NAME/), replayed once each in every build.
  file(GLOB regressions CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name}/*)
  if(regressions)
    if(VIREO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_test(NAME ${name}_regressions COMMAND ${name} -rss_limit_mb=2048 ${regressions})
    else()
      add_test(NAME ${name}_regressions COMMAND ${name} --iterations 0 ${regressions})
    endif()
    set_tests_properties(${name}_regressions PROPERTIES LABELS "fuzz;regression" TIMEOUT 120)
  endif()
endfunction()
