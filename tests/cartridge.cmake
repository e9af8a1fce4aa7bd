# The end-to-end cartridge test runs the built program with a self-starting cartridge
# program assembled with acme (the test skips itself without acme).
if(TARGET frontend_cartridge_test)
  add_dependencies(frontend_cartridge_test zelm)
  find_program(ACME_PROGRAM acme)
  if(ACME_PROGRAM)
    set(cartridge_program ${CMAKE_CURRENT_BINARY_DIR}/cartridge_cbm80.bin)
    add_custom_command(OUTPUT ${cartridge_program}
      COMMAND ${ACME_PROGRAM} --format plain --outfile ${cartridge_program}
              ${CMAKE_CURRENT_SOURCE_DIR}/frontend/cartridge_cbm80.a
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/frontend/cartridge_cbm80.a)
    set(ide64_program ${CMAKE_CURRENT_BINARY_DIR}/cartridge_ide64.bin)
    add_custom_command(OUTPUT ${ide64_program}
      COMMAND ${ACME_PROGRAM} --format plain --outfile ${ide64_program}
              ${CMAKE_CURRENT_SOURCE_DIR}/frontend/cartridge_ide64.a
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/frontend/cartridge_ide64.a)
    add_custom_target(cartridge_cbm80 DEPENDS ${cartridge_program} ${ide64_program})
    add_dependencies(frontend_cartridge_test cartridge_cbm80)
    target_compile_definitions(frontend_cartridge_test PRIVATE
      ZELM_CARTRIDGE_PROGRAM="${cartridge_program}"
      ZELM_IDE64_PROGRAM="${ide64_program}")
  endif()
endif()
