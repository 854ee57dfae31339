#include "simulator/corla.h"

#include <gtest/gtest.h>
