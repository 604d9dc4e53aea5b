# One GoogleTest binary per area, from the *_test.cpp files beside the code.
find_package(GTest REQUIRED)
include(GoogleTest)

mero_sources(MERO_TEST_SUPPORT_SOURCES tests/support)
list(FILTER MERO_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/TestDefaultPlatform\\.cpp$")
add_library(mero_test_support STATIC ${MERO_TEST_SUPPORT_SOURCES})
target_link_libraries(mero_test_support PUBLIC mero_platform_posix)
target_include_directories(mero_test_support PUBLIC ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_SOURCE_DIR}/hostlibs ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(mero_test_support PUBLIC mero_core mero_handheld GTest::gtest)

# Areas whose tests run in one process: the ODBC tests start throwaway
# database servers once for all of them.
set(MERO_ONE_PROCESS_AREAS src/odbc)

function(mero_area_tests area)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${area}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" name ${area})
  # Every test binary gets the in-memory platform as its default one.
  add_executable(${name}_tests ${tests} ${CMAKE_SOURCE_DIR}/tests/support/TestDefaultPlatform.cpp)
  target_link_libraries(${name}_tests PRIVATE ${ARGN} mero_test_support GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE MERO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(area IN_LIST MERO_ONE_PROCESS_AREAS)
    # Its tests share servers that one process starts once.
    add_test(NAME ${name} COMMAND ${name}_tests)
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200
      ENVIRONMENT "MERO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "MERO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()

mero_area_tests(src/conduit)
mero_area_tests(src/log)
mero_area_tests(src/database)
mero_area_tests(src/cdb)
mero_area_tests(src/codec)
mero_area_tests(src/sync)
mero_area_tests(src/install)
mero_area_tests(src/odbc)
if(TARGET src_odbc_tests)
  # The many-desktops test runs the whole merosync command.
  add_dependencies(src_odbc_tests merosync MEROcn20)
endif()
mero_area_tests(src/platform)
mero_area_tests(src/platform/posix)
mero_area_tests(hostlibs/handheld)
mero_area_tests(hostlibs/sync20 sync20)
mero_area_tests(hostlibs/hslog20 hslog20)
mero_area_tests(hostlibs/image mero_image)
mero_area_tests(hostlibs/system mero_host_system)
mero_area_tests(tests/support)
mero_area_tests(tests/scenario sync20 hslog20 mero_image)
if(TARGET tests_scenario_tests)
  add_dependencies(tests_scenario_tests MEROcn20)
endif()

# The model-based test of the merge rules, with its model and driver beside it.
mero_sources(MERO_MODEL_TEST_SOURCES tests/model)
add_library(mero_model_test STATIC ${MERO_MODEL_TEST_SOURCES})
target_link_libraries(mero_model_test PUBLIC mero_test_support)
mero_area_tests(tests/model mero_model_test)

# merosync as a whole command: its image, user folder, log and exit status,
# and the round trip through the Perl Palm::PDB modules.
mero_area_tests(tools/merosync merosync_host)
if(TARGET tools_merosync_tests)
  add_dependencies(tools_merosync_tests merosync MEROcn20)
endif()

# Interoperability with the Perl Palm::PDB modules (Debian libpalm-perl).
mero_area_tests(tests/interop mero_image)
target_compile_definitions(tests_interop_tests PRIVATE MERO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The layer check of the build over planted includes in a temp tree.
mero_area_tests(tests/layers)
target_compile_definitions(tests_layers_tests PRIVATE MERO_CMAKE_COMMAND="${CMAKE_COMMAND}")

# cmake --install into a temp prefix and the installed merosync run from there.
add_test(NAME merosync_install
  COMMAND ${CMAKE_SOURCE_DIR}/tests/install/install-test.sh ${CMAKE_BINARY_DIR})

# The sanitizer run's proof that its leak suppressions hide none of our leaks.
if(MERO_SANITIZE)
  add_executable(sanitizer_canary ${CMAKE_SOURCE_DIR}/tests/sanitize/SanitizerCanary.cpp)
  target_link_libraries(sanitizer_canary PRIVATE mero_core)
endif()
# The handheld user's edits between the syncs of the parity test
# (tests/wine/run-parity.sh), which runs merosync here and merosync.exe under
# Wine on the same inputs.
add_executable(parity_handheld ${CMAKE_SOURCE_DIR}/tests/wine/ParityHandheld.cpp)
target_link_libraries(parity_handheld PRIVATE mero_image mero_core)
