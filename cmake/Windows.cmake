# 32-bit Windows build with mingw-w64: the conduit DLL, our stand-ins for the
# host's SYNC20.dll and HSLOG20.dll, the smoke-test host and the tests of the
# Windows platform layer, all run under Wine by tests/wine/run-smoke.sh.

enable_language(RC)

set(MERO_WIN32_DIR ${CMAKE_SOURCE_DIR}/src/platform/win32)
set(MERO_WIN32_BIN ${CMAKE_BINARY_DIR}/bin)

# Everything that runs under Wine carries its own C++ runtime, so the only
# DLLs it needs are the system's and each other.
set(MERO_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

function(mero_windows_binary target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${MERO_WIN32_BIN}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin-lib)
  target_link_options(${target} PRIVATE ${MERO_STATIC_RUNTIME})
endfunction()

# The platform layer.
mero_sources(MERO_WIN32_SOURCES src/platform/win32)
list(FILTER MERO_WIN32_SOURCES EXCLUDE REGEX "/DllEntry\\.cpp$")
add_library(mero_platform_win32 STATIC ${MERO_WIN32_SOURCES})
target_link_libraries(mero_platform_win32 PUBLIC mero_platform_core mero_imported)

# Import libraries for the host's libraries, made from our own .def files so
# the conduit binds to SYNC20.dll by ordinal (two functions by name) and to
# HSLOG20.dll's add-entry by ordinal 52.
function(mero_import_library name)
  set(def ${MERO_WIN32_DIR}/${name}.def)
  set(lib ${CMAKE_BINARY_DIR}/importlibs/lib${name}.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/importlibs
    COMMAND ${CMAKE_DLLTOOL} --machine i386 --input-def ${def} --output-lib ${lib}
    DEPENDS ${def}
    COMMENT "Import library ${name} from ${name}.def")
  add_custom_target(${name}_importlib DEPENDS ${lib})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${lib})
  add_dependencies(${name} ${name}_importlib)
endfunction()
mero_import_library(SYNC20)
mero_import_library(HSLOG20)

# The conduit, with the whole of each library of the core.
add_library(MEROcn20 SHARED
  src/conduit/Exports.cpp
  ${MERO_WIN32_DIR}/DllEntry.cpp
  ${MERO_WIN32_DIR}/MEROcn20.rc
  ${MERO_WIN32_DIR}/MEROcn20.def)
