// The deck screen on the real master processor with its deck and five players, and the
// processor's editor hooks: the frame and its header, loading into the first empty player, the
// clip-purchase follow-up and the usage report.

#include "ui/editor/RondivoEditor.h"

#include "ui/deck/PlayerScreenFixture.h"
#include "online/RawHttpPeer.h"
#include "online/WebSettings.h"
#include "support/ServiceFixture.h"
#include "ui/deck/CrossfaderCurveGraph.h"
#include "ui/deck/EffectsRack.h"
#include "ui/deck/FreqBarDisplay.h"
#include "ui/deck/PadDetailsRow.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/deck/SamplerPads.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/deck/tt_Cues.h"
#include "processor/VinylAdaptor.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/CPU_Monitor.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"

#include "support/KeptUnitSettings.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** Counts every parameter change the host would hear of. */
struct HostEar : juce::AudioProcessorListener
{
    // Keeps the index rather than a count, so a failing test can name the parameter that moved.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::Array<int> changed;
};

// Gives each test a master processor from the base fixture and two ways to show its screen: open()
// builds the bare RondivoEditor, openFrame() the whole AP_Editor around it as a host would get it.
class RondivoEditorTest : public PlayerScreenFixture
{
protected:
    void TearDown() override
    {
        // The editor points into the processor, so it has to go before the base fixture takes its
        // own things down.
        editor.reset();
        PlayerScreenFixture::TearDown();
    }

    // The fixture owns the screen and the reference stays valid until the next open() or reset. A
    // second call builds the new screen before the old one is deleted, so reset the editor first
    // where the two must not overlap.
    RondivoEditor& open()
    {
        editor = std::make_unique<RondivoEditor> (processor.get());
        root.addAndMakeVisible (*editor);
        return *editor;
    }

    // createEditor() hands over a raw pointer, which the caller owns from here on. An editor of
    // another type fails the expectation and comes back as an empty pointer.
    std::unique_ptr<AP_Editor> openFrame()
    {
        auto* frame = dynamic_cast<AP_Editor*> (processor->createEditor());
        EXPECT_NE (frame, nullptr);
        return std::unique_ptr<AP_Editor> (frame);
    }

    // Needs a frame whose content is a RondivoEditor, since the cast result is used unchecked.
    static RondivoEditor& screenOf (AP_Editor& frame) { return *dynamic_cast<RondivoEditor*> (frame.layout.getContent()); }

    std::unique_ptr<RondivoEditor> editor;
    /** The deck screen's effects rack grows the deck chain, which the units store. */
    KeptUnitSettings kept;
};
} // namespace

TEST_F (RondivoEditorTest, LaysOutTheDeckScreenAtItsNaturalSize)
{
    auto& e = open();
    ASSERT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 900, 300));
    EXPECT_EQ (e.getName(), "Container");

    // The crossfader fills the lower 26 px of its graph, as both end at y = 146. The cut buttons
    // are centred on the graph's left end, middle and right end: 716 + 5 = 721, and 861 + 5 = 866
    // = 721 + 145.
    const struct { juce::Component* child; juce::Rectangle<int> bounds; } cases[] {
        { e.waveDisplay.get(), { 0, 0, 900, 150 } },     { e.freqBar.get(), { 225, 2, 450, 20 } },
        { e.playSpeed.get(), { 871, 4, 25, 97 } },       { e.outputMeter.get(), { 871, 106, 10, 40 } },
        { e.crossfaderGraph.get(), { 721, 106, 145, 40 } }, { e.crossfader.get(), { 721, 119, 145, 26 } },
        { e.cutButtons[0], { 716, 95, 10, 10 } },        { e.cutButtons[1], { 788, 95, 10, 10 } },
        { e.cutButtons[2], { 861, 95, 10, 10 } },        { &e.recArmButton, { 0, 0, 20, 20 } },
        { e.detailsRow.get(), { 0, 150, 900, 150 } },
    };
    for (auto& c : cases)
    {
        ASSERT_NE (c.child, nullptr);
        EXPECT_EQ (c.child->getBounds(), c.bounds) << c.child->getName();
        EXPECT_TRUE (c.child->isVisible()) << c.child->getName();
        EXPECT_EQ (c.child->getParentComponent(), &e) << c.child->getName();
    }
    EXPECT_FALSE (e.outputMeter->showFader);
    EXPECT_FALSE (e.detailsRow->resizer.isVisible());
    EXPECT_EQ (e.detailsRow->getName(), "details row ");
    EXPECT_EQ (e.detailsRow->referencer, processor->turntableManager->focusedItem);
    EXPECT_TRUE (e.outputMeter->getFader() == nullptr || ! e.outputMeter->getFader()->isVisible());

    // The crossfader block lies over the waveform; record-arm stays in the corner at any size.
    EXPECT_GT (e.getIndexOfChildComponent (e.crossfader.get()), e.getIndexOfChildComponent (e.waveDisplay.get()));
    // One size is larger and one smaller than the first layout. The waveform takes the full width
    // and the upper half of the height in both, for example 1400 x 250 of 1400 x 500.
    for (auto size : { juce::Point<int> (1400, 500), juce::Point<int> (500, 200) })
    {
        e.setSize (size.x, size.y);
        EXPECT_EQ (e.recArmButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
        EXPECT_EQ (e.waveDisplay->getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y / 2));
    }
}

