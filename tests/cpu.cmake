# The 6502 functional test image on a bare 6510 with flat RAM: it loops at $3469
# when every test passed, anywhere else on the first failure.
add_test(NAME cpu_functional_test
         COMMAND cpurun ${ZELM_SHARED_DIR}/testdata/6502/6502_functional_test.bin 0400 3469)
set_tests_properties(cpu_functional_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
