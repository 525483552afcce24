#include "host/HostedOrvel.h"

#include <gtest/gtest.h>

TEST (PluginHosting, LoadsTheBuiltBundle)
{
    juce::String error;
    auto plugin = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Orvel");
}