TEST_F (RondivoEditorTest, ShowsTheSamplersTabFirstOnALiveStrip)
{
    auto& e = open();
    auto& tabs = e.waveDisplay->tabView;
    // Stops the test here if there is no tab, since the lines below use the first one.
    ASSERT_GE (tabs.getNumTabs(), 1);
    EXPECT_EQ (tabs.getButton (0)->getName(), "play");
    EXPECT_TRUE (tabs.getButton (0)->getToggleState());

    auto* pads = dynamic_cast<PadsContainer*> (tabs.getView (0));
    ASSERT_NE (pads, nullptr);
    EXPECT_EQ (pads->getName(), "Samplers");
    EXPECT_TRUE (pads->isVisible());
    ASSERT_EQ (pads->getNumPads(), RondivoProcessor::numPlayers);
    EXPECT_EQ (pads->getPad (0)->getTimerInterval(), RondivoEditor::padRepaintMs);
    EXPECT_EQ (pads->constrainer.getMinimumWidth(), 200);
    EXPECT_EQ (pads->constrainer.getMaximumHeight(), 800);

    ASSERT_EQ (tabs.getNumTabs(), 3);
    EXPECT_EQ (tabs.getButton (1)->getName(), "fx");
    auto* rack = dynamic_cast<EffectsRack*> (tabs.getView (1));
    ASSERT_NE (rack, nullptr);
    EXPECT_EQ (rack->referencer->getEffectsHost(), deck().effectsHost.get()) << "the rack shows the deck's own chain";
    EXPECT_EQ (tabs.getButton (2)->getName(), "cues");
    EXPECT_NE (dynamic_cast<tt_Cues*> (tabs.getView (2)), nullptr);
    // Goes back to the samplers tab after each view, so the next one is again checked from hidden
    // to shown and not just left visible.
    for (int shown : { 1, 2 })
    {
        EXPECT_FALSE (tabs.getView (shown)->isVisible());
        tabs.switchTo (shown);
        EXPECT_TRUE (tabs.getView (shown)->isVisible());
        EXPECT_FALSE (pads->isVisible());
        tabs.switchTo (0);
    }

    EXPECT_EQ ((int) e.waveDisplay->zoom.getValue(), 6);
    EXPECT_EQ (e.waveDisplay->getTimerInterval(), 40);
    // The controls must be attached to the very parameter objects of the deck and manager.
    // Comparing pointers shows this where equal values would not.
    EXPECT_EQ (e.playSpeed->getMidiParam(), deck().param (Turntable::playSpeedIndex));
    EXPECT_EQ (e.crossfader->getMidiParam(), processor->turntableManager->crossfade.get());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (e.cutButtons[i]->getMidiParam(), processor->turntableManager->crossPoints[(size_t) i].get());
}

TEST_F (RondivoEditorTest, RecordArmStartsFromTheProcessorAndTogglesIt)
{
    for (bool first : { false, true })
    {
        // Set before the screen is built, because the button takes its first state from the
        // processor at that time.
        processor->armToRec = first;
        auto& e = open();
        EXPECT_EQ (e.recArmButton.getToggleState(), first);
        e.recArmButton.triggerClick();
        // The click arrives through the message loop, so the test waits up to a second for the
        // flag to change. The second click then has to bring it back.
        pumpUntil ([&] { return processor->armToRec != first; }, 1000);
        EXPECT_EQ (processor->armToRec, ! first);
        e.recArmButton.triggerClick();
        pumpUntil ([&] { return processor->armToRec == first; }, 1000);
        EXPECT_EQ (processor->armToRec, first);
        // Closes the screen so that the next round builds a fresh one from the other state.
        editor.reset();
    }
}

