// The player's tempo-and-key control on a real player: layout, the length and key boxes, the
// tempo knob following "Sync Lock" from any thread, and knob resets.

#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/deck/PlayerControlFixture.h"
#include "ui/deck/SyncControl.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rondivo::test;

namespace
{
struct SyncControlTest : public PlayerControlFixture
{
    SyncControlTest() { control = std::make_unique<SyncControl> (&player); }
    ~SyncControlTest() override { control.reset(); }

    MidiParam& param (int index) { return *player.param (index); }
    void setLock (bool on)
    {
        param (SamplePlayer::syncLockIndex).setParamValue (on ? 1.0f : 0.0f);
        pumpMessages (30);
    }
    void doubleClick (QV_Slider& knob)
    {
        const auto centre = knob.getLocalBounds().toFloat().getCentre();
        knob.mouseDoubleClick (mouseAt (knob, centre, leftButton(), centre, 2));
    }

    std::unique_ptr<SyncControl> control;
};
} // namespace

TEST_F (SyncControlTest, BuildsItsKnobsBoxesAndButtonsOnThePlayer)
{
    auto& c = *control;
    EXPECT_EQ (c.getName(), "Tempo & Key");
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 180, 150));
    EXPECT_TRUE (c.getTooltip().startsWith ("Speed & Pitch \n"));

    EXPECT_EQ (c.tempoKnob.getMidiParam(), &param (SamplePlayer::tempoIndex));
    EXPECT_EQ (c.pitchKnob.getMidiParam(), &param (SamplePlayer::pitchSemisIndex));
    EXPECT_EQ (c.speedKnob.getMidiParam(), &param (SamplePlayer::speedIndex));
    EXPECT_EQ (c.tempoKnob.getName(), "Tempo");
    EXPECT_EQ (c.pitchKnob.getName(), "Pitch");
    EXPECT_EQ (c.speedKnob.getName(), "Freq");
    EXPECT_EQ (c.resyncButton.getMidiParam(), &param (SamplePlayer::resyncIndex));
    EXPECT_EQ (c.syncLockButton.getMidiParam(), &param (SamplePlayer::syncLockIndex));
    EXPECT_EQ (c.resyncButton.getTooltip(), "Resync to master");
    EXPECT_EQ (c.syncLockButton.getTooltip(), "Always sync to master");

    // a = 90, c = 60: buttons across the top, knobs in thirds, boxes at the bottom.
    const auto inControl = [&c] (juce::Component& child) { return c.getLocalArea (child.getParentComponent(), child.getBounds()); };
    EXPECT_EQ (c.resyncButton.getBounds(), juce::Rectangle<int> (0, 0, 63, 20));
    EXPECT_EQ (c.syncLockButton.getBounds(), juce::Rectangle<int> (63, 0, 27, 20));
    EXPECT_EQ (inControl (c.tempoKnob), juce::Rectangle<int> (0, 22, 60, 88));
    EXPECT_EQ (c.pitchKnob.getBounds(), juce::Rectangle<int> (60, 22, 60, 88));
    EXPECT_EQ (c.speedKnob.getBounds(), juce::Rectangle<int> (120, 22, 60, 88));
    EXPECT_EQ (c.lengthBox.getBounds(), juce::Rectangle<int> (0, 130, 60, 20));
    EXPECT_EQ (c.keyBox.getBounds(), juce::Rectangle<int> (60, 130, 60, 20));
    EXPECT_FALSE (c.applyButton.isVisible());
    EXPECT_FALSE (c.syncPositionButton.isVisible());
    EXPECT_TRUE (c.resyncButton.isVisible() && c.syncLockButton.isVisible());

    // Nothing is chosen: the boxes show the player's synced length and pitch.
    param (SamplePlayer::syncedLengthIndex).setParamValue (2.0f);
    param (SamplePlayer::pitchSemisIndex).setParamValue (-3.0f);
    SyncControl fresh (&player);
    EXPECT_EQ (fresh.lengthBox.getSelectedId(), 0);
    EXPECT_EQ (fresh.lengthBox.getTextWhenNothingSelected(), "2");
    EXPECT_EQ (fresh.keyBox.getSelectedId(), 0);
    EXPECT_EQ (fresh.keyBox.getTextWhenNothingSelected(), "-3");
}

