// The deck's control panels: transport, hot cues, loop roll, scratching and slicer on a real deck.

#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/deck/CueWaveform.h"
#include "ui/deck/DeckControl.h"
#include "ui/deck/LoopRoller.h"
#include "ui/deck/ScratchAndSlicer.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/tt_Cues.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
using rondivo::test::mouseAt;
using Rect = juce::Rectangle<int>;

// Puts one deck panel at a time on a skinned root component, drives it by calling its mouse
// handlers or by setting deck parameters, and then checks bounds, parameter values or painted
// pixels. Panels and tests share the processor's deck, so a value set through deckParam() is what
// the panel paints from, and a gesture is judged by the parameter it leaves behind. Steps that
// depend on the message loop pump it before reading. SetUp() and TearDown() bracket the panel's
// life, because panels are built on a deck that belongs to the base fixture.
class DeckPanelsTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        root.setLookAndFeel (&skin);
        root.setBounds (0, 0, 800, 600);
    }

    void TearDown() override
    {
        // The panel goes first, while the skin it draws with and the deck it was built on still
        // exist. The root then lets go of the skin, and only after that does the base fixture tear
        // down its own part.
        panel.reset();
        root.setLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    // Replaces the shown panel and returns the new one. The new panel is built before the
    // assignment deletes the old one, so both exist for a moment on the same deck, and a reference
    // from an earlier call dangles afterwards. The bounds are set after the panel joins the root,
    // so it already inherits the skin when it lays itself out.
    template <typename Panel, typename... Args>
    Panel& show (int w, int h, Args&&... args)
    {
        panel = std::make_unique<Panel> (std::forward<Args> (args)...);
        root.addAndMakeVisible (*panel);
        panel->setBounds (0, 0, w, h);
        return static_cast<Panel&> (*panel);
    }

    // Clears both focus holders, so that a later true from deckFocused() can only come from what
    // happened in between.
    void unfocus()
    {
        manager().focusedTurntable->setEffectsHost (nullptr);
        manager().focusedItem->setEffectsHost (nullptr);
    }

    bool deckFocused()
    {
        return manager().focusedTurntable->getEffectsHost() == deck().effectsHost.get()
               && manager().focusedItem->getEffectsHost() == deck().effectsHost.get();
    }

    // Calls the component's own paint() and nothing else, so child components are missing from the
    // image. That is why tests pass the play button or the info box itself rather than the panel
    // around it. Painting can also change state: LoopWaveform takes its picture here.
    static juce::Image snapshot (juce::Component& c)
    {
        return rondivo::test::paintInto (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g) { c.paint (g); });
    }

    // Compares each channel on its own, with the tolerance included: at the default, 100 and 106
    // match but 100 and 107 do not. Alpha is ignored, so a transparent black pixel is near an
    // opaque black one.
    static bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    static int countNear (const juce::Image& image, juce::Colour c)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += near (image.getPixelAt (x, y), c) ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the order here matters: the panel goes before the
    // root it sits in, the root before the skin it points to, and the display override outlasts
    // them all.
    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component root;
    std::unique_ptr<juce::Component> panel;
};

//==============================================================================
TEST_F (DeckPanelsTest, DeckControlLaysOutItsTransportAndNamesItselfAfterTheDeck)
{
    auto& p = show<DeckControl> (250, 200, &deck());
    EXPECT_EQ (p.getName(), "Deck Control");
    EXPECT_EQ (p.getComponentID(), "DeckControl0");
    EXPECT_EQ (p.info->getBounds(), Rect (0, 0, 250, 150));
    EXPECT_EQ (p.freqGraph->getBounds(), Rect (0, 0, 250, 27));
    EXPECT_EQ (p.disc->getBounds(), Rect (125, 0, 125, 125));
    EXPECT_EQ (p.playButton->getBounds(), Rect (0, 150, 30, 30));
    // The 20 pixel high buttons are centred on the 30 pixel play button: both have their middle at
    // y = 165. Sync ends at x = 80, where slip begins, and the connected edges checked below join
    // the two at that line.
    EXPECT_EQ (p.syncButton->getBounds(), Rect (40, 155, 40, 20));
    EXPECT_EQ (p.slipButton->getBounds(), Rect (80, 155, 20, 20));
    EXPECT_EQ (p.syncButton->getName(), "sync");
    EXPECT_EQ (p.syncButton->getConnectedEdges(), juce::Button::ConnectedOnRight);
    EXPECT_EQ (p.slipButton->getConnectedEdges(), juce::Button::ConnectedOnLeft);
    EXPECT_EQ (deckParam (Turntable::playIndex).buttonMode, 1);
    EXPECT_EQ (p.getTooltip(), "Deck Control \nControl some aspects of turntable play");
}

