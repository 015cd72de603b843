# A tiny component server library for the component-hosting tests of the automation suite:
# one class, "KvornTest.Counter", behind the server entry points. Eight more builds of it,
# kvorn_testserver_1 ... _8, are distinct servers (class "KvornTest.CounterN", a CLSID each) for
# the test that registers many servers at once.
function(kvorn_add_test_server name)
  add_library(${name} SHARED ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/testserver/TestServer.cpp)
  target_link_libraries(${name} PRIVATE kvorn_automation kvorn_options)
  # Only the entry points are exported; the automation code linked in stays private to it.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  add_dependencies(automation_tests ${name})
endfunction()

if(TARGET automation_tests)
  kvorn_add_test_server(kvorn_testserver)
  set(_numbered)
  foreach(n RANGE 1 8)
    kvorn_add_test_server(kvorn_testserver_${n})
    target_compile_definitions(kvorn_testserver_${n} PRIVATE KVORN_TEST_SERVER_NUMBER=${n})
    list(APPEND _numbered "$<TARGET_FILE:kvorn_testserver_${n}>")
  endforeach()
  list(JOIN _numbered ":" _numbered)
  # The server calls this hook of the test program while it creates an object.
  target_link_options(automation_tests PRIVATE -Wl,--export-dynamic-symbol=kvorn_test_on_create)
  target_compile_definitions(automation_tests PRIVATE
    KVORN_TEST_SERVER="$<TARGET_FILE:kvorn_testserver>"
    KVORN_TEST_SERVERS="${_numbered}")
endif()
