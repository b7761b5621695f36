// The master editor at rest: with nothing moving (no clip playing, no LFO, no level above
// silence) its timers keep running but nothing is repainted, so an idle app costs next to no CPU.
// Repaints are caught where they all end: every repaint request of a component travels up to
// its top-level parent, whose cached image is told of the area.

#include "ui/deck/PlayerScreenFixture.h"
#include "ui/editor/AP_Editor.h"

#include "support/KeptUnitSettings.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** Stands in for a window's cached image and keeps every area a child asked to repaint. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Array<juce::Rectangle<int>>& areasToKeep) : areas (areasToKeep) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add ({ -1, -1, 0, 0 }); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}
    juce::Array<juce::Rectangle<int>>& areas;
};

/** The innermost visible component that holds the area (in root's coordinates), named with its
    class, for a failure message that says who repainted. */
juce::String whoRepainted (juce::Component& root, juce::Rectangle<int> area)
{
    juce::Component* found = &root;
    for (bool deeper = true; deeper;)
    {
        deeper = false;
        for (int i = found->getNumChildComponents(); --i >= 0;)
        {
            auto* child = found->getChildComponent (i);
            if (child->isVisible() && root.getLocalArea (child, child->getLocalBounds()).contains (area))
            {
                found = child;
                deeper = true;
                break;
            }
        }
    }
    return juce::String (typeid (*found).name()) + " \"" + found->getName() + "\" " + area.toString();
}

class IdleRepaint : public PlayerScreenFixture
{
protected:
    void SetUp() override
    {
        PlayerScreenFixture::SetUp();
        frame.reset (dynamic_cast<AP_Editor*> (processor->createEditor()));
        ASSERT_NE (frame, nullptr);
        window.setSize (frame->getWidth(), frame->getHeight());
        window.addAndMakeVisible (*frame);
        window.setVisible (true);
        window.setCachedComponentImage (new RepaintRecorder (repainted));
    }

    void TearDown() override
    {
        window.setCachedComponentImage (nullptr);
        frame.reset();
        PlayerScreenFixture::TearDown();
    }

    /** Lets the timers run while silent audio blocks go through the processor, as in an app
        whose audio device runs with nothing playing. */
    void runAtRest (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            process (512);
            // The load of a block measured on a busy machine wavers; a steady one is what rest means here.
            processor->cpuLoad.store (steadyLoad);
            pumpMessages (10);
        }
    }

    juce::String repaintsListed()
    {
        juce::StringArray lines;
        for (auto& area : repainted)
            lines.addIfNotAlreadyThere (whoRepainted (window, area));
        return lines.joinIntoString ("\n");
    }

    /** About what the processor takes of real time with nothing playing. */
    static constexpr float steadyLoad = 0.02f;

    std::unique_ptr<AP_Editor> frame;
    juce::Component window;
    juce::Array<juce::Rectangle<int>> repainted;
    KeptUnitSettings kept;
};
} // namespace

TEST_F (IdleRepaint, NothingIsRepaintedWhileNothingMoves)
{
    // Opening paints and settles (value labels return to names, first frames are drawn).
    runAtRest (2500);
    repainted.clear();

    // Long enough for every timer of the editor to fire several times.
    runAtRest (2000);
    EXPECT_TRUE (repainted.isEmpty()) << repainted.size() << " repaints at rest:\n" << repaintsListed();
}
