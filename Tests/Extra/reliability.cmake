# Reliability under load and long runs (Tests/Utility/util_KvornXML/Reliability): one
# executable, its tests registered by group so that each carries its own label:
#   threads  eight threads at once (also part of the default run; the tsan preset runs it)
#   big      big and deep input, one process per test so that each reports its own peak memory
#   soak     ten minutes of building, extracting, merging and releasing (KVORN_SOAK_SECONDS)
# The default test presets leave out the labels big and soak.
kvorn_glob_sources(_reliability ${CMAKE_CURRENT_SOURCE_DIR}/Utility/util_KvornXML/Reliability)
if(_reliability)
  add_executable(reliability_tests ${_reliability})
  target_link_libraries(reliability_tests PRIVATE util_KvornXML_static GTest::gtest
                                                  GTest::gtest_main Threads::Threads kvorn_options)
  add_test(NAME reliability_threads COMMAND reliability_tests --gtest_filter=Threads.*)
  set_tests_properties(reliability_threads PROPERTIES LABELS "unit;threads" TIMEOUT 600)
  foreach(big MessageOf200MegabytesLoadedBrowsedAndSerialized PathOfTenThousandStepsGivenToGenerate
              MessageNestedAMillionDeepCopiedReparsedAndReleased
              PrettyXMLOfAMessageNestedTenThousandDeep)
    add_test(NAME reliability_big_${big} COMMAND reliability_tests --gtest_filter=BigInput.${big})
    set_tests_properties(reliability_big_${big} PROPERTIES LABELS "big" TIMEOUT 900)
  endforeach()
  add_test(NAME reliability_soak COMMAND reliability_tests --gtest_filter=Soak.*)
  set_tests_properties(reliability_soak PROPERTIES LABELS "soak" TIMEOUT 1500)
endif()
