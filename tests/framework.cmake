# The program-level tests start the built zelm binary, so it must exist first.
if(TARGET framework_program_test)
  add_dependencies(framework_program_test zelm)
endif()
