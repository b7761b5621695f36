// The master editor at rest: with nothing moving (no clip playing, no LFO, no level above
// silence) its timers keep running but nothing is repainted, so an idle app costs next to no CPU;
// while a track plays only what shows its place and its level is repainted.
// Repaints are caught on their way: a component's repaint request travels up through every parent
// to the window, each telling its cached image of the area, so a stand-in image on every
// component hears where a request starts and whether it reaches the window.

#include "ui/deck/PlayerScreenFixture.h"
#include "framework/ChainTestHelpers.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/PluginEffects.h"
#include "ui/deck/PadDetailsRow.h"
#include "ui/deck/effectRow.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/CueWaveform.h"
#include "ui/deck/DeckControl.h"
#include "ui/deck/LoopRoller.h"
#include "ui/deck/SamplerPad.h"
#include "ui/deck/ScratchAndSlicer.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/editor/AP_Editor.h"
#include "ui/style/LevelIndicators.h"

#include "support/KeptUnitSettings.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** What asked for a repaint that reached the window: the innermost watched component the request
    started in, and the area in the window's coordinates. */
struct Repaint
{
    juce::Component::SafePointer<juce::Component> origin;
    juce::String description;
    juce::Rectangle<int> area;
};

/** Follows repaint requests up the tree. A request starts in one component and travels up through
    every parent to the window, each of them telling its cached image of the area on the way; one
    that reaches the window is a repaint, kept with the component it started in. */
struct RepaintLog
{
    explicit RepaintLog (juce::Component& windowToWatch) : window (windowToWatch) {}

    void heard (juce::Component& c, juce::Rectangle<int> localArea)
    {
        const auto area = window.getLocalArea (&c, localArea);
        const bool goingUp = chainTip != nullptr && c.isParentOf (chainTip.getComponent()) && pending.area.contains (area);
        if (! goingUp)
            pending = { &c, juce::String (typeid (c).name()) + " \"" + c.getName() + "\"", area };
        chainTip = &c;
        if (&c == &window)
        {
            repaints.add (pending);
            chainTip = nullptr;
        }
    }

    juce::Component& window;
    juce::Component::SafePointer<juce::Component> chainTip;
    Repaint pending;
    juce::Array<Repaint> repaints;
};

