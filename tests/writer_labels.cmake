# Read by ctest after the writer's tests have been discovered: labels them
# "writer" as well as "tool", a list that gtest_discover_tests's PROPERTIES
# cannot pass on.
if(writer_tests_TESTS)
  set_tests_properties(${writer_tests_TESTS} PROPERTIES LABELS "tool;writer")
endif()
