// A test suite on the tune loader: the settings registry with the tune settings, in a fresh
// directory, set up once per suite and shut down after it; no tune chosen before each test.
#pragma once

#include <gtest/gtest.h>

#include "c64/psid.h"
#include "machine_testenv.h"
#include "main.h"

class psid_testenv_suite : public ::testing::Test {
  protected:
    static inline machine_testenv_dir_t *dir = nullptr;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        machine_testenv_registry(dir->path);
        psid_init_resources();
    }
    static void TearDownTestSuite() {
        psid_shutdown();
        machine_testenv_registry_shutdown();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        console_mode = 1;
        psid_set_tune(-1);
    }
};
