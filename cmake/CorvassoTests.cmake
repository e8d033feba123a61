# corvasso_add_tests(LABEL <label> LIBS <libs...> SOURCES <test files...>)
# One test program per test file; the programs live in the build tree beside their component,
# not in the program folder.
function(corvasso_add_tests)
  cmake_parse_arguments(T "" "LABEL" "LIBS;SOURCES" ${ARGN})
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