TEST_F (DeckPanelsTest, APressOnAnyDeckPanelOrItsChildrenFocusesTheDeck)
{
    auto check = [this] (const char* what, juce::Component& panelToPress, juce::Component& child)
    {
        unfocus();
        // The event is made for the child but handed to the panel's handler, as happens when a
        // panel listens to its children's mouse events. The focus must follow whichever child was
        // pressed.
        panelToPress.mouseDown (mouseAt (child, { 5.0f, 5.0f }));
        EXPECT_TRUE (deckFocused()) << what;
    };
    auto& control = show<DeckControl> (250, 200, &deck());
    check ("deck control, sync button", control, *control.syncButton);
    check ("deck control, platter", control, *control.disc);
    // This deletes the deck control, so neither it nor its children may be used from here on.
    auto& cues = show<tt_Cues> (400, 200, &deck());
    check ("cues, a clear button", cues, *cues.clearButtons[3]);
}

TEST_F (DeckPanelsTest, PlayButtonShowsOlivePauseBarsWhileStoppedAndThePlayTriangleWhilePlaying)
{
    auto& p = show<DeckControl> (250, 200, &deck());
    auto& play = deckParam (Turntable::playIndex);
    // The thin icons show mostly their outline: the state colour at 0.7 brightness.
    auto iconPixels = [] (const juce::Image& image, juce::Colour state)
    {
        // Counts the darker and the brighter shade together. For olive, whose red and green are
        // 128, these are about 90 and 179, too far apart for one pixel to match both within the
        // tolerance of 6.
        return countNear (image, state.withMultipliedBrightness (0.7f)) + countNear (image, state.withMultipliedBrightness (1.4f));
    };
    const auto olive = juce::Colours::olive;
    play.setParamValue (0.0f);
    // Taken straight after the parameter is set, with no message pump, so the button must show the
    // new state on its very next paint.
    const auto stopped = snapshot (*p.playButton);
    EXPECT_GT (iconPixels (stopped, olive), 4);

    play.setParamValue (1.0f);
    const auto running = p.playButton->findColour (skinColour25);
    const auto playing = snapshot (*p.playButton);
    EXPECT_GT (iconPixels (playing, running), 4);
    EXPECT_EQ (iconPixels (playing, olive), 0);
    EXPECT_FALSE (rondivo::test::samePixels (stopped, playing));

    // The face shows the deck's state. The 10 x 10 icon sits at (10, 10) on the plain face:
    // the play triangle fills the middle and leaves the top right corner; the pause bars stand
    // at the two sides with nothing between them.
    const auto face = p.playButton->findColour (skinColour00).darker (0.4f);
    auto ink = [&face] (const juce::Image& image, int x, int y) { return ! near (image.getPixelAt (x, y), face); };
    struct Case { const char* where; int x, y; bool triangleInk, barsInk; };
    // The points are chosen inside the icon's square from 10 to 20. At row 12 a triangle pointing
    // right has only reached about x = 14, so (19, 12) is bare while playing but lies on the
    // right-hand bar while stopped. The left side has ink in both states.
    for (const auto& c : { Case { "middle", 15, 15, true, false },
                           Case { "top right", 19, 12, false, true },
                           Case { "left side", 10, 12, true, true } })
    {
        EXPECT_EQ (ink (stopped, c.x, c.y), c.barsInk) << "stopped, " << c.where;
        EXPECT_EQ (ink (playing, c.x, c.y), c.triangleInk) << "playing, " << c.where;
    }
}