TEST_F (RondivoEditorTest, OpeningChangesNeitherCrossfaderNorPlaySpeed)
{
    auto& crossfade = *processor->turntableManager->crossfade;
    auto& speed = *deck().param (Turntable::playSpeedIndex);
    crossfade.setParamValue (0.2f);
    speed.setParamValue (3.0f);
    pumpMessages (100);  // the host hears of those two first

    HostEar ear;
    // Joins only after the two changes above have been delivered, so whatever it records comes
    // from opening or closing an editor.
    processor->addListener (&ear);
    // Opens twice because closing the first editor could also write a value, and the second would
    // then start from it.
    for (int opening = 0; opening < 2; ++opening)
    {
        auto frame = openFrame();
        pumpMessages (50);
        EXPECT_FLOAT_EQ (crossfade.getPlainValue(), 0.2f);
        EXPECT_FLOAT_EQ (speed.getPlainValue(), 3.0f);
    }
    // The listener lives on this stack frame and must be taken off before it ends.
    processor->removeListener (&ear);
    EXPECT_TRUE (ear.changed.isEmpty()) << "the host heard of parameter " << ear.changed[0];
}

TEST_F (RondivoEditorTest, ALoadWhileTheEditorIsOpenAndItsTimersRunIsTheState)
{
    auto frame = openFrame();
    root.addAndMakeVisible (*frame);
    // An image needs at least one pixel each way, even if the frame reports no size.
    juce::Image canvas (juce::Image::ARGB, juce::jmax (1, frame->getWidth()), juce::jmax (1, frame->getHeight()), true);
    // The fixed seed gives the same parameter values in every run, so a failing repetition can be
    // repeated.
    juce::Random random (4646);
    for (int rep = 0; rep < 8; ++rep)
    {
        moveHostParameters (random);
        process (512);
        pumpMessages (100);  // the editor's timers show the values
        // The saved bytes and the parameter values are taken at the same moment. Together they are
        // what the later load has to bring back.
        const auto blob = savedState();
        const auto loaded = hostValues();

        // The editor shows other values when the load comes.
        moveHostParameters (random);
        process (512);
        pumpMessages (100);
        processor->setStateInformation (blob.getData(), (int) blob.getSize());

        // Compares in two ways: each parameter within 0.0001 of its saved value, and a new save
        // byte for byte. The second also catches changes in state that is no host parameter.
        auto expectLoaded = [&] (const char* when)
        {
            const auto values = hostValues();
            for (int i = 0; i < values.size(); ++i)
                EXPECT_NEAR (values[i], loaded[i], 1.0e-4f)
                    << processor->getParameters()[i]->getName (32) << " " << when << ", repetition " << rep;
            EXPECT_TRUE (savedState() == blob) << "a save " << when << " gives other bytes, repetition " << rep;
        };
        expectLoaded ("at once");
        pumpMessages (200);  // the editor's timers and repaints run on what was loaded
        {
            juce::Graphics g (canvas);
            // Painting the open editor must not write to the processor either, which the next
            // check would show.
            frame->paintEntireComponent (g, false);
        }
        expectLoaded ("after the editor's timers ran");
        process (512);
        expectLoaded ("after a block");
        // One broken repetition is enough, as later ones would only repeat the same messages.
        if (HasFailure())
            return;
    }
}

