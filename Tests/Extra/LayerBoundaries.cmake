# Reads the includes of every source under Src: a layer reaches another only through that
# layer's public headers (the DOM's: Dom.h, DomErrors.h and, for the library, DirectAccess.h),
# and no layer reaches one above it.
add_test(NAME layer_boundaries
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/boundaries/CheckBoundaries.cmake)
set_tests_properties(layer_boundaries PROPERTIES LABELS "unit")
