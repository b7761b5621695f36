// The built plug-in's editor in a host's window, opened and resized the way a host does through
// JUCE's VST3 and LV2 hosting. The editor draws in its own X window, out of this program's reach:
// the test finds the crossfader by what the screen shows when the host moves the "Crossfade"
// parameter.

#include "BuiltPaths.h"
#include "framework/ValueTreeFiles.h"
#include "framework/globals.h"
#include "support/HostWindow.h"
#include "support/Lv2Bundles.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>


#if defined(RONDIVO_PLUGIN_VST3) && defined(RONDIVO_PLUGIN_LV2)

using namespace rondivo::test;

namespace
{
enum class Format { vst3, lv2 };

/** The editor's header row and its margin, in the editor's own pixels. */
constexpr float headerRows = 30.0f;

/** Forgets the window sizes editors stored in the user record, which the plug-in shares with
    every program of the test home: each test opens the editor at its natural size. */
void forgetStoredEditorSizes()
{
    const auto file = settingsDir.getChildFile ("user");
    auto tree = ValueTreeFiles::readBinaryFile (file);
    if (! tree.isValid())
        return;
    for (auto child : tree)
    {
        child.removeProperty ("width", nullptr);
        child.removeProperty ("height", nullptr);
    }
    ValueTreeFiles::writeBinaryFileAtomically (tree, file);
}

class HostedEditor : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        forgetStoredEditorSizes();
        juce::OwnedArray<juce::PluginDescription> found;
        format = rondivo::test::findBuiltPlugin (GetParam() == Format::lv2, found);
        ASSERT_NE (format, nullptr) << "the LV2 bundle could not be linked into the test home";
        ASSERT_FALSE (found.isEmpty());
        juce::String error;
        plugin = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            window.removeChildComponent (editor);
            delete editor;  // tells the plug-in its editor goes
        }
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    juce::AudioProcessorParameter* crossfade()
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (32) == "Crossfade")
                return p;
        return nullptr;
    }

    /** The part of the screen over the host's window that matters to a check. */
    using Part = std::function<juce::Image (const juce::Image&)>;

    juce::Image grab (const Part& part) { return part (grabScreen (window.getScreenBounds())); }

    /** Waits until the part of the screen differs from `before`, and returns it. The hosted editor
        draws in a window of its own, on its own message loop, which an LV2 host turns only at its
        idle calls: on a busy machine a move can take seconds to reach the screen. */
    juce::Image changedFrom (const Part& part, const juce::Image& before)
    {
        auto now = grab (part);
        if (pumpUntil ([&] { return changeBetween (before, now = grab (part)).pixels > 0; }, changeDeadlineMs))
        {
            pumpMessages (settleMs);   // the rest of the repaint the change belongs to
            now = grab (part);
        }
        return now;
    }

    /** The part of the screen once the editor has painted a parameter value, read at the same
        time after the move every time (what the editor draws from the blocks, such as the strip's
        shading, then matches between reads); and, when the screen showed something else before
        (`before`), not before it has changed. */
    juce::Image showing (juce::AudioProcessorParameter& p, float value, const Part& part, const juce::Image& before = {})
    {
        p.setValueNotifyingHost (value);
        // An LV2 host hands a parameter's move over with the next block.
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
        pumpMessages (paintMs);
        return before.isValid() ? changedFrom (part, before) : grab (part);
    }

    static bool isOneColour (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != image.getPixelAt (0, 0))
                    return false;
        return true;
    }

    /** A slider's label shows a value for a second after each change: a read waits that out. */
    static constexpr int paintMs = 1200, settleMs = 300, changeDeadlineMs = 20000;

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioProcessorEditor* editor = nullptr;
    HostWindow window;
};
} // namespace

TEST_P (HostedEditor, AHostsWindowOf1300By600ShowsTheWholeCrossfader)
{
    editor = plugin->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (editor);
    const Part whole = [] (const juce::Image& screen) { return screen; };
    pumpMessages (1500);
    EXPECT_TRUE (pumpUntil ([&] { return ! isOneColour (grab (whole)); }, changeDeadlineMs)) << "the editor never painted; the X windows there:\n"
                                                                                              << describeWindowsOver (window.getScreenBounds());
    const auto natural = editor->getBounds();
    auto* fader = crossfade();
    ASSERT_NE (fader, nullptr);

    // What the screen shows changing between the crossfader's two ends: the crossfader, at the
    // right of the screen, and what follows it. The header is left out: its load meter shows
    // the blocks that carry the moves to an LV2 plug-in. Each end is read once the screen has
    // changed from the one before (unless the crossfader stood at that end already).
    auto movedArea = [&] (float scale, bool standsAtLeft)
    {
        const int headerHeight = (int) std::ceil (headerRows * scale);
        const Part belowHeader = [headerHeight] (const juce::Image& screen)
        {
            return screen.isValid() ? screen.getClippedImage (screen.getBounds().withTrimmedTop (headerHeight)).createCopy()
                                    : screen;
        };
        const auto still = showing (*fader, 0.0f, belowHeader, standsAtLeft ? juce::Image() : grab (belowHeader));
        EXPECT_EQ (changeBetween (still, grab (belowHeader)).pixels, 0) << "the screen moves at rest";
        const auto right = showing (*fader, 1.0f, belowHeader, still);
        auto change = changeBetween (right, showing (*fader, 0.0f, belowHeader, right));
        change.bounds.translate (0, headerHeight);
        return change;
    };
    const auto atNaturalSize = movedArea (1.0f, false);
    ASSERT_GT (atNaturalSize.pixels, 100) << "the crossfader was not seen to move at " << natural.toString()
                                          << "; the X windows there:\n" << describeWindowsOver (window.getScreenBounds());

    // The host makes its window 1300 x 600 and asks the editor to fill it; it has redrawn itself
    // once the part of the screen it covered before has changed.
    const auto beforeResize = grab (whole);
    window.setSize (1300, 600);
    editor->setSize (1300, 600);
    pumpMessages (2500);
    const auto common = beforeResize.getBounds().getIntersection ({ 1300, 600 });
    const Part overlap = [common] (const juce::Image& screen)
    {
        return screen.isValid() ? screen.getClippedImage (common).createCopy() : screen;
    };
    changedFrom (overlap, overlap (beforeResize));
    const auto visible = window.getLocalBounds();
    EXPECT_TRUE (visible.contains (editor->getBounds())) << editor->getBounds().toString();

    // The same picture, scaled as far as both sides of the window allow: every part of it, the
    // crossfader at its right included, stays inside the window.
    const float k = juce::jmin (1300.0f / (float) natural.getWidth(), 600.0f / (float) natural.getHeight());
    const auto moved = movedArea (k, true);
    const auto expected = atNaturalSize.bounds.toFloat() * k;
    // Edges drawn at another scale land on other pixels; a cut crossfader misses by a third of the screen.
    const float tolerance = 4.0f + 3.0f * k;
    EXPECT_NEAR ((float) moved.bounds.getX(), expected.getX(), tolerance) << moved.bounds.toString() << " for " << expected.toString();
    EXPECT_NEAR ((float) moved.bounds.getRight(), expected.getRight(), tolerance) << moved.bounds.toString() << " for " << expected.toString();
    EXPECT_NEAR ((float) moved.bounds.getY(), expected.getY(), tolerance) << moved.bounds.toString() << " for " << expected.toString();
    EXPECT_NEAR ((float) moved.bounds.getBottom(), expected.getBottom(), tolerance) << moved.bounds.toString() << " for " << expected.toString();
    EXPECT_TRUE (visible.contains (moved.bounds)) << moved.bounds.toString();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditor, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });

#endif