/** Stands in for a component's cached image and tells the log of every area it is asked to repaint. */
struct RepaintRecorder : juce::CachedComponentImage
{
    RepaintRecorder (juce::Component& watched, RepaintLog& logToTell) : component (watched), log (logToTell) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { log.heard (component, component.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { log.heard (component, area); return true; }
    void releaseResources() override {}
    juce::Component& component;
    RepaintLog& log;
};

/** Puts a recorder on every component of the tree that keeps no cached image of its own. */
void watchRepaints (juce::Component& c, RepaintLog& log)
{
    if (c.getCachedComponentImage() == nullptr)
        c.setCachedComponentImage (new RepaintRecorder (c, log));
    for (auto* child : c.getChildren())
        watchRepaints (*child, log);
}

template <typename Type>
Type* findChild (juce::Component& c)
{
    if (auto* found = dynamic_cast<Type*> (&c))
        return found;
    for (auto* child : c.getChildren())
        if (auto* found = findChild<Type> (*child))
            return found;
    return nullptr;
}

void stopWatching (juce::Component& c)
{
    if (dynamic_cast<RepaintRecorder*> (c.getCachedComponentImage()) != nullptr)
        c.setCachedComponentImage (nullptr);
    for (auto* child : c.getChildren())
        stopWatching (*child);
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
    }

    void TearDown() override
    {
        stopWatching (window);
        frame.reset();
        PlayerScreenFixture::TearDown();
    }

    /** Lets the timers run while audio blocks go through the processor at about the pace an audio
        device asks for them. */
    void run (int milliseconds)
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

    /** From here on every repaint that reaches the window is kept with the component it started in. */
    void watch()
    {
        watchRepaints (window, log);
        log.repaints.clear();
    }

    /** One line per component that repainted, with the first area it asked for. */
    static juce::String listed (const juce::Array<Repaint>& repaints)
    {
        juce::StringArray lines;
        juce::Array<juce::Component*> seen;
        for (auto& r : repaints)
            if (! seen.contains (r.origin.getComponent()))
            {
                seen.add (r.origin.getComponent());
                lines.add (r.description + " " + r.area.toString());
            }
        return lines.joinIntoString ("\n");
    }

    /** A track whose level swells and falls a few times a second, as music does. */
    juce::File writeSwellingTrack (double seconds)
    {
        constexpr double rate = 44100.0;
        const auto file = folder / "swelling.wav";
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> b (1, n);
        for (int s = 0; s < n; ++s)
        {
            const auto swell = 0.55f + 0.45f * std::sin (juce::MathConstants<float>::twoPi * 1.5f * (float) s / (float) rate);
            b.setSample (0, s, 0.3f * swell * std::sin (0.05f * (float) s));
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, n);
        return file;
    }

    /** Every view the deck screen can show, each with what opens it: the mini view's tabs over the
        strip (the samplers first) and each control group of the deck's row. */
    std::vector<std::pair<juce::String, std::function<void()>>> deckViews()
    {
        std::vector<std::pair<juce::String, std::function<void()>>> views;
        auto* strip = findChild<TT_LinearWaveDisplay> (window);
        auto* controls = findChild<ControlsContainer> (window);
        if (strip == nullptr || controls == nullptr)
            return views;
        for (int t = 0; t < strip->tabView.getNumTabs(); ++t)
            views.push_back ({ "tab \"" + strip->tabView.getButton (t)->getName() + "\"", [strip, controls, t]
                               {
                                   controls->clearUI();
                                   controls->resized();
                                   if (! strip->tabView.getView (t)->isVisible())
                                       strip->tabView.switchTo (t);
                               } });
        for (auto* button : controls->groupButtons)
            views.push_back ({ "group \"" + button->getButtonText() + "\"", [strip, controls, button]
                               {
                                   if (! strip->tabView.getView (0)->isVisible())
                                       strip->tabView.switchTo (0);
                                   controls->buttonClicked (button);
                               } });
        return views;
    }

    /** The parts of the deck screen that show the deck's place or a level, by name; empty for
        everything else. */
    juce::String movingPart (juce::Component* c)
    {
        if (auto* pad = dynamic_cast<SamplerPad*> (c); pad != nullptr && pad->getPlayer() == &playerAt (0))
            return "the playing pad";
        if (dynamic_cast<TT_DiscUI*> (c) != nullptr)
            return "the platter";
        if (dynamic_cast<TT_LinearWaveDisplay*> (c) != nullptr)
            return "the waveform strip";
        if (dynamic_cast<AudioLevelIndicator*> (c) != nullptr)
            return "meter \"" + c->getName() + "\"";
        if (dynamic_cast<CueWaveform*> (c) != nullptr)
            return "the cue waveform";
        if (dynamic_cast<PhaseMonitor*> (c) != nullptr)
            return "the loop roll's phase";
        if (dynamic_cast<LoopWaveform*> (c) != nullptr)
            return "the slicer's measure";
        if (dynamic_cast<TT_Info*> (c) != nullptr)
            return "the time left";
        return {};
    }

    /** What shows the deck's place in its measure, which runs on with nothing playing: the
        platter turns, the loop roll's phase and the slicer's marker move. */
    static bool followsTheDeck (const juce::String& part)
    {
        return part == "the platter" || part == "the loop roll's phase" || part == "the slicer's measure";
    }

    /** The moving parts that show now, sorted; of the meters only those the track goes through. */
    juce::StringArray movingPartsShowing()
    {
        juce::StringArray parts;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (! c.isVisible() || c.getBounds().isEmpty())
                return;
            if (const auto part = movingPart (&c); part.isNotEmpty() && (! part.startsWith ("meter") || part == "meter \"output\"" || part == "meter \"Turntable 1\""))
                parts.addIfNotAlreadyThere (part);
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (window);
        parts.sort (true);
        return parts;
    }

    /** Loads effects whose editors draw meters, curves and scopes into the deck's chain and waits
        until each is in its slot; the lower row then shows their rows. */
    void loadDrawingEffects()
    {
        AddNativePlugs (&shared->knownPlugins);
        auto& chain = *deck().effectsHost;
        const std::pair<int, const char*> effects[] { { 37, "Compressor" }, { 16, "Limiter" }, { 36, "Caverlume" }, { 18, "Overdrive 5" } };
        while (chain.getNumSlots() < (int) std::size (effects))
            chain.addEffect();
        for (int i = 0; i < (int) std::size (effects); ++i)
            chain.getSlot (i)->loadPlugin (nativeDescription (effects[i].first, effects[i].second), false);
        ASSERT_TRUE (pumpUntil ([&]
        {
            int loaded = 0;
            for (auto& slot : chain.getSlots())
                loaded += unitIn (*slot) != nullptr ? 1 : 0;
            return loaded == 4;
        }, 20000));
        chain.focus();
    }

    /** The effect rows the lower row shows, unfolded. */
    juce::Array<EffectRowUI*> effectRowsShowing()
    {
        juce::Array<EffectRowUI*> rows;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (! c.isVisible() || c.getBounds().isEmpty())
                return;
            if (auto* row = dynamic_cast<EffectRowUI*> (&c))
                rows.add (row);
            for (auto* child : c.getChildren())
                visit (*child);
        };
        if (auto* details = findChild<PadDetailsRow> (window))
            visit (*details);
        return rows;
    }

