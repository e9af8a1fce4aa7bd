# The test DOS of the true-drive tests, assembled with acme: listener and talker of its
# unit on the IEC lines. Without acme the tests that need it skip.
find_program(ACME_PROGRAM acme)
find_program(CC1541_PROGRAM cc1541)
set(DRIVE_TEST_DOS1541 "")
if(ACME_PROGRAM)
  set(DRIVE_TEST_DOS1541 ${CMAKE_CURRENT_BINARY_DIR}/drive/dos1541.bin)
  add_custom_command(OUTPUT ${DRIVE_TEST_DOS1541}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/drive
    COMMAND ${ACME_PROGRAM} -f plain -o ${DRIVE_TEST_DOS1541}
            ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/testdos.a
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/testdos.a)
  # The same source on the 1571's and the 1581's ports (32 KB each).
  foreach(model 1571 1581)
    set(DRIVE_TEST_DOS${model} ${CMAKE_CURRENT_BINARY_DIR}/drive/dos${model}.bin)
    add_custom_command(OUTPUT ${DRIVE_TEST_DOS${model}}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/drive
      COMMAND ${ACME_PROGRAM} -DDRIVE=${model} -f plain -o ${DRIVE_TEST_DOS${model}}
              ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/testdos.a
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/drive/data/testdos.a)
  endforeach()
  add_custom_target(drive_test_dos
    DEPENDS ${DRIVE_TEST_DOS1541} ${DRIVE_TEST_DOS1571} ${DRIVE_TEST_DOS1581})
endif()
if(NOT CC1541_PROGRAM)
  set(CC1541_PROGRAM "")
endif()
foreach(t drive_truedrive_test drive_truedrive_snapshot_test drive_program_test drive_truedrive_fdc_test
    drive_truedrive_loadhash_test drive_truedrive_jobs_test)
  if(TARGET ${t})
    if(ACME_PROGRAM)
      add_dependencies(${t} drive_test_dos)
    endif()
    target_compile_definitions(${t} PRIVATE DRIVE_TEST_DOS1541="${DRIVE_TEST_DOS1541}"
                               DRIVE_TEST_DOS1571="${DRIVE_TEST_DOS1571}"
                               DRIVE_TEST_DOS1581="${DRIVE_TEST_DOS1581}"
                               CC1541_PROGRAM="${CC1541_PROGRAM}")
  endif()
endforeach()
if(TARGET drive_program_test AND TARGET zelm)
  add_dependencies(drive_program_test zelm)
endif()