set_target_properties(MEROcn20 PROPERTIES PREFIX "" OUTPUT_NAME MEROcn20)
target_include_directories(MEROcn20 PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(MEROcn20 PRIVATE
  -Wl,--whole-archive ${MERO_CORE_LIBRARIES} -Wl,--no-whole-archive
  mero_platform_win32 mero_imported SYNC20 HSLOG20)
mero_windows_binary(MEROcn20)
# The DLL as shipped carries no symbols or debug information (about a tenth
# of the size); RelWithDebInfo keeps them for debugging under Wine.
target_link_options(MEROcn20 PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
# Its own import library is kept apart from those of the stand-ins.
set_target_properties(MEROcn20 PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/conduit-lib)

# Stand-ins for the host's libraries, from the same sources as the Linux ones.
mero_sources(MERO_HANDHELD_SOURCES hostlibs/handheld)
add_library(mero_handheld STATIC ${MERO_HANDHELD_SOURCES})
target_include_directories(mero_handheld PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)
target_link_libraries(mero_handheld PUBLIC mero_platform_core)

mero_sources(MERO_SYNC20_SOURCES hostlibs/sync20)
add_library(sync20 SHARED ${MERO_SYNC20_SOURCES}
  ${CMAKE_SOURCE_DIR}/hostlibs/sync20/SYNC20-standin.def)
set_target_properties(sync20 PROPERTIES PREFIX "" OUTPUT_NAME SYNC20)
target_link_libraries(sync20 PRIVATE mero_handheld)
target_include_directories(sync20 PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)
mero_windows_binary(sync20)

mero_sources(MERO_HSLOG20_SOURCES hostlibs/hslog20)
add_library(hslog20 SHARED ${MERO_HSLOG20_SOURCES}
  ${CMAKE_SOURCE_DIR}/hostlibs/hslog20/HSLOG20-standin.def)
set_target_properties(hslog20 PROPERTIES PREFIX "" OUTPUT_NAME HSLOG20)
target_link_libraries(hslog20 PRIVATE mero_platform_core)
target_include_directories(hslog20 PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)
mero_windows_binary(hslog20)

# What the host programs ask of the system (hostlibs/system/HostSystem.h),
# over the Win32 calls, and the handheld image folder on top of it.
add_library(mero_host_system STATIC ${CMAKE_SOURCE_DIR}/hostlibs/system/win32/HostSystem.cpp
  ${CMAKE_SOURCE_DIR}/hostlibs/system/ClockText.cpp)
target_include_directories(mero_host_system PUBLIC ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_SOURCE_DIR}/hostlibs)
target_link_libraries(mero_host_system PUBLIC mero_platform_win32)

mero_sources(MERO_IMAGE_SOURCES hostlibs/image)
add_library(mero_image STATIC ${MERO_IMAGE_SOURCES})
target_include_directories(mero_image PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/hostlibs)
target_link_libraries(mero_image PUBLIC mero_handheld mero_host_system)

# merosync.exe: the command-line host from the Linux sources, for running the
# conduit DLL over handheld images under Wine: sync (its dry run, summary,
# log and last generation), status, restore, configure and info. It loads
# MEROcn20.dll beside itself and shares our SYNC20.dll and HSLOG20.dll with
# it; its dry run runs the conduit's own code, built in with the texts of
# its string table. Left out: show and export (iconv, nlohmann-json), install
# and demo (the Linux ODBC drivers and files), which say so
# (win32/CommandsNotOnWindows.cpp). CLI11 is header-only: its headers are
# taken from the system's, alone, so that no Linux header reaches the cross
# build.
set(MERO_CLI11_HEADERS /usr/include/CLI CACHE PATH "CLI11 headers (Debian: libcli11-dev)")
if(NOT EXISTS ${MERO_CLI11_HEADERS}/CLI.hpp)
  message(FATAL_ERROR "CLI11 headers not found in ${MERO_CLI11_HEADERS} (Debian: libcli11-dev)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11-include)
file(CREATE_LINK ${MERO_CLI11_HEADERS} ${CMAKE_BINARY_DIR}/cli11-include/CLI SYMBOLIC)
set(MERO_MEROSYNC_DIR ${CMAKE_SOURCE_DIR}/tools/merosync)
mero_sources(MERO_MEROSYNC_SOURCES tools/merosync tools/merosync/win32)
list(FILTER MERO_MEROSYNC_SOURCES EXCLUDE REGEX
  "/(ShowCommand|TableFormats|InstallCommand|DemoCommand)\\.cpp$")
add_executable(merosync ${MERO_MEROSYNC_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/platform/posix/BuiltinStringTable.cpp)
target_include_directories(merosync PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_include_directories(merosync SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/cli11-include)
target_link_libraries(merosync PRIVATE sync20 hslog20 mero_image mero_handheld mero_host_system
  mero_core)
target_compile_definitions(merosync PRIVATE
  MERO_CONDUIT_FILE_NAME="MEROcn20.dll" MERO_CONDUIT_LIBRARY_FOLDER="."
  MERO_VERSION="${PROJECT_VERSION}")
mero_windows_binary(merosync)
add_dependencies(merosync MEROcn20)

# The Wine test hosts: each loads MEROcn20.dll by name, as the HotSync
# Manager does. WinSmokeHost asks every entry point once; WinSyncHost runs
# synchronizations over a user folder for the scenario tests; WinDialogHost
# shows the configuration dialog and reads it back.
function(mero_wine_host target)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/tests/wine/${target}.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/hostlibs ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE sync20 hslog20 mero_handheld ${ARGN})
  mero_windows_binary(${target})
  add_dependencies(${target} MEROcn20)
endfunction()
mero_wine_host(WinSmokeHost version)
mero_wine_host(WinSyncHost)
mero_wine_host(WinDialogHost)

# Tests of the platform layer, a Windows program run under Wine. GoogleTest is
# built from the sources the distribution ships, with its own warning flags.
if(MERO_BUILD_TESTS)
  set(MERO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${MERO_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${MERO_GTEST_SOURCE_DIR} "
      "(Debian: googletest); configure with -DMERO_BUILD_TESTS=OFF to build without tests")
  endif()
  get_directory_property(mero_saved_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MERO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${mero_saved_options}")

  file(GLOB MERO_WIN32_TESTS CONFIGURE_DEPENDS ${MERO_WIN32_DIR}/*_test.cpp)
  # The record-contents rule is checked under Wine's locales as well, and the
  # host's system calls of merosync.exe and its output charsets.
  add_executable(platform_win32_tests ${MERO_WIN32_TESTS} ${MERO_WIN32_DIR}/MEROcn20.rc
    ${CMAKE_SOURCE_DIR}/src/log/RecordDumpRule_test.cpp
    ${CMAKE_SOURCE_DIR}/hostlibs/system/HostSystem_test.cpp
    ${MERO_MEROSYNC_DIR}/win32/OutputCharset_test.cpp ${MERO_MEROSYNC_DIR}/TextEncoding.cpp
    ${MERO_MEROSYNC_DIR}/win32/OutputCharset.cpp)
  target_include_directories(platform_win32_tests PRIVATE ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/tools)
  target_link_libraries(platform_win32_tests PRIVATE mero_platform_win32 mero_host_system
    mero_core gtest_main)
  mero_windows_binary(platform_win32_tests)
endif()