    /** Components of the window that run a system timer of their own rather than the shared tick. */
    juce::StringArray ownTimers()
    {
        juce::StringArray found;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
                found.add (juce::String (typeid (c).name()) + " \"" + c.getName() + "\"");
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (window);
        return found;
    }

    /** About what the processor takes of real time with nothing playing. */
    static constexpr float steadyLoad = 0.02f;

    std::unique_ptr<AP_Editor> frame;
    juce::Component window;
    RepaintLog log { window };
    KeptUnitSettings kept;
};
} // namespace

TEST_F (IdleRepaint, NothingIsRepaintedWhileNothingMoves)
{
    // Opening paints and settles (value labels return to names, first frames are drawn).
    run (2500);
    for (auto& [view, open] : deckViews())
    {
        open();
        // A new panel's value labels show their values for a second before their names.
        run (1500);
        watch();
        // Long enough for every timer of the screen to fire several times.
        run (1500);
        juce::Array<Repaint> needless;
        for (auto& r : log.repaints)
            if (! followsTheDeck (movingPart (r.origin.getComponent())))
                needless.add (r);
        EXPECT_TRUE (needless.isEmpty()) << view << ": " << needless.size() << " repaints at rest:\n" << listed (needless);
    }
}

TEST_F (IdleRepaint, WhilePlayingOnlyWhatMovesIsRepainted)
{
    const auto file = writeSwellingTrack (60.0);
    playerAt (0).loadAudio (file);
    ASSERT_TRUE (pumpUntil ([&] { return playerAt (0).isClipUsable() && playerAt (0).clip->getClipFile() == file; }, 10000));
    deck().makeCurrentPlayer (&playerAt (0));
    run (2500);
    playerAt (0).play (0);

    for (auto& [view, open] : deckViews())
    {
        open();
        // A new panel's value labels show their values for a second before their names.
        run (1500);
        watch();
        run (1500);
        ASSERT_GT (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 0.01f) << view << ": the track plays";

        juce::Array<Repaint> needless;
        juce::StringArray redrawn;
        for (auto& r : log.repaints)
        {
            if (const auto part = movingPart (r.origin.getComponent()); part.isNotEmpty())
                redrawn.addIfNotAlreadyThere (part);
            else
                needless.add (r);
        }
        EXPECT_TRUE (needless.isEmpty()) << view << ": " << needless.size() << " repaints of what did not move:\n" << listed (needless);

        // And all that moves and shows is drawn anew.
        redrawn.sort (true);
        EXPECT_EQ (redrawn.joinIntoString (", "), movingPartsShowing().joinIntoString (", ")) << view;
    }
}


TEST_F (IdleRepaint, EffectEditorsInTheLowerRowRepaintNothingAtSilence)
{
    // The transport runs, as a host's does, so the pictures that follow it run on too.
    setNoHostInformation();
    loadDrawingEffects();
    run (2500);
    const auto rows = effectRowsShowing();
    ASSERT_EQ (rows.size(), 4);

    auto* details = findChild<PadDetailsRow> (window);
    for (auto* row : rows)
    {
        // Each row in its turn where the lower row's view shows it.
        details->viewport.setViewPosition (details->viewport.getViewedComponent()->getLocalPoint (row, juce::Point<int>()));
        // Meters, curves and scopes draw their first frames and settle; value labels go back to names.
        run (7000);
        watch();
        run (2000);
        juce::Array<Repaint> needless;
        for (auto& r : log.repaints)
            if (! followsTheDeck (movingPart (r.origin.getComponent())))
                needless.add (r);
        EXPECT_TRUE (needless.isEmpty()) << row->getName() << ": " << needless.size() << " repaints at silence:\n" << listed (needless);
        stopWatching (window);
    }
}

TEST_F (IdleRepaint, EveryTimerOfTheEditorRidesOneTick)
{
    loadDrawingEffects();
    run (500);
    for (auto& [view, open] : deckViews())
    {
        open();
        run (100);
        EXPECT_TRUE (ownTimers().isEmpty()) << view << ":\n" << ownTimers().joinIntoString ("\n");
    }
}