TEST_F (DeckPanelsTest, InfoBoxDrawsThreeBandsSizedByItsHeight)
{
    auto& p = show<DeckControl> (250, 200, &deck());
    p.info->setBounds (0, 0, 120, 100);
    const auto image = snapshot (*p.info);
    // The bands cover rows 24 to 40, 43 to 59 and 62 to 78, and the first loop tests the first and
    // last row of each.
    const auto band = p.info->findColour (skinColour00);
    // r = 19: bands 17 high at 24, 43 and 62; the right-hand half holds no text.
    for (int y : { 24, 40, 43, 59, 62, 78 })
        EXPECT_TRUE (near (image.getPixelAt (110, y), band, 1)) << "row " << y;
    // These rows lie just outside the bands: above the first, in the two gaps and below the last.
    // A band one pixel too tall or shifted by one fails here.
    for (int y : { 23, 41, 60, 79 })
        EXPECT_FALSE (near (image.getPixelAt (110, y), band, 1)) << "row " << y;

    // At this height there is hardly room for bands or text. The check is only that painting still
    // finishes without an exception.
    p.info->setBounds (0, 0, 120, 12);
    EXPECT_NO_THROW (snapshot (*p.info));
}

TEST_F (DeckPanelsTest, InfoBoxShowsTheClipTheDeckPlaysAndDashesOtherwise)
{
    auto& p = show<DeckControl> (250, 200, &deck());
    const juce::StringArray idle { "-", "-", "- 0:0:0" };
    EXPECT_EQ (p.info->bandTexts(), idle);
    const auto idleImage = snapshot (*p.info);

    auto& player = *processor->player (0);
    ASSERT_TRUE (deck().linkedPlayers.contains (&player));
    // A ValueTree is a handle to shared data, so setting the title through this local copy changes
    // the player's own metadata.
    auto meta = player.getPresetMetaData();
    ASSERT_TRUE (meta.isValid());
    meta.setProperty ("title", "Night Drive", nullptr);
    // The clip is 3.5 seconds long at 44100 Hz. The 512 samples processed next take off only about
    // 0.01 seconds, so the time left stays well inside the range that shows as 3 whole seconds.
    playLoop (0, 3 * 44100 + 22050);
    process (512);
    ASSERT_TRUE (player.isPlaying());

    const auto texts = p.info->bandTexts();
    ASSERT_EQ (texts.size(), 3);
    EXPECT_EQ (texts[0], "Night Drive");
    EXPECT_EQ (texts[1], juce::String (player.getBPM(), 1) + " bpm");
    EXPECT_EQ (texts[2], "- 0:0:3") << "three seconds of the clip are left";
    EXPECT_FALSE (rondivo::test::samePixels (idleImage, snapshot (*p.info))) << "the box draws what it says";

    player.clear();
    EXPECT_EQ (p.info->bandTexts(), idle) << "a deck that plays nothing shows dashes again";
}

//==============================================================================
TEST_F (DeckPanelsTest, CuesLayOutOneRowWhenWideAndTwoRowsOtherwise)
{
    auto& p = show<tt_Cues> (400, 200, &deck());
    EXPECT_EQ (p.getComponentID(), "Cues0");
    EXPECT_EQ (p.cueWaveform->getBounds(), Rect (0, 0, 400, 160));
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (p.cueButtons[i]->getBounds(), Rect (50 * i, 180, 20, 20)) << i;
        EXPECT_EQ (p.clearButtons[i]->getBounds(), Rect (50 * i + 20, 180, 20, 20)) << i;
        EXPECT_TRUE ((bool) p.clearButtons[i]->getProperties()["square"]);
    }
    // In two rows the clear button moves under its cue button. With a step of 40 and a width of
    // 20, the eighth pair runs from 280 to 300 and ends exactly at the panel's edge.
    p.setSize (300, 200);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (p.cueButtons[i]->getBounds(), Rect (40 * i, 160, 20, 20)) << i;
        EXPECT_EQ (p.clearButtons[i]->getBounds(), Rect (40 * i, 180, 20, 20)) << i;
    }
    // Eight buttons 20 wide would need 160 pixels, so they narrow instead: the last one starts at
    // 105, is 15 wide and ends at 120. The height stays 20.
    p.setSize (120, 200);
    EXPECT_EQ (p.cueButtons[7]->getBounds(), Rect (105, 160, 15, 20));
}

