// The built plug-in's editor in a host's window, opened and resized the way a host does through
// JUCE's VST3 and LV2 hosting. The editor draws in its own X window, out of this program's reach:
// the test finds the crossfader by what the screen shows when the host moves the "Crossfade"
// parameter.

#include "framework/ValueTreeFiles.h"
#include "framework/globals.h"
#include "support/Lv2Bundles.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>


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

/** A host's plug-in window: a plain desktop window holding the hosted editor at its top left. */
struct HostWindow : juce::Component
{
    HostWindow()
    {
        setOpaque (true);
        setBounds (20, 20, 400, 300);
        addToDesktop (0);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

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

    /** The screen over the host's window once the editor has painted a parameter value. */
    juce::Image showing (juce::AudioProcessorParameter& p, float value)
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
        pumpMessages (1200);
        return grabScreen (window.getScreenBounds());
    }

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
    pumpMessages (1500);
    const auto natural = editor->getBounds();
    auto* fader = crossfade();
    ASSERT_NE (fader, nullptr);

    // What the screen shows changing between the crossfader's two ends: the crossfader, at the
    // right of the screen, and what follows it. The header is left out: its load meter shows
    // the blocks that carry the moves to an LV2 plug-in.
    auto movedArea = [&] (float scale)
    {
        const int headerHeight = (int) std::ceil (headerRows * scale);
        auto belowHeader = [&] (const juce::Image& screen)
        {
            return screen.getClippedImage (screen.getBounds().withTrimmedTop (headerHeight)).createCopy();
        };
        const auto still = belowHeader (showing (*fader, 0.0f));
        EXPECT_EQ (changeBetween (still, belowHeader (grabScreen (window.getScreenBounds()))).pixels, 0) << "the screen moves at rest";
        const auto right = belowHeader (showing (*fader, 1.0f));
        auto change = changeBetween (right, belowHeader (showing (*fader, 0.0f)));
        change.bounds.translate (0, headerHeight);
        return change;
    };
    const auto atNaturalSize = movedArea (1.0f);
    ASSERT_GT (atNaturalSize.pixels, 100) << "the crossfader was not seen to move at " << natural.toString();

    // The host makes its window 1300 x 600 and asks the editor to fill it.
    window.setSize (1300, 600);
    editor->setSize (1300, 600);
    pumpMessages (2500);
    const auto visible = window.getLocalBounds();
    EXPECT_TRUE (visible.contains (editor->getBounds())) << editor->getBounds().toString();

    // The same picture, scaled as far as both sides of the window allow: every part of it, the
    // crossfader at its right included, stays inside the window.
    const float k = juce::jmin (1300.0f / (float) natural.getWidth(), 600.0f / (float) natural.getHeight());
    const auto moved = movedArea (k);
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
