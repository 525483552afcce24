#include "core/OrvelProcessor.h"

#include <gtest/gtest.h>

TEST (ParameterSet, Builds)
{
    orvel::OrvelProcessor processor;
    EXPECT_EQ (processor.getParameters().processor.getParameters().size(), 75);
}