TEST_F (DeckPanelsTest, CuesInTheStripsTabKeepTheirWaveformTallEnoughForItsButtons)
{
    // The deck strip's tab view gives its views 190 x 59 pixels.
    for (auto size : { juce::Point<int> (190, 59), { 190, 70 }, { 300, 80 }, { 190, 45 } })
    {
        auto& p = show<tt_Cues> (size.x, size.y, &deck());
        const auto wave = p.cueWaveform->getBounds();
        // The 24 is two button rows at their least height of 12. Below this sum the waveform
        // cannot keep its own buttons, so the 45 pixel case skips these checks but must still pass
        // the ones on the cue buttons below.
        if (size.y >= CueWaveform::buttonsHeight + 24)
        {
            EXPECT_GE (wave.getHeight(), CueWaveform::buttonsHeight) << size.toString();
            EXPECT_TRUE (p.cueWaveform->addButton.isVisible()) << size.toString() << ": \"+\" is hidden";
            EXPECT_TRUE (p.cueWaveform->removeButton.isVisible()) << size.toString();
        }
        for (int i = 0; i < 8; ++i)
            for (auto* b : { p.cueButtons[i], p.clearButtons[i] })
            {
                EXPECT_TRUE (p.getLocalBounds().contains (b->getBounds())) << size.toString() << ", pair " << i;
                EXPECT_GE (b->getHeight(), 12) << size.toString() << ", pair " << i;
                EXPECT_FALSE (b->getBounds().intersects (wave)) << size.toString() << ", pair " << i;
            }
    }
}

// A path of length 0 has nothing to draw, so a length above 0 shows that the parameter carries a
// picture. No panel is needed for this.
TEST_F (DeckPanelsTest, NarrowDeckButtonsDrawTheirPicturesRatherThanACutName)
{
    // "Sync Lock" and "Slice Trigger" sit on buttons 20 and 25 pixels wide.
    for (int index : { (int) Turntable::slipModeIndex, (int) Turntable::sliceTriggerIndex })
        EXPECT_GT (deckParam (index).pvo->iconPath.getLength(), 0.0f) << deckParam (index).getName (100);
}

TEST_F (DeckPanelsTest, CuesLightSetPairsAndFollowTheDecksCurrentPlayer)
{
    auto* first = processor->player (0);
    auto* second = processor->player (1);
    // The current player is set before the panel is built, because the first checks expect the
    // panel to pick it up on construction, without a change message.
    deck().makeCurrentPlayer (first);
    first->cuePoints.fill (-1.0f);
    first->cuePoints.set (0, 0.25f);
    second->cuePoints.fill (-1.0f);
    second->cuePoints.set (1, 0.5f);

    auto& p = show<tt_Cues> (400, 200, &deck());
    EXPECT_EQ (p.cueWaveform->getSamplePlayer(), first);
    EXPECT_TRUE (p.cueWaveform->showCues);
    EXPECT_TRUE (p.cueButtons[0]->cueSet && p.clearButtons[0]->cueSet);
    EXPECT_FALSE (p.cueButtons[1]->cueSet || p.clearButtons[1]->cueSet);

    deck().makeCurrentPlayer (second);
    // Change messages normally arrive later through the message loop. Calling the callback
    // directly makes the update happen now, so the next lines need no pump.
    p.changeListenerCallback (&deck());
    EXPECT_EQ (p.cueWaveform->getSamplePlayer(), second);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (p.cueButtons[k]->cueSet, k == 1) << k;
        EXPECT_EQ (p.clearButtons[k]->cueSet, k == 1) << k;
    }

    // Without a current player the last highlights stay.
    deck().makeCurrentPlayer (nullptr);
    p.changeListenerCallback (&deck());
    EXPECT_EQ (p.cueWaveform->getSamplePlayer(), second);
    EXPECT_TRUE (p.cueButtons[1]->cueSet);
}

//==============================================================================
TEST_F (DeckPanelsTest, LoopRollerLaysOutPhaseCellsAndSliders)
{
    auto& p = show<LoopRoller> (350, 200, deck());
    EXPECT_EQ (p.getName(), "Loop Roll");
    EXPECT_EQ (p.getComponentID(), "LoopRoller");
    EXPECT_EQ (p.phaseMonitor->getBounds(), Rect (0, 0, 305, 14));
    EXPECT_EQ (p.loopControl->getBounds(), Rect (0, 16, 305, 155));
    EXPECT_EQ (p.lengthSlider->getBounds(), Rect (0, 173, 87, 25));
    EXPECT_EQ (p.triggerButton->getBounds(), Rect (89, 173, 25, 25));
    EXPECT_EQ (p.speedControl->getBounds(), Rect (310, 0, 40, 200));
    EXPECT_EQ (p.frictionSlider->getBounds(), Rect (245, 175, 60, 20));
    EXPECT_EQ (p.lengthSlider->getName(), "length");
    EXPECT_EQ (p.speedControl->getName(), "Speed");
}

