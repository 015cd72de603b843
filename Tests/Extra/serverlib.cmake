# The real component server (the util_KvornXML shared library) hosted end to end: registered
# into a temporary registry file, created by ProgID through dlopen, called late-bound and
# unloaded once unused. The test program does not link the class in, so every object it gets
# comes from the loaded library.
kvorn_add_test_suite(component_server_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serverlib/ServerLibraryTest.cpp
  LIBS kvorn_automation automation_tests_support)
add_dependencies(component_server_tests util_KvornXML)
target_compile_definitions(component_server_tests PRIVATE
  KVORN_SERVER_LIBRARY="$<TARGET_FILE:util_KvornXML>")
