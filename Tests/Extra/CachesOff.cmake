# The DOM's and the library's suites once more, whole, with every per-thread cache off
# (support/Caches.h): no result may depend on what a cache holds.
foreach(suite xmldom_tests util_KvornXML_tests)
  if(TARGET ${suite})
    add_test(NAME ${suite}_without_caches COMMAND ${suite})
    set_tests_properties(${suite}_without_caches PROPERTIES
      ENVIRONMENT KVORN_NO_CACHES=1 LABELS "unit;caches-off")
  endif()
endforeach()