TEST_F (DeckPanelsTest, LoopRollerRollEndsAtTheSpeedTheFaderWasDraggedTo)
{
    auto& p = show<LoopRoller> (350, 200, deck());
    auto& speed = *p.speedControl;
    auto& playSpeed = deckParam (Turntable::playSpeedIndex);
    ASSERT_EQ (playSpeed.getPlainValue(), 0.0f);

    // Drag the fader up from its centre.
    const juce::Point<float> centre { 20.0f, 100.0f }, up { 20.0f, 60.0f };
    speed.mouseDown (mouseAt (speed, centre));
    // The drag and the release carry the point where the press began as well as the current one.
    // Moving up lowers y from 100 to 60 and must raise the speed.
    speed.mouseDrag (mouseAt (speed, up, rondivo::test::leftButton(), centre));
    speed.mouseUp (mouseAt (speed, up, rondivo::test::leftButton(), centre));
    rondivo::test::pumpMessages (60);
    const float dragged = playSpeed.getPlainValue();
    ASSERT_GT (dragged, 0.0f);
    ASSERT_NE (speed.getLabel(), nullptr);
    // Refreshes the label before its text is read, so that the two texts compared in this test
    // both reflect the parameter and not an earlier display.
    speed.getLabel()->showValue();
    const auto shown = speed.getLabel()->getText();

    // Press and release the "1/4" cell (the fifth, from 1/64).
    auto& cells = *p.loopControl;
    ASSERT_EQ (TrackLoopControl::labelFor (cells.cellLength (4)), "1/4");
    // The control keeps 10 pixels at each side for the arrows and splits the rest into nine cells.
    // At a width of 305 a cell is 285 / 9 = 31.67 wide, so the middle of the fifth is at 10 + 4.5
    // * 31.67 = 152.5.
    const juce::Point<float> cell { 10.0f + 4.5f * (float) (cells.getWidth() - 20) / 9.0f, 50.0f };
    cells.mouseDown (mouseAt (cells, cell));
    rondivo::test::pumpMessages (60);
    EXPECT_EQ (deckParam (Turntable::sliceTriggerIndex).getPlainValue(), 1.0f);
    cells.mouseUp (mouseAt (cells, cell));
    rondivo::test::pumpMessages (60);

    EXPECT_EQ (deckParam (Turntable::sliceTriggerIndex).getPlainValue(), 0.0f);
    // An exact comparison on purpose: the roll must end at the very value the drag left, neither 0
    // nor something close to it.
    EXPECT_EQ (playSpeed.getPlainValue(), dragged);
    speed.getLabel()->showValue();
    EXPECT_EQ (speed.getLabel()->getText(), shown);
}

class TrackLoopTest : public DeckPanelsTest
{
protected:
    // Shows a loop control and resets its two parameters. They belong to the deck and outlive the
    // control, so without the reset a test that builds several controls would start each from the
    // state the last one left. Each starts with no roll and a length of 1.
    TrackLoopControl& control (int w, int h = 155)
    {
        auto& c = show<TrackLoopControl> (w, h, deckParam (Turntable::sliceLengthIndex), deckParam (Turntable::sliceTriggerIndex));
        deckParam (Turntable::sliceTriggerIndex).setParamValue (0.0f);
        deckParam (Turntable::sliceLengthIndex).setParamValue (1.0f);
        return c;
    }
    // Calls the handler directly, so no hit test applies: in the 40 pixel high controls the event
    // still arrives although y = 50 lies below them. Only x picks the arrow or the cell.
    void press (TrackLoopControl& c, float x) { c.mouseDown (mouseAt (c, { x, 50.0f })); }
    juce::StringArray labels (TrackLoopControl& c)
    {
        juce::StringArray out;
        for (int i = 0; i < c.numCells(); ++i)
            out.add (TrackLoopControl::labelFor (c.cellLength (i)));
        return out;
    }
    float length() { return deckParam (Turntable::sliceLengthIndex).getPlainValue(); }
    float trigger() { return deckParam (Turntable::sliceTriggerIndex).getPlainValue(); }
};

