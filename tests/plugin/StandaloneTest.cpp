// The built Standalone app started where no display can be reached.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifdef RONDIVO_PLUGIN_STANDALONE

TEST (StandaloneApp, WithoutADisplaySaysSoOnOneLineAndExitsWithOne)
{
    struct Case { const char* environment; };
    // No DISPLAY at all, and one naming a server that does not exist.
    for (auto c : { Case { "-u DISPLAY" }, Case { "DISPLAY=:987" } })
    {
        juce::ChildProcess app;
        ASSERT_TRUE (app.start (juce::String ("env ") + c.environment + " " + RONDIVO_PLUGIN_STANDALONE,
                                juce::ChildProcess::wantStdErr));
        const auto output = app.readAllProcessOutput();
        ASSERT_TRUE (app.waitForProcessToFinish (20000)) << c.environment;
        EXPECT_EQ (app.getExitCode(), 1u) << c.environment;

        juce::StringArray lines;
        lines.addLines (output.trim());
        ASSERT_EQ (lines.size(), 1) << output;
        EXPECT_TRUE (lines[0].contains ("DISPLAY")) << lines[0];
    }
}

#endif