TEST_F (RondivoEditorTest, FrameGetsTheSeaGreenSkinAndTheHeaderItems)
{
    // Starts from a clearly different skin, with saturation 0.4 and contrast 0.7. The 1.0 and 0.0
    // expected below can then only come from opening the frame.
    StyleSheet::installIfNeeded().buildColors (juce::Colours::red, 0.4f, 0.7f);
    auto frame = openFrame();
    auto& skinNow = StyleSheet::installIfNeeded();
    EXPECT_FLOAT_EQ (skinNow.getSat(), 1.0f);
    EXPECT_FLOAT_EQ (skinNow.getContrast(), 0.0f);

    auto& screen = screenOf (*frame);
    auto& items = frame->layout.headerItems;
    // The loops below index 0 to 8, so a wrong count has to stop the test here.
    ASSERT_EQ (items.size(), 9) << "a plug-in build lends nine items";
    // Listed from left to right, as the header must show them. The position check below relies on
    // this order.
    const juce::Component* expected[] { screen.syncButton.get(), screen.slipButton.get(), &screen.controlLabel,
                                        &screen.vinylButton, screen.inputMeter.get(), &screen.midiButton,
                                        screen.midiMeter.get(), &screen.automationLabel, &screen.useAutoButton };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (items[i].getComponent(), expected[i]) << i;
        // The screen still owns these items, but in the frame they are children of the layout and
        // no longer of the screen.
        EXPECT_EQ (expected[i]->getParentComponent(), &frame->layout) << i;
    }

    // The header row holds them between the preset row and the meters, without overlaps.
    for (int i = 0; i + 1 < 9; ++i)
        EXPECT_LE (items[i]->getRight(), items[i + 1]->getX()) << i;
    EXPECT_GT (items[0]->getX(), frame->layout.favoritesButton.getRight());
    EXPECT_LT (items[8]->getRight(), frame->layout.cpuMonitor->getX());
    EXPECT_EQ (screen.recArmButton.getParentComponent(), &screen) << "the record-arm button stays in the screen's corner";
    EXPECT_EQ (screen.recArmButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_EQ (items[0]->getY(), AP_Layout::margin);

    // Nine items less the two for automation leaves seven. The flag picks the standalone or the
    // plug-in list without another build.
    EXPECT_EQ (screen.headerItems (false).size(), 7) << "standalone: no \"Automation\", no \"Use Auto\"";
    EXPECT_FALSE (screen.headerItems (false).contains (&screen.useAutoButton));
}

TEST_F (RondivoEditorTest, UseAutoDrivesProcessorAndDeckAndLocksTheSetUpButtons)
{
    auto& e = open();
    e.useAutoButton.triggerClick();
    // Waits on the processor's flag, since the click is delivered later. The deck has its own
    // flag, which must have followed by then.
    ASSERT_TRUE (pumpUntil ([&] { return processor->scratchPlayback.load(); }, 1000));
    EXPECT_TRUE (deck().scratchPlayback.load());
    EXPECT_FALSE (e.vinylButton.isEnabled());
    EXPECT_FALSE (e.midiButton.isEnabled());

    e.useAutoButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->scratchPlayback.load(); }, 1000));
    EXPECT_FALSE (deck().scratchPlayback.load());
    EXPECT_TRUE (e.vinylButton.isEnabled());
}

TEST_F (RondivoEditorTest, OpeningAndClosingManyTimesLeavesNoListener)
{
    for (int i = 0; i < 20; ++i)
    {
        auto frame = openFrame();
        // Painting makes each frame do real work before it is closed at the end of the round.
        paintInto (frame->getWidth(), frame->getHeight(), [&] (juce::Graphics& g) { frame->paintEntireComponent (g, true); });
    }
    // A screen still registered would be called through a dangling pointer here.
    processor->sendSynchronousChangeMessage();
    auto& e = open();
    // Puts the button in the wrong state without telling anyone, so the adaptor stays as it was.
    // Only a screen that still listens to the processor will set it right on the message below.
    e.vinylButton.setToggleState (! deck().vinylAdaptor->enabled.load(), juce::dontSendNotification);
    processor->sendSynchronousChangeMessage();
    EXPECT_EQ (e.vinylButton.getToggleState(), deck().vinylAdaptor->enabled.load());
}

TEST_F (RondivoEditorTest, LoadAudioGoesToTheFirstEmptyPlayer)
{
    // Fills players 0 and 1, which makes player 2 the first empty one.
    fillClip (0, 4410);
    fillClip (1, 4410);
    const auto wav = writeSine ("drop.wav", 0.2);
    processor->loadAudio (wav);
    ASSERT_TRUE (pumpUntil ([&] { return playerAt (2).isLoaded(); }));
    EXPECT_EQ (playerAt (2).clip->getClipFile(), wav);
    EXPECT_EQ (deck().currentPlayer, &playerAt (2));
    EXPECT_FALSE (playerAt (3).isLoaded());

    // Now all players hold a clip, so the next load has nowhere to go and must leave every clip
    // and the current player alone.
    for (int i = 3; i < RondivoProcessor::numPlayers; ++i)
        fillClip (i, 4410);
    const auto other = writeSine ("other.wav", 0.2);
    processor->loadAudio (other);
    // Nothing is expected to happen, so there is no condition to wait for and a fixed time has to
    // do.
    pumpMessages (300);
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        EXPECT_NE (playerAt (i).clip->getClipFile(), other) << i;
    EXPECT_EQ (deck().currentPlayer, &playerAt (2));
}

