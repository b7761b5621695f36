// An editor in an LV2 host's window on Linux, where the host's embedding window missed the
// editor's size: JUCE's LV2 host follows the plug-in window's size only from the configure events
// that come after it took the window in, so an editor window made at its size and painted before
// the take-in leaves the host's window at 1 x 1 and none of the editor shows. Here a host on an
// X connection of its own takes the editor's window in only after the editor has been sized and
// painted, every time, and the test reads what the screen shows in the host's window.

#include "ui/editor/AP_Editor.h"

#include "effects/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "support/HostWindow.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "ui/editor/LateEmbeddingHost.h"
#include "ui/style/StyleSheet.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace rondivo::test;

namespace
{
/** A unit made as the LV2 wrapper makes it: the editor knows its host by the unit's wrapper type. */
std::unique_ptr<InternalPlugin> gainAsLv2Unit()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return unit;
}

/** How long a read of the screen waits for the editor's paint to reach it: a busy machine can
    take seconds to turn the message loop. */
constexpr int paintDeadlineMs = 20000;

/** The share of the pixels of `shown` within a few levels of the same pixel of `expected`. */
double shareAlike (const juce::Image& shown, const juce::Image& expected)
{
    const int w = juce::jmin (shown.getWidth(), expected.getWidth()), h = juce::jmin (shown.getHeight(), expected.getHeight());
    if (w <= 0 || h <= 0)
        return 0.0;
    constexpr int tolerance = 8;
    int alike = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = shown.getPixelAt (x, y), b = expected.getPixelAt (x, y);
            alike += std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
                             && std::abs (a.getBlue() - b.getBlue()) <= tolerance
                         ? 1
                         : 0;
        }
    return (double) alike / ((double) expected.getWidth() * expected.getHeight());
}
} // namespace

TEST (EmbeddedWindowSize, AnEditorWhoseSizeTheHostMissedShowsWholeInTheHostsWindow)
{
    StyleSheet::installIfNeeded();
    HostWindow window;
    LateEmbeddingHost host ((unsigned long) window.getWindowHandle());
    ASSERT_TRUE (host.isOpen()) << "no X connection for the host";

    auto unit = gainAsLv2Unit();
    ASSERT_NE (unit, nullptr);
    ASSERT_EQ (unit->wrapperType, juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (unit->createEditor()));
    ASSERT_NE (editor, nullptr);
    const auto size = editor->getLocalBounds();
    ASSERT_GT (size.getWidth(), 10);
    window.setSize (size.getWidth(), size.getHeight());

    // As the LV2 wrapper opens it: a window of its own inside the host's, at its size, shown.
    editor->setVisible (false);
    editor->addToDesktop (0, (void*) host.window());
    editor->setVisible (true);
    pumpMessages (300);   // it paints
    LateEmbeddingHost::syncProgramsDisplay();

    // The host takes the window in only now: it heard nothing of the editor's size.
    host.handleEvents();
    ASSERT_EQ (host.client(), (unsigned long) editor->getWindowHandle()) << describeWindowsOver (window.getScreenBounds());
    ASSERT_EQ (host.clientSize().toString(), size.toString());
    ASSERT_EQ (host.windowSize().toString(), juce::Rectangle<int> (1, 1).toString()) << "the host followed the editor's size: the race was not made";
    ASSERT_GT (editor->embeddingChecksLeft, 0) << "the editor stopped checking before the host took its window in";

    // The editor's next look at its host tells it the size again: the host's window follows.
    editor->timerCallback();
    LateEmbeddingHost::syncProgramsDisplay();
    host.handleEvents();
    EXPECT_EQ (host.windowSize().toString(), size.toString()) << describeWindowsOver (window.getScreenBounds());
    EXPECT_EQ (host.clientSize().toString(), size.toString());

    // The look after that finds the host following: it tells nothing more, and the editor's
    // pixels fill the host's window (what it painted while cut off never reached the screen).
    const int heard = host.configuresSeen();
    editor->timerCallback();
    LateEmbeddingHost::syncProgramsDisplay();
    host.handleEvents();
    EXPECT_EQ (host.configuresSeen(), heard);
    EXPECT_EQ (host.windowSize().toString(), size.toString());

    const auto expected = editor->createComponentSnapshot (size);
    double alike = 0.0;
    pumpUntil ([&]
    {
        alike = shareAlike (grabScreen (window.getScreenBounds()), expected);
        return alike >= 0.9;
    }, paintDeadlineMs);
    EXPECT_GE (alike, 0.9) << "the host's window shows too little of the editor; the X windows there:\n"
                           << describeWindowsOver (window.getScreenBounds());

    editor->removeFromDesktop();
    editor.reset();
}