TEST_F (TrackLoopTest, ArrowsShiftTheLengthsWithinTheirLimits)
{
    auto& c = control (305);
    EXPECT_EQ (labels (c).joinIntoString (" "), "1/64 1/32 1/16 1/8 1/4 1/2 1 2 4");
    // x = 3 falls in the left arrow's 10 pixels and x = 300 in the right one's, which start at
    // 295. The left arrow has no effect here because the row already begins at its shortest
    // length.
    press (c, 3.0f);
    EXPECT_EQ (labels (c)[0], "1/64");
    press (c, 300.0f);
    EXPECT_EQ (labels (c).joinIntoString (" "), "1/32 1/16 1/8 1/4 1/2 1 2 4 8");
    press (c, 300.0f);
    EXPECT_EQ (labels (c).joinIntoString (" "), "1/16 1/8 1/4 1/2 1 2 4 8 16");
    // The row has moved two steps and now ends at 16, its upper limit, so a third press changes
    // nothing.
    press (c, 300.0f);
    EXPECT_EQ (labels (c).joinIntoString (" "), "1/16 1/8 1/4 1/2 1 2 4 8 16");
    EXPECT_EQ (trigger(), 0.0f) << "arrows never start a roll";
}

TEST_F (TrackLoopTest, PressDragAndReleaseRollTheLoop)
{
    auto& c = control (305);
    // The middle of the third cell, 1/16. The drag below goes to the middle of the seventh, which
    // is 1.
    press (c, 10.0f + 2.5f * 31.67f);
    EXPECT_EQ (trigger(), 1.0f);
    EXPECT_FLOAT_EQ (length(), 1.0f / 16.0f);

    c.mouseDrag (mouseAt (c, { 10.0f + 6.5f * 31.67f, 50.0f }));
    EXPECT_FLOAT_EQ (length(), 1.0f);
    // x = 2 lies on the left arrow, but during a drag it counts as the first cell: the length
    // becomes 1/64 and the row does not shift. The release then ends the roll and keeps that
    // length.
    c.mouseDrag (mouseAt (c, { 2.0f, 50.0f }));
    EXPECT_FLOAT_EQ (length(), 1.0f / 64.0f);

    c.mouseUp (mouseAt (c, { 2.0f, 50.0f }));
    EXPECT_EQ (trigger(), 0.0f);
    EXPECT_FLOAT_EQ (length(), 1.0f / 64.0f);
}

TEST_F (TrackLoopTest, NarrowControlsHaveNoCellsAndIgnoreTheMouse)
{
    for (int w : { 49, 20, 5 })
    {
        auto& c = control (w, 40);
        EXPECT_EQ (c.numCells(), 0) << w;
        press (c, 2.0f);
        press (c, (float) w / 2.0f);
        c.mouseDrag (mouseAt (c, { (float) w / 2.0f, 20.0f }));
        c.mouseUp (mouseAt (c, { (float) w / 2.0f, 20.0f }));
        EXPECT_EQ (trigger(), 0.0f) << w;
        EXPECT_EQ (length(), 1.0f) << w;
        const auto image = snapshot (c);
        // Of these widths only 49 may paint anything, and 20 and 5 must leave the image empty.
        // Having no cells does not by itself mean an empty picture.
        EXPECT_EQ (rondivo::test::paintedPixels (image) > 0, w >= 30) << w;
    }
}

