# The real component server (the util_KvornXML shared library) hosted end to end: registered
# into a temporary registry file, created by ProgID through dlopen, called late-bound and
# unloaded once unused. The test program does not link the class in, so every object it gets
# comes from the loaded library.
if(TARGET util_KvornXML AND TARGET automation_tests)
  add_executable(component_server_tests ${CMAKE_CURRENT_LIST_DIR}/serverlib/ServerLibraryTest.cpp)
  target_link_libraries(component_server_tests PRIVATE kvorn_automation GTest::gtest
                                                       GTest::gtest_main kvorn_options)
  add_dependencies(component_server_tests util_KvornXML)
  target_compile_definitions(component_server_tests PRIVATE
    KVORN_SERVER_LIBRARY="$<TARGET_FILE:util_KvornXML>")
  gtest_discover_tests(component_server_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endif()
