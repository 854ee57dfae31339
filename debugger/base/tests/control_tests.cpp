#include <gtest/gtest.h>
TEST(Control, Placeholder) {}