TEST_F (SyncControlTest, KeyItemsSetKeyAndPitch)
{
    auto& box = control->keyBox;
    ASSERT_EQ (box.getNumItems(), 25);
    EXPECT_EQ (box.getItemId (0), 25) << "from +12 down";
    EXPECT_EQ (box.getItemText (0), " +12");
    EXPECT_EQ (box.getItemText (12), " 0");
    EXPECT_EQ (box.getItemText (24), " -12");

    struct Case { int id; float semitones; };
    const Case cases[] = { { 1, -12.0f }, { 18, 5.0f }, { 13, 0.0f }, { 25, 12.0f }, { 14, 1.0f } };
    for (const auto& c : cases)
    {
        box.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (player.shifter.key->getPlainValue(), c.semitones) << c.id;
        EXPECT_EQ (param (SamplePlayer::pitchSemisIndex).getPlainValue(), c.semitones) << c.id;
    }
}

TEST_F (SyncControlTest, LengthItemsSetTheSyncedLength)
{
    auto& box = control->lengthBox;
    juce::Array<int> ids;
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        ids.add (box.getItemId (i));
        EXPECT_EQ (box.getItemText (i), juce::String (box.getItemId (i)));
    }
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3, 4, 6, 8, 12, 16 }));

    for (int id : { 12, 3, 16, 1 })
    {
        box.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), (float) id);
    }
}

TEST_F (SyncControlTest, TempoKnobFollowsSyncLockFromAnyThread)
{
    setLock (true);
    EXPECT_FALSE (control->tempoKnob.isEnabled());
    setLock (false);
    EXPECT_TRUE (control->tempoKnob.isEnabled());

    // A learned MIDI message moves the lock on the audio thread; the panel hears of it on the
    // message thread and takes no lock of its own.
    std::thread midi ([this] { param (SamplePlayer::syncLockIndex).updateValue (1.0f, false, 0.0); });
    midi.join();
    EXPECT_TRUE (pumpUntil ([this] { return ! control->tempoKnob.isEnabled(); }, 2000));

    // While locked, tempo changes (which refresh the knob from its parameter) keep it greyed out.
    param (SamplePlayer::tempoIndex).setParamValue (1.5f);
    pumpMessages (30);
    EXPECT_FALSE (control->tempoKnob.isEnabled());
    EXPECT_TRUE (control->pitchKnob.isEnabled());
}

TEST_F (SyncControlTest, KnobResetsReturnPitchToZeroAndTempoToOne)
{
    setLock (false);
    param (SamplePlayer::pitchSemisIndex).setParamValue (7.0f);
    param (SamplePlayer::tempoIndex).setParamValue (2.5f);
    doubleClick (control->pitchKnob);
    doubleClick (control->tempoKnob);
    EXPECT_EQ (param (SamplePlayer::pitchSemisIndex).getPlainValue(), 0.0f);
    EXPECT_NEAR (param (SamplePlayer::tempoIndex).getPlainValue(), 1.0f, 1e-5f);

    // A locked tempo knob does not reset.
    param (SamplePlayer::tempoIndex).setParamValue (2.5f);
    const float locked = param (SamplePlayer::tempoIndex).getPlainValue();
    setLock (true);
    doubleClick (control->tempoKnob);
    EXPECT_EQ (param (SamplePlayer::tempoIndex).getPlainValue(), locked);
}

TEST_F (SyncControlTest, KeyBoxAndPitchKnobShowTheSamePitch)
{
    setLock (false);
    control->pitchKnob.showLabels();
    auto& box = control->keyBox;
    auto& pitch = param (SamplePlayer::pitchSemisIndex);
    const auto shown = [&box] { return box.getSelectedId() == 0 ? box.getTextWhenNothingSelected() : box.getText(); };

    // A key chosen in the box shows on the knob.
    box.setSelectedId (SyncControl::keyItemId (-3), juce::sendNotificationSync);
    pumpMessages (30);
    EXPECT_TRUE (control->pitchKnob.getLabel()->getText().startsWith ("-3")) << control->pitchKnob.getLabel()->getText();

    // A pitch set anywhere else (knob reset, host, learned MIDI) shows in the box.
    struct Case { std::function<void()> move; juce::String shown; };
    const Case cases[] = {
        { [this] { doubleClick (control->pitchKnob); }, "0" },
        { [&pitch] { pitch.setParamValue (5.0f); }, "5" },
        { [&pitch] { pitch.setParamValue (-12.0f); }, "-12" },
    };
    for (const auto& c : cases)
    {
        c.move();
        pumpMessages (30);
        EXPECT_EQ (shown(), c.shown);
    }

    // The chosen item stays while the pitch is its offset.
    box.setSelectedId (SyncControl::keyItemId (4), juce::sendNotificationSync);
    pumpMessages (30);
    EXPECT_EQ (shown(), " +4");
}