//==============================================================================
TEST_F (DeckPanelsTest, PhaseMonitorShowsTheDecksLeadOverTheHostBar)
{
    struct Case { double host, deckPhase, marker; };
    // A marker of 0.5 is the centre. With the host at 0.75 and the deck at 0, the deck is a
    // quarter ahead across the bar line, which gives the same 0.25 as a plain lead of a quarter.
    // Half a bar apart reads as centred again, and so does a difference as small as 0.005.
    const Case cases[] = { { 0.0, 0.0, 0.5 }, { 0.0, 0.25, 0.25 }, { 0.5, 0.0, 0.5 }, { 0.75, 0.0, 0.25 }, { 0.25, 0.255, 0.5 } };
    for (const auto& c : cases)
        EXPECT_NEAR (PhaseMonitor::markerPosition (c.host, c.deckPhase), c.marker, 1.0e-9) << c.host << " " << c.deckPhase;

    auto position = [] (double bpm, juce::Optional<int> numerator, juce::Optional<double> ppq)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        // Without a numerator the signature is left unset, which is different from passing a
        // default one: hostPhase() must then choose the bar length itself.
        if (numerator.hasValue())
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { *numerator, 4 });
        p.setPpqPosition (ppq);
        return p;
    };
    // Position 5 in a bar of 4 is one beat in, so 1 / 4 = 0.25. In the limited cases below, a
    // numerator of 1 is raised to 2, giving 1 / 2, and 40 is lowered to 20, giving 10 / 20 rather
    // than 10 / 40.
    EXPECT_DOUBLE_EQ (PhaseMonitor::hostPhase (position (120.0, 4, 5.0)), 0.25);
    EXPECT_DOUBLE_EQ (PhaseMonitor::hostPhase (position (120.0, {}, 1.0)), 0.5) << "two beats without a signature";
    EXPECT_DOUBLE_EQ (PhaseMonitor::hostPhase (position (120.0, 1, 1.0)), 0.5) << "short bars count as two beats";
    EXPECT_DOUBLE_EQ (PhaseMonitor::hostPhase (position (120.0, 40, 10.0)), 0.5) << "long bars stop at twenty";
    // With a tempo of 0, no position or a negative one, the phase is 0 and not a value worked out
    // from the rest. Position 5 would otherwise give 0.25 here.
    EXPECT_DOUBLE_EQ (PhaseMonitor::hostPhase (position (0.0, 4, 5.0)), 0.0) << "a host at tempo 0";
    EXPECT_DOUBLE_EQ (PhaseMonitor::hostPhase (position (120.0, 4, {})), 0.0);
    EXPECT_DOUBLE_EQ (PhaseMonitor::hostPhase (position (120.0, 4, -1.0)), 0.0);

    setHost (120.0, 4, 0.0);
    deck().barPhase = 0.25f;
    PhaseMonitor monitor (deck());
    monitor.setBounds (0, 0, 200, 14);
    const auto image = snapshot (monitor);
    const auto background = monitor.findColour (skinColour01);
    // The marker is at 0.25, or x = 50 of 200, and the line runs from there to the centre at 100.
    // Pixel 70 lies on it, while 160 is on the side that stays empty.
    EXPECT_FALSE (near (image.getPixelAt (70, 7), background, 2)) << "the line runs from the centre to a quarter";
    EXPECT_TRUE (near (image.getPixelAt (160, 7), background, 2));
}

//==============================================================================
TEST_F (DeckPanelsTest, ScratchPanelHoldsTheDeckOnlyWhileTheScratchSliderIsHeld)
{
    auto& p = show<tt_ScratchControl> (150, 200, &deck());
    EXPECT_EQ (p.getComponentID(), "Scratch0");
    EXPECT_EQ (p.scratchSlider->getBounds(), Rect (0, 0, 20, 200));
    EXPECT_EQ (p.frictionSlider->getBounds(), Rect (51, 0, 52, 70));
    EXPECT_EQ (p.sensitivitySlider->getBounds(), Rect (51, 80, 52, 70));
    EXPECT_EQ (p.touchButton->getBounds(), Rect (40, 155, 75, 40));

    auto& touch = deckParam (Turntable::touchIndex);
    touch.setParamValue (0.0f);
    // The panel gets presses from its other sliders too. This one must leave the touch parameter
    // at the 0 set above, which shows that the handler looks at where the press came from.
    p.mouseDown (mouseAt (*p.frictionSlider, { 10.0f, 10.0f }));
    EXPECT_EQ (touch.getPlainValue(), 0.0f);
    p.mouseDown (mouseAt (*p.scratchSlider, { 10.0f, 10.0f }));
    EXPECT_EQ (touch.getPlainValue(), 1.0f);
    p.mouseUp (mouseAt (*p.scratchSlider, { 10.0f, 10.0f }));
    EXPECT_EQ (touch.getPlainValue(), 0.0f);
}

