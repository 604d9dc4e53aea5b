# Native Linux build: the conduit module, our stand-in host libraries, the
# command-line host, tests and benchmarks.

mero_sources(MERO_POSIX_SOURCES src/platform/posix)
list(FILTER MERO_POSIX_SOURCES EXCLUDE REGEX "/PosixDefaultPlatform\\.cpp$")
add_library(mero_platform_posix STATIC ${MERO_POSIX_SOURCES})
target_link_libraries(mero_platform_posix PUBLIC mero_platform_core)

# Stand-ins for the host's synchronization and log libraries.
mero_sources(MERO_HANDHELD_SOURCES hostlibs/handheld)
add_library(mero_handheld STATIC ${MERO_HANDHELD_SOURCES})
target_include_directories(mero_handheld PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)
target_link_libraries(mero_handheld PUBLIC mero_platform_core)

mero_sources(MERO_SYNC20_SOURCES hostlibs/sync20)
add_library(sync20 SHARED ${MERO_SYNC20_SOURCES})
target_link_libraries(sync20 PRIVATE mero_handheld)
target_include_directories(sync20 PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)

mero_sources(MERO_HSLOG20_SOURCES hostlibs/hslog20)
add_library(hslog20 SHARED ${MERO_HSLOG20_SOURCES})
target_link_libraries(hslog20 PRIVATE mero_platform_core)
target_include_directories(hslog20 PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)

# The conduit module, with the whole of each library of the core.
add_library(MEROcn20 SHARED src/conduit/Exports.cpp src/platform/posix/PosixDefaultPlatform.cpp)
target_link_libraries(MEROcn20 PRIVATE
  -Wl,--whole-archive ${MERO_CORE_LIBRARIES} -Wl,--no-whole-archive mero_platform_posix
  mero_imported sync20 hslog20)
set_target_properties(MEROcn20 PROPERTIES CXX_VISIBILITY_PRESET hidden)
target_link_options(MEROcn20 PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)

# What the host programs ask of the system beyond the conduit's platform
# (hostlibs/system/HostSystem.h), here over the POSIX calls.
add_library(mero_host_system STATIC ${CMAKE_SOURCE_DIR}/hostlibs/system/posix/HostSystem.cpp
  ${CMAKE_SOURCE_DIR}/hostlibs/system/ClockText.cpp)
target_include_directories(mero_host_system PUBLIC ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_SOURCE_DIR}/hostlibs)
target_link_libraries(mero_host_system PUBLIC mero_platform_posix ${CMAKE_DL_LIBS})

# The handheld image: Palm database files in a folder, loaded into and saved
# from the in-memory handheld.
mero_sources(MERO_IMAGE_SOURCES hostlibs/image)
add_library(mero_image STATIC ${MERO_IMAGE_SOURCES})
target_include_directories(mero_image PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)
target_link_libraries(mero_image PUBLIC mero_handheld mero_host_system)

# The command-line host. It links the desktop formats for show, export and
# demo; synchronizing goes through the loaded conduit module only.
find_package(CLI11 REQUIRED)
mero_sources(MERO_MEROSYNC_SOURCES tools/merosync tools/merosync/posix)
list(FILTER MERO_MEROSYNC_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(merosync_host STATIC ${MERO_MEROSYNC_SOURCES})
target_include_directories(merosync_host PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs
  ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(merosync_host PUBLIC sync20 hslog20 mero_image mero_handheld mero_core
  mero_host_system mero_platform_posix CLI11::CLI11)
find_package(nlohmann_json REQUIRED)
target_link_libraries(merosync_host PUBLIC nlohmann_json::nlohmann_json)
# merosync finds the conduit module beside itself (the build tree) or in the
# library folder of an install, by the path from the one folder to the other.
include(GNUInstallDirs)
file(RELATIVE_PATH MERO_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
target_compile_definitions(merosync_host PUBLIC
  MERO_CONDUIT_FILE_NAME="$<TARGET_FILE_NAME:MEROcn20>"
  MERO_CONDUIT_LIBRARY_FOLDER="${MERO_BIN_TO_LIB}"
  MERO_VERSION="${PROJECT_VERSION}")
# The multiarch folder of this build (x86_64-linux-gnu, i386-linux-gnu, ...):
# the demo loads the ODBC driver from there, never one of another architecture.
target_compile_definitions(merosync_host PRIVATE
  MERO_LIBRARY_ARCHITECTURE="${CMAKE_LIBRARY_ARCHITECTURE}")
add_executable(merosync tools/merosync/main.cpp)
target_link_libraries(merosync PRIVATE merosync_host)
add_dependencies(merosync MEROcn20)

# cmake --install: merosync, the conduit module and the libraries both load,
# the man page and the shell completions, under the prefix.
set_target_properties(merosync PROPERTIES INSTALL_RPATH "$ORIGIN/${MERO_BIN_TO_LIB}")
set_target_properties(MEROcn20 sync20 hslog20 PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS merosync RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS MEROcn20 sync20 hslog20 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES docs/merosync.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES tools/merosync/completion/merosync.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME merosync)
install(FILES tools/merosync/completion/_merosync
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)

if(MERO_BUILD_TESTS)
  enable_testing()
  include(cmake/Tests.cmake)
endif()
if(MERO_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  if(benchmark_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
    add_subdirectory(bench)
  endif()
endif()
