# Installs the project into a fresh prefix and builds Examples/client against the installed
# CMake package and, separately, against the pkg-config file; both clients must run.
# Sanitizer names are passed comma-separated (a list would split the argument).
string(REPLACE ";" "," _kvorn_install_san "${KVORN_SANITIZE}")
add_test(NAME install_package_client
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${PROJECT_BINARY_DIR}/install-check
    -DCXX=${CMAKE_CXX_COMPILER}
    -DGENERATOR=${CMAKE_GENERATOR}
    -DSANITIZE=${_kvorn_install_san}
    -P ${CMAKE_CURRENT_LIST_DIR}/install/CheckInstall.cmake)
set_tests_properties(install_package_client PROPERTIES LABELS "install" TIMEOUT 600)
