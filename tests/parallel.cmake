# The IEEE-488 tests read disk images made by cc1541 (tests that need it skip without).
find_program(CC1541_PROGRAM cc1541)
if(NOT CC1541_PROGRAM)
  set(CC1541_PROGRAM "")
endif()
target_compile_definitions(parallel_ieee488_bus_test PRIVATE CC1541_PROGRAM="${CC1541_PROGRAM}")
