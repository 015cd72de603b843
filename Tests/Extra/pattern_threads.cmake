# Pattern selection on separate documents on separate threads (each thread has its own cache of
# compiled patterns), once more under the label that the ThreadSanitizer preset selects.
if(TARGET xmldom_tests)
  add_test(NAME pattern_threads COMMAND xmldom_tests --gtest_filter=PatternThreads.*)
  set_tests_properties(pattern_threads PROPERTIES LABELS "threads")
endif()
