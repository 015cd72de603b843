# A tiny component server library for the component-hosting tests of the automation suite:
# one class, "KvornTest.Counter", behind the four server entry points.
if(TARGET automation_tests)
  add_library(kvorn_testserver SHARED ${CMAKE_CURRENT_LIST_DIR}/testserver/TestServer.cpp)
  target_link_libraries(kvorn_testserver PRIVATE kvorn_automation kvorn_options)
  # Only the entry points are exported; the automation code linked in stays private to it.
  set_target_properties(kvorn_testserver PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(kvorn_testserver PRIVATE -Wl,--exclude-libs,ALL)
  add_dependencies(automation_tests kvorn_testserver)
  # The server calls this hook of the test program while it creates an object.
  target_link_options(automation_tests PRIVATE -Wl,--export-dynamic-symbol=kvorn_test_on_create)
  target_compile_definitions(automation_tests PRIVATE
    KVORN_TEST_SERVER="$<TARGET_FILE:kvorn_testserver>")
endif()
