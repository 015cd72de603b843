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
