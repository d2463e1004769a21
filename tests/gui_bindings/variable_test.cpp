#include <gtest/gtest.h>

#include "gui_bindings/variable.h"

TEST(Variable, Placeholder) { EXPECT_EQ((NullVariable<int, MetaData_none>().Get()), 0); }
