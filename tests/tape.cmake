# The tape tests' Kernal, assembled with acme: the Kernal's own bytes under the two tape
# traps and a small command loop. Without acme the tests that need it skip.
find_program(ACME_PROGRAM acme)
set(TAPE_KERNAL_BIN "")
if(ACME_PROGRAM)
  set(TAPE_KERNAL_BIN ${CMAKE_CURRENT_BINARY_DIR}/tape/tape_kernal.bin)
  add_custom_command(OUTPUT ${TAPE_KERNAL_BIN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/tape
    COMMAND ${ACME_PROGRAM} -f plain -o ${TAPE_KERNAL_BIN}
            ${CMAKE_CURRENT_SOURCE_DIR}/tape/data/tape_kernal.a
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tape/data/tape_kernal.a)
  add_custom_target(tape_kernal_bin DEPENDS ${TAPE_KERNAL_BIN})
  add_dependencies(tape_machine_test tape_kernal_bin)
endif()
target_compile_definitions(tape_machine_test PRIVATE TAPE_TEST_KERNAL="${TAPE_KERNAL_BIN}")
