# The DOM's test of documents on separate threads, once more under the label that the
# ThreadSanitizer preset selects.
if(TARGET xmldom_tests)
  add_test(NAME xmldom_threads COMMAND xmldom_tests --gtest_filter=DomThreads.*)
  set_tests_properties(xmldom_threads PROPERTIES LABELS "threads")
endif()
