# The command-line tool's suite also drives the script host in-process, and registers the
# component server library through the binary.
if(TARGET kvornxml_tool_tests)
  target_link_libraries(kvornxml_tool_tests PRIVATE kvornxml_tool)
  if(TARGET util_KvornXML)
    add_dependencies(kvornxml_tool_tests util_KvornXML)
    target_compile_definitions(kvornxml_tool_tests PRIVATE
      KVORN_SERVER_LIB="$<TARGET_FILE:util_KvornXML>")
  endif()
endif()
