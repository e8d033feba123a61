# corvasso_add_tests(LABEL <label> LIBS <libs...> SOURCES <test files...>)
# One test program per test file; the programs live in the build tree beside their component,
# not in the program folder.
function(corvasso_add_tests)
  corvasso_guard_user_files()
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

# ---- the user's and the machine's files are never touched by a test ----
# Every test runs as if the decoys in CORVASSO_USER_DECOYS were the files of the person running
# the suite: HOME and the XDG folders point into them, and so does the machine settings file
# (read-only). A test that runs the program or opens the settings store points these at its own
# temporaries first; the fixture's check at the end of the run fails when a decoy has changed.
set(CORVASSO_USER_DECOYS ${CMAKE_BINARY_DIR}/user-decoys)
set(CORVASSO_USER_DECOYS_ENV
  "HOME=${CORVASSO_USER_DECOYS}/home"
  "XDG_CONFIG_HOME=${CORVASSO_USER_DECOYS}/home/.config"
  "XDG_DATA_HOME=${CORVASSO_USER_DECOYS}/home/.local/share"
  "XDG_STATE_HOME=${CORVASSO_USER_DECOYS}/home/.local/state"
  "XDG_CACHE_HOME=${CORVASSO_USER_DECOYS}/home/.cache"
  "CORVASSO_MACHINE_SETTINGS=${CORVASSO_USER_DECOYS}/etc/Veltrane/Corvasso/machine.reg")

# The fixture: the decoys made before the first test, checked after the last.
function(corvasso_add_user_files_fixture)
  add_test(NAME user_files_decoys_made
           COMMAND ${PROJECT_SOURCE_DIR}/tests/user-files-decoys set ${CORVASSO_USER_DECOYS})
  add_test(NAME user_files_unchanged
           COMMAND ${PROJECT_SOURCE_DIR}/tests/user-files-decoys check ${CORVASSO_USER_DECOYS})
  set_tests_properties(user_files_decoys_made PROPERTIES FIXTURES_SETUP corvasso_user_files LABELS hermetic)
  set_tests_properties(user_files_unchanged PROPERTIES FIXTURES_CLEANUP corvasso_user_files LABELS hermetic)
endfunction()

# Puts every test of the calling folder under the decoys, at the end of the folder's
# CMakeLists.txt (once per folder; the test helpers above call it themselves).
function(corvasso_guard_user_files)
  get_property(scheduled DIRECTORY PROPERTY CORVASSO_USER_FILES_GUARDED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY CORVASSO_USER_FILES_GUARDED TRUE)
    cmake_language(DEFER CALL _corvasso_guard_user_files_now)
  endif()
endfunction()

function(_corvasso_guard_user_files_now)
  # Tests added with add_test: their own environment entries come last, so they win.
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(test MATCHES "^user_files_")
      continue()
    endif()
    get_test_property(${test} ENVIRONMENT own)
    if(NOT own)
      set(own "")
    endif()
    set_property(TEST ${test} PROPERTY ENVIRONMENT ${CORVASSO_USER_DECOYS_ENV} ${own})
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED corvasso_user_files)
  endforeach()
  # Tests found by gtest_discover_tests exist only when ctest reads the folder: a file that
  # ctest includes after the discovered lists gives them the same properties.
  set(hook ${CMAKE_CURRENT_BINARY_DIR}/corvasso_user_files_guard.cmake)
  set(env "${CORVASSO_USER_DECOYS_ENV}")
  file(WRITE ${hook}
"get_cmake_property(_corvasso_vars VARIABLES)
foreach(_corvasso_var IN LISTS _corvasso_vars)
  if(_corvasso_var MATCHES \"_TESTS$\")
    foreach(_corvasso_test IN LISTS \${_corvasso_var})
      set_tests_properties(\"\${_corvasso_test}\" PROPERTIES ENVIRONMENT \"${env}\"
                           FIXTURES_REQUIRED corvasso_user_files)
    endforeach()
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${hook})
endfunction()
