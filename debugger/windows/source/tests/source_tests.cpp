#include <gtest/gtest.h>
TEST(Source, Builds) {}
