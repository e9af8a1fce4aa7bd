# The 6502 functional test image on a bare 6510 with flat RAM: it loops at $3469
# when every test passed, anywhere else on the first failure.
add_test(NAME cpu_functional_test
         COMMAND cpurun ${ZELM_SHARED_DIR}/testdata/6502/6502_functional_test.bin 0400 3469)
set_tests_properties(cpu_functional_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

# Bad input: an image that is not 64 KB, and an address that is not hexadecimal.
add_test(NAME cpu_cpurun_short_image COMMAND cpurun ${CMAKE_CURRENT_LIST_FILE} 0400)
set_tests_properties(cpu_cpurun_short_image PROPERTIES PASS_REGULAR_EXPRESSION "a 64 KB image has 65536")
add_test(NAME cpu_cpurun_bad_address
         COMMAND cpurun ${ZELM_SHARED_DIR}/testdata/6502/6502_functional_test.bin 04zz)
set_tests_properties(cpu_cpurun_bad_address PROPERTIES PASS_REGULAR_EXPRESSION "bad start address")