TEST_F (DeckPanelsTest, SlicerLaysOutEighthsOverTheMeasurePicture)
{
    auto& p = show<tt_Slicer> (350, 200, &deck());
    EXPECT_EQ (p.getComponentID(), "Slicer0");
    for (int i = 0; i < 8; ++i)
    {
        // 350 / 8 is rounded down to 43, so the row ends at 344 and leaves 6 pixels free at the
        // right.
        EXPECT_EQ (p.sliceButtons[i]->getBounds(), Rect (43 * i, 0, 43, 22)) << i;
        // The parameter is found by adding to the first slice's index, so the eight slice indices
        // must stay consecutive and in order.
        EXPECT_EQ (p.sliceButtons[i]->getMidiParam(), deck().param (Turntable::slice1Index + i));
    }
    EXPECT_EQ (p.loopWaveform->getBounds(), Rect (0, 22, 350, 55));
    EXPECT_EQ (p.stutterSlider->getBounds(), Rect (0, 77, 123, 123));
    EXPECT_EQ (p.pitchSlider->getBounds(), Rect (123, 77, 123, 123));
    EXPECT_EQ (p.stutterSlider->getName(), "Stutter");
    EXPECT_EQ (p.pitchSlider->getName(), "Pitch");
}

TEST_F (DeckPanelsTest, LoopPictureIsTakenOnANewMeasureButFrozenWhileARollRuns)
{
    LoopWaveform w (&deck());
    w.setBounds (0, 0, 100, 55);
    auto& trigger = deckParam (Turntable::sliceTriggerIndex);

    setHost (120.0, 4, 1.0);
    // Painting is what takes the picture, so each snapshot here is a step of the test and its
    // image is not needed.
    snapshot (w);
    EXPECT_TRUE (w.levels.empty()) << "still in the first measure";

    setHost (120.0, 4, 5.0);
    trigger.setParamValue (1.0f);
    snapshot (w);
    EXPECT_TRUE (w.levels.empty()) << "a roll keeps the picture";
    // The index must not move on while the roll holds the picture. Otherwise the new measure would
    // count as shown, and the snapshot after the roll, at the same host position, would take
    // nothing.
    EXPECT_EQ (w.shownIndex, 0);

    trigger.setParamValue (0.0f);
    snapshot (w);
    EXPECT_EQ (w.shownIndex, 1);
    // Two levels for each of the 100 pixels of width.
    EXPECT_EQ (w.levels.size(), 200u);

    // Without a time signature the first picture stays.
    LoopWaveform unsigned_ (&deck());
    unsigned_.setBounds (0, 0, 100, 55);
    setHost (120.0, 4, 0.0, false);
    snapshot (unsigned_);
    ASSERT_EQ (unsigned_.levels.size(), 200u);
    // Marks the stored picture with a known value. A fresh picture at the later position would
    // overwrite it, so finding 0.5 afterwards shows that none was taken.
    unsigned_.levels.assign (200, 0.5f);
    setHost (120.0, 4, 30.0, false);
    snapshot (unsigned_);
    EXPECT_EQ (unsigned_.levels[0], 0.5f);
}

TEST_F (DeckPanelsTest, SilentLoopPictureIsAFlatLineAndSmallPicturesDropTheirLines)
{
    LoopWaveform w (&deck());
    w.setBounds (0, 0, 100, 55);
    // Makes the levels set below count as a picture already taken. With no time signature the
    // first picture stays, so painting draws these zeros instead of replacing them.
    w.taken = true;
    w.levels.assign (200, 0.0f);
    setHost (120.0, 4, 0.0, false);
    const auto image = snapshot (w);
    const auto stroke = w.findColour (skinColour20);
    // The middle of 55 rows is 27.5, so the line can fall on row 27 or 28 or be blended across
    // both. Hence the two rows and the wide tolerance.
    EXPECT_TRUE (near (image.getPixelAt (50, 27), stroke, 40) || near (image.getPixelAt (50, 28), stroke, 40));

    deck().barPhase = 0.5f;
    const auto marker = w.findColour (skinColour05);
    w.setBounds (0, 0, 100, 10);
    EXPECT_GT (countNear (snapshot (w), marker), 0) << "10 high: marker, no eighth lines";
    w.setBounds (0, 0, 100, 8);
    // At 8 high the marker is left out as well, so its colour must not appear anywhere in the
    // picture.
    EXPECT_EQ (countNear (snapshot (w), marker), 0);
}
} // namespace
