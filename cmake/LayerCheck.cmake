# The layer check of the build: cmake/CheckLayers.cmake run over the tree
# whenever a source file, the table or the check changes. Every library
# depends on mero_layer_check (CMakeLists.txt), so an include across the
# layers fails the build, naming the file and the line, before anything is
# compiled.
set(MERO_LAYER_TABLE ${CMAKE_SOURCE_DIR}/cmake/layers.txt)
set(MERO_LAYER_CHECKER ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
set(MERO_LAYER_STAMP ${CMAKE_BINARY_DIR}/layer-check.stamp)

# The files it reads: those under the table's roots.
file(STRINGS ${MERO_LAYER_TABLE} mero_layer_roots REGEX "^root[ \t]")
string(REGEX REPLACE "^root[ \t]+" "" mero_layer_roots "${mero_layer_roots}")
string(REGEX REPLACE "[ \t]+" ";" mero_layer_roots "${mero_layer_roots}")
set(mero_layer_patterns)
foreach(root ${mero_layer_roots})
  foreach(extension cpp h hpp c inc rc)
    list(APPEND mero_layer_patterns ${CMAKE_SOURCE_DIR}/${root}/*.${extension})
  endforeach()
endforeach()
file(GLOB_RECURSE MERO_LAYER_CHECKED_FILES CONFIGURE_DEPENDS ${mero_layer_patterns})

add_custom_command(OUTPUT ${MERO_LAYER_STAMP}
  COMMAND ${CMAKE_COMMAND} -DMERO_ROOT=${CMAKE_SOURCE_DIR} -DMERO_LAYERS=${MERO_LAYER_TABLE}
    -DMERO_STAMP=${MERO_LAYER_STAMP} -P ${MERO_LAYER_CHECKER}
  DEPENDS ${MERO_LAYER_TABLE} ${MERO_LAYER_CHECKER} ${MERO_LAYER_CHECKED_FILES}
  COMMENT "Checking the includes against the layers of cmake/layers.txt"
  VERBATIM)
add_custom_target(mero_layer_check DEPENDS ${MERO_LAYER_STAMP})