TEST_F (RondivoEditorTest, ClipPurchaseWithoutPresetIdBuysNoPreset)
{
    ServiceFixture service;
    // Checked before the address is changed, so leaving the test here leaves the shared setting as
    // it was.
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const auto previous = apiBaseAddress();
    setApiBaseAddress (service.baseAddress());

    // Calls the listener directly with a player's purchase notifier, as if that player had just
    // bought a clip.
    processor->changeListenerCallback (&playerAt (1).purchaseNotifier);
    // A request would go out in the background, so it gets half a second to reach the log before
    // the count.
    pumpMessages (500);
    int purchases = 0;
    for (auto& line : service.requestLogLines())
        purchases += line.contains ("/presets/purchase/") ? 1 : 0;
    EXPECT_EQ (purchases, 0);
    setApiBaseAddress (previous);
}

TEST_F (RondivoEditorTest, PresetPurchaseAfterAClipPurchaseRunsOnTheWebWorker)
{
    // A service that takes the purchase and holds it: the message thread must come back at once.
    RawHttpPeer holding ("", true);
    const auto previous = apiBaseAddress();
    setApiBaseAddress (holding.address());
    juce::SharedResourcePointer<MySharedData> shared;
    // A ValueTree copy refers to the same data, so setting the id here changes the shared user
    // too, and it has to be put back at the end.
    auto user = shared->userTree;
    const auto previousUser = user.getProperty ("id", -1);
    user.setProperty ("id", 3, nullptr);
    auto meta = processor->getPresetMetaData();
    // The preset id is what makes a preset purchase follow the clip purchase. The test before this
    // one covers the case without it.
    meta.setProperty ("id", 7, nullptr);

    processor->changeListenerCallback (&playerAt (1).purchaseNotifier);
    // The peer has taken the connection but not answered, so the worker must still be busy when it
    // is looked at next.
    ASSERT_TRUE (pumpUntil ([&] { return holding.accepted() == 1; }));
    EXPECT_TRUE (processor->webClient.isThreadRunning()) << "the purchase is under way on the client's worker";

    holding.release();
    // The worker has to finish before the ids and the address are put back, or it could still be
    // running with them.
    EXPECT_TRUE (pumpUntil ([&] { return ! processor->webClient.isThreadRunning(); }, 30000));
    meta.removeProperty ("id", nullptr);
    user.setProperty ("id", previousUser, nullptr);
    setApiBaseAddress (previous);
}

TEST_F (RondivoEditorTest, UsageReportGoesOnceAndNeverHoldsTheWindow)
{
    ServiceFixture service;
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const auto previous = apiBaseAddress();
    setApiBaseAddress (service.baseAddress());
    // An earlier opening in this process may already have used up the single report, so the flags
    // are cleared first.
    API_Adaptor::resetReportFlagsForTesting();

    RondivoProcessor second;
    second.setAsMasterProcessor();
    second.initParams();
    ASSERT_TRUE (second.waitForLoadSaveIdle (5000));
    {
        // Three editors on two processors must give one report, so the limit holds for the whole
        // process and not per editor or processor.
        auto one = openFrame();
        auto two = openFrame();
        std::unique_ptr<juce::AudioProcessorEditor> three (second.createEditor());
    }
    const auto sessions = [&]
    {
        int n = 0;
        for (auto& line : service.requestLogLines())
            n += line.contains ("/usage/start_session/") ? 1 : 0;
        return n;
    };
    EXPECT_TRUE (pumpUntil ([&] { return sessions() >= 1; }, 5000));
    // Reaching one session is not enough: a second report gets another 300 ms to show up.
    pumpMessages (300);
    EXPECT_EQ (sessions(), 1);

    // A service that takes the call and never answers: the window opens without waiting for it.
    RawHttpPeer silent ("", true);
    setApiBaseAddress (silent.address());
    API_Adaptor::resetReportFlagsForTesting();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The returned frame is dropped at the end of this statement, so the time measured covers
    // opening and closing.
    openFrame();
    const auto openingMs = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_TRUE (pumpUntil ([&] { return silent.accepted() == 1; }));
    // Half the timeout lies well below what a blocking call to the silent peer would take, yet
    // leaves room for a slow machine.
    EXPECT_LT (openingMs, API_Adaptor::synchronousTimeoutMs / 2) << "the opening waited for the report";

    // Clears the flags again, so this test does not decide whether a later one sees a report.
    API_Adaptor::resetReportFlagsForTesting();
    setApiBaseAddress (previous);
}

