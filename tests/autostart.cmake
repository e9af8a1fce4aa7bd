# Autostart's machine tests make disk images with cc1541 and P00 files with cbmconvert;
# without them those cases skip.
find_program(CC1541_PROGRAM cc1541)
find_program(CBMCONVERT_PROGRAM cbmconvert)
foreach(prog CC1541_PROGRAM CBMCONVERT_PROGRAM)
  if(NOT ${prog})
    set(${prog} "")
  endif()
endforeach()
target_compile_definitions(autostart_machine_test PRIVATE CC1541_PROGRAM="${CC1541_PROGRAM}"
                           CBMCONVERT_PROGRAM="${CBMCONVERT_PROGRAM}")
target_compile_definitions(autostart_program_test PRIVATE CC1541_PROGRAM="${CC1541_PROGRAM}"
                           CBMCONVERT_PROGRAM="${CBMCONVERT_PROGRAM}")
target_compile_definitions(autostart_iecdevice_test PRIVATE CC1541_PROGRAM="${CC1541_PROGRAM}"
                           CBMCONVERT_PROGRAM="${CBMCONVERT_PROGRAM}")
