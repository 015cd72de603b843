# Shared compile settings for every target of the project.
add_library(kvorn_options INTERFACE)
target_compile_options(kvorn_options INTERFACE -Wall -Wextra -Wpedantic)
if(KVORN_DCHECKS)
  target_compile_definitions(kvorn_options INTERFACE KVORN_DCHECKS=1)
endif()
if(KVORN_SANITIZE)
  string(REPLACE ";" "," _kvorn_san "${KVORN_SANITIZE}")
  target_compile_options(kvorn_options INTERFACE -fsanitize=${_kvorn_san} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(kvorn_options INTERFACE -fsanitize=${_kvorn_san})
endif()

# kvorn_glob_sources(<out-var> <dir>...): every .cpp of the given folders (not recursive).
function(kvorn_glob_sources out)
  set(_all)
  foreach(dir IN LISTS ARGN)
    file(GLOB _found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND _all ${_found})
  endforeach()
  list(SORT _all)
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# kvorn_add_test_suite(<name> <dir> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest executable from every .cpp in <dir>; each test case is its own ctest entry.
function(kvorn_add_test_suite name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  kvorn_glob_sources(_src ${dir})
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main kvorn_options)
  target_compile_definitions(${name} PRIVATE KVORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             KVORN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(_labels unit ${ARG_LABELS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${_labels}")
endfunction()
