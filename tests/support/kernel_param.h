// Test names for the decryption kernels, which are named with '-'.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline std::string kernel_param_name(const ::testing::TestParamInfo<std::string> &p) {
  std::string s = p.param;
  for (char &c : s)
    if (c == '-') c = '_';
  return s;
}
