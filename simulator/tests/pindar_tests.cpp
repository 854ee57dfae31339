#include "simulator/pindar.h"

#include <gtest/gtest.h>
