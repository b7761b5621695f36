// The metronome with a test clock on the shared play head.

#include "ui/editor/MetronomeWidget.h"

#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// Drives MetronomeWidget and MetronomeDisplay with a clock that moves only when a test adds to
// nowMs. The widget gets that clock as a lambda, and its effect is read back from the shared play
// head through tempo(). The play head outlives each widget, so SetUp saves its position and
// TearDown puts it back. Clicks need the message loop to run before their result can be checked.
struct MetronomeFixture : ::testing::Test
{
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        saved = shared->playHead.getStoredPosition();
    }
    void TearDown() override { shared->playHead.setPosition (saved); }

    // Gives -1 when the play head holds no tempo, a value that matches none of the expected
    // tempos.
    double tempo() const { return shared->playHead.getStoredPosition().getBpm().orFallback (-1.0); }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::AudioPlayHead::PositionInfo saved;
    double nowMs = 10000.0;
};

using Metronome = MetronomeFixture;
} // namespace

TEST_F (Metronome, TwoTapsSetTheTempoFromTheirGap)
{
    MetronomeWidget widget ([this] { return nowMs; });
    struct Case { double gapMs, bpm; };
    // The tempo is 60000 / gap: 500 ms gives 120 and 1333.3 ms gives 45, while 100 ms would give
    // 600 and is held at 300.
    for (auto c : { Case { 500.0, 120.0 }, Case { 100.0, 300.0 }, Case { 4000.0 / 3.0, 45.0 } })
    {
        widget.tapButton.triggerClick();
        // triggerClick() only posts the click, so the loop has to run before the tap is seen.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (widget.isTapPending());
        nowMs += c.gapMs;
        widget.tapButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_FALSE (widget.isTapPending());
        EXPECT_DOUBLE_EQ (tempo(), (double) (float) c.bpm) << c.gapMs;
        // Moves the clock well past the two-second limit between cases.
        nowMs += 5000.0;
    }
}

TEST_F (Metronome, ALoneTapExpiresAfterTwoSeconds)
{
    MetronomeWidget widget ([this] { return nowMs; });
    widget.tapButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    nowMs += 2000.0;
    widget.timerCallback();
    EXPECT_TRUE (widget.isTapPending()) << "exactly two seconds: still pending";
    nowMs += 1.0;
    widget.timerCallback();
    EXPECT_FALSE (widget.isTapPending());
}

TEST_F (Metronome, TypedTempoIsClampedAndFollowedByTheField)
{
    MetronomeWidget widget ([this] { return nowMs; });
    struct Case { const char* text; double bpm; };
    // Numbers are held within 20 to 300, and text without a number ends at 20. The field shows
    // whole numbers cut down, so 98.6 reads "98".
    for (auto c : { Case { "500", 300.0 }, Case { "abc", 20.0 }, Case { "98.6", (double) 98.6f }, Case { "-4", 20.0 } })
    {
        widget.tempoField.setText (c.text, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (tempo(), c.bpm) << c.text;
        widget.timerCallback();
        EXPECT_EQ (widget.tempoField.getText(), juce::String ((int) c.bpm));
    }

    auto position = shared->playHead.getStoredPosition();
    // Empties the optional tempo, which is different from a tempo of zero.
    position.setBpm ({});
    shared->playHead.setPosition (position);
    widget.timerCallback();
    EXPECT_EQ (widget.tempoField.getText(), "120") << "no tempo from the host shows 120";
}

TEST_F (Metronome, BeatCellsFollowThePositionInTheBar)
{
    struct Case { double ppq; int numerator; int cells; };
    // Cells count from 1 and wrap at the bar: 5.2 in 3 is 2.2 beats into the bar, so three cells
    // light. A numerator of 0 lights none.
    for (auto c : { Case { -1.5, 4, 0 }, Case { -0.5, 4, 1 }, Case { 0.0, 4, 1 }, Case { 3.9, 4, 4 }, Case { 4.0, 4, 1 },
                    Case { 5.2, 3, 3 }, Case { 1.0, 0, 0 } })
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (120.0);
        p.setPpqPosition (c.ppq);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
        EXPECT_EQ (MetronomeDisplay::litCells (p), c.cells) << c.ppq << " in " << c.numerator;
    }
    juce::AudioPlayHead::PositionInfo stopped;
    // With a tempo of zero no cell lights, although the position is past the start.
    stopped.setBpm (0.0);
    stopped.setPpqPosition (1.0);
    EXPECT_EQ (MetronomeDisplay::litCells (stopped), 0);
}
