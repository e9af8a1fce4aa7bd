# The IEEE-488 tests: disk images made by cc1541, and for the end-to-end run a C64
# controller program and test DOS ROMs (2031, 1001, 4040, 2040) assembled with acme. Without a tool the tests
# that need it skip.
find_program(CC1541_PROGRAM cc1541)
find_program(ACME_PROGRAM acme)
if(NOT CC1541_PROGRAM)
  set(CC1541_PROGRAM "")
endif()
target_compile_definitions(parallel_ieee488_bus_test PRIVATE CC1541_PROGRAM="${CC1541_PROGRAM}")

set(IEEE_TEST_DATA_DIR "")
if(ACME_PROGRAM)
  set(IEEE_TEST_DATA_DIR ${CMAKE_CURRENT_BINARY_DIR}/drive/ieee)
  set(IEEE_TEST_BINS "")
  foreach(prog ieee_controller ieee_dos2031)
    set(out ${IEEE_TEST_DATA_DIR}/${prog}.bin)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${IEEE_TEST_DATA_DIR}
      COMMAND ${ACME_PROGRAM} -f plain -o ${out} ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/${prog}.a
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/${prog}.a)
    list(APPEND IEEE_TEST_BINS ${out})
  endforeach()
  # One source for the old drives' DOS images, by model.
  foreach(model 1001 4040 2040)
    set(out ${IEEE_TEST_DATA_DIR}/ieee_dos${model}.bin)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${IEEE_TEST_DATA_DIR}
      COMMAND ${ACME_PROGRAM} -DMODEL=${model} -f plain -o ${out}
              ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/ieee_dosold.a
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/ieee_dosold.a)
    list(APPEND IEEE_TEST_BINS ${out})
  endforeach()
  add_custom_target(ieee_test_bins DEPENDS ${IEEE_TEST_BINS})
  add_dependencies(drive_ieee_endtoend_test ieee_test_bins)
endif()
target_compile_definitions(drive_ieee_endtoend_test PRIVATE IEEE_TEST_DATA_DIR="${IEEE_TEST_DATA_DIR}")
