# corvasso_add_fuzzer(<name> SOURCE <file> LIBS <libs...>)
# One libFuzzer program per parser of outside input. The programs land in <build>/fuzz, where
# scripts/fuzz finds them; the target corvasso_fuzzers builds them all.
if(NOT TARGET corvasso_fuzzers)
  add_custom_target(corvasso_fuzzers)
endif()
set(CORVASSO_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)

function(corvasso_add_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCE})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVASSO_FUZZ_DIR}
    EXCLUDE_FROM_ALL ON)
  add_dependencies(corvasso_fuzzers ${name})
endfunction()
