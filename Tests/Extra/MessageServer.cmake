# The message tests load the component server library through the registration store.
if(TARGET util_KvornXML_tests)
  add_dependencies(util_KvornXML_tests util_KvornXML)
  target_compile_definitions(util_KvornXML_tests PRIVATE
    KVORN_SERVER_LIB="$<TARGET_FILE:util_KvornXML>")
endif()
