# The end-to-end screen test runs the built program.
if(TARGET frontend_screen_test)
  add_dependencies(frontend_screen_test zelm)
endif()
if(TARGET frontend_monitor_e2e_test)
  add_dependencies(frontend_monitor_e2e_test zelm)
endif()
