# The serial trap tests' Kernal, assembled with acme: the Kernal's own bytes under the
# five serial traps and a small command loop. Without acme the tests that need it skip.
find_program(ACME_PROGRAM acme)
find_program(CC1541_PROGRAM cc1541)
set(SERIAL_KERNAL_BIN "")
if(ACME_PROGRAM)
  set(SERIAL_KERNAL_BIN ${CMAKE_CURRENT_BINARY_DIR}/serial/serial_kernal.bin)
  add_custom_command(OUTPUT ${SERIAL_KERNAL_BIN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/serial
    COMMAND ${ACME_PROGRAM} -f plain -o ${SERIAL_KERNAL_BIN}
            ${CMAKE_CURRENT_SOURCE_DIR}/serial/data/serial_kernal.a
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/serial/data/serial_kernal.a)
  add_custom_target(serial_kernal_bin DEPENDS ${SERIAL_KERNAL_BIN})
  add_dependencies(serial_machine_test serial_kernal_bin)
endif()
if(NOT CC1541_PROGRAM)
  set(CC1541_PROGRAM "")
endif()
target_compile_definitions(serial_machine_test PRIVATE SERIAL_TEST_KERNAL="${SERIAL_KERNAL_BIN}"
                           CC1541_PROGRAM="${CC1541_PROGRAM}")
target_compile_definitions(serial_iec_machine_test PRIVATE CC1541_PROGRAM="${CC1541_PROGRAM}")
target_compile_definitions(serial_iec_program_test PRIVATE CC1541_PROGRAM="${CC1541_PROGRAM}")
add_dependencies(serial_iec_program_test zelm)
