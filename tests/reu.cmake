# The end-to-end REU test runs the built program with a cartridge program assembled
# with acme that moves memory through the REU (the test skips itself without acme).
if(TARGET frontend_reu_test)
  add_dependencies(frontend_reu_test zelm)
  find_program(ACME_PROGRAM acme)
  if(ACME_PROGRAM)
    set(reu_program ${CMAKE_CURRENT_BINARY_DIR}/reu_cbm80.bin)
    add_custom_command(OUTPUT ${reu_program}
      COMMAND ${ACME_PROGRAM} --format plain --outfile ${reu_program}
              ${CMAKE_CURRENT_SOURCE_DIR}/frontend/reu_cbm80.a
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/frontend/reu_cbm80.a)
    add_custom_target(reu_cbm80 DEPENDS ${reu_program})
    add_dependencies(frontend_reu_test reu_cbm80)
    target_compile_definitions(frontend_reu_test PRIVATE ZELM_REU_PROGRAM="${reu_program}")
  endif()
endif()

# The REU hash test's Kernal: a fixed script of transfers (the test skips without acme).
if(TARGET c64_reu_hash_test)
  find_program(ACME_PROGRAM acme)
  if(ACME_PROGRAM)
    set(reu_script ${CMAKE_CURRENT_BINARY_DIR}/reu_script.bin)
    add_custom_command(OUTPUT ${reu_script}
      COMMAND ${ACME_PROGRAM} --format plain --outfile ${reu_script}
              ${CMAKE_CURRENT_SOURCE_DIR}/c64/data/reu_script.a
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/c64/data/reu_script.a)
    add_custom_target(reu_script DEPENDS ${reu_script})
    add_dependencies(c64_reu_hash_test reu_script)
    target_compile_definitions(c64_reu_hash_test PRIVATE ZELM_REU_SCRIPT="${reu_script}")
  endif()
endif()