TEST_F (RondivoEditorTest, BuildsWithoutTheDeckViewsWhenTheManagerHasNoDeck)
{
    auto& decks = processor->turntableManager->turntables;
    // Takes the deck out of the list without deleting it. The test holds the pointer until it is
    // put back.
    auto* kept = decks.removeAndReturn (0);
    {
        RondivoEditor bare (processor.get());
        root.addAndMakeVisible (bare);
        EXPECT_EQ (bare.waveDisplay, nullptr);
        EXPECT_EQ (bare.playSpeed, nullptr);
        EXPECT_EQ (bare.getBounds().getWidth(), 900);
        // The crossfader block belongs to the manager and not to a deck, so it keeps its usual
        // place.
        EXPECT_EQ (bare.crossfaderGraph->getBounds(), juce::Rectangle<int> (721, 106, 145, 40));
        EXPECT_GT (paintedPixels (paintInto (900, 300, [&] (juce::Graphics& g) { bare.paintEntireComponent (g, true); })), 0);
    }
    // Goes back to index 0 only after the bare screen is gone, and before the fixture tears the
    // processor down.
    decks.insert (0, kept);
}

TEST_F (RondivoEditorTest, AHostsWindowOfAnyShapeShowsTheWholeScreen)
{
    // A host sets its window's size and the editor inside it follows, as JUCE's LV2 wrapper does
    // on a host's resize: the frame's right end (load meter, menu, "Use Auto") and the crossfader
    // must stay inside the window, from the smallest size to a 4K screen.
    auto frame = openFrame();
    auto& screen = screenOf (*frame);
    // Read before the window sets any size. These two numbers are the base for the scaled sizes
    // and for the upper limit below.
    const int lw = frame->layout.getWidth(), lh = frame->layout.getHeight();
    // Covers shapes as well as sizes: two thirds of the layout as the smallest, the layout itself,
    // and windows three times too tall or too wide.
    const struct { int w, h; } sizes[] {
        { 1300, 600 }, { 3840, 2160 }, { (2 * lw) / 3, (2 * lh) / 3 }, { lw, lh },
        { lw, 3 * lh }, { 3 * lw, lh }, { 1000, 900 }, { 1500, 500 },
    };
    juce::Component hostWindow;
    hostWindow.addAndMakeVisible (*frame);
    for (auto size : sizes)
    {
        SCOPED_TRACE (juce::String (size.w) + " x " + juce::String (size.h));
        hostWindow.setSize (size.w, size.h);
        // Goes through the frame's own size limits as a host's resize would, so the frame may end
        // up smaller than the window but never larger.
        frame->setBoundsConstrained ({ 0, 0, size.w, size.h });
        const auto visible = hostWindow.getLocalBounds();
        EXPECT_TRUE (visible.contains (frame->getBounds())) << frame->getBounds().toString();

        const juce::Component* probes[] { screen.crossfader.get(), frame->layout.cpuMonitor.get(),
                                          &frame->layout.menuButton, &screen.useAutoButton, &screen.automationLabel };
        for (auto* probe : probes)
        {
            // Converts into window coordinates through every parent, including any scaling on the
            // way, so it compares what is really seen.
            const auto area = hostWindow.getLocalArea (probe, probe->getLocalBounds());
            EXPECT_TRUE (visible.toFloat().contains (area.toFloat())) << probe->getName() << " at " << area.toString();
        }

        // The editor uses the room it is given: one side of the window is filled, up to the
        // largest size the frame allows.
        const auto shown = hostWindow.getLocalArea (&frame->layout, frame->layout.getLocalBounds());
        // The 2 px of slack allow for rounding when the layout is scaled.
        const bool fillsASide = shown.getWidth() >= (float) size.w - 2.0f || shown.getHeight() >= (float) size.h - 2.0f;
        // At twice the layout's width the frame has reached its limit, so a very large window may
        // keep empty room on both sides.
        const bool atMaximum = shown.getWidth() >= (float) (2 * lw) - 2.0f;
        EXPECT_TRUE (fillsASide || atMaximum) << shown.toString();
    }
}
