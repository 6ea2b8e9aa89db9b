#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kelvaro::test {

// Names a parameterised case after its pszName field, so a failure names the case.
struct CCaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& param) const {
        return param.param.pszName;
    }
};

}  // namespace kelvaro::test
