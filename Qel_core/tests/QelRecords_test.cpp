// The boundary records: a C and a C++ translation unit lay them out alike, byte for byte as the
// interface fixes them.
#include "QelExports.h"
#include "StreamReader.h"
#include "VtLogApi.h"
#include "records_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const QelLayoutEntry kCxxLayout[] = {
#include "records_layout.inc"
    {nullptr, 0, 0},
};

TEST(QelRecords, CAndCxxAgreeWithTheInterface) {
    size_t i = 0;
    for (; kCxxLayout[i].Name; ++i) {
        ASSERT_NE(kCLayout[i].Name, nullptr);
        ASSERT_EQ(std::string(kCLayout[i].Name), kCxxLayout[i].Name);
        EXPECT_EQ(kCxxLayout[i].Value, kCxxLayout[i].Expected) << kCxxLayout[i].Name << " in C++";
        EXPECT_EQ(kCLayout[i].Value, kCxxLayout[i].Expected) << kCLayout[i].Name << " in C";
    }
    EXPECT_EQ(kCLayout[i].Name, nullptr);
    EXPECT_GT(i, 150u);
}

}  // namespace
