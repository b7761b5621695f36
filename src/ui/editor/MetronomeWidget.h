#pragma once

#include "framework/MySharedData.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The beat cells of the bar: one more cell per beat, each further along the colour wheel. */
class MetronomeDisplay : public juce::Component,
                         private SharedTimer
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;
    void paint (juce::Graphics&) override;

    /** Cells lit for a position in a bar of `numerator` beats; 0 for none (pre-roll, no tempo). */
    static int litCells (const juce::AudioPlayHead::PositionInfo& position);

private:
    void timerCallback() override { repaint(); }
    juce::SharedResourcePointer<MySharedData> sharedData;
};

/** Tap button, tempo field and beat display for the process-wide play head. A typed or tapped
    tempo is written through the play head's read-modify-write, so it never tears against the
    audio block's own updates. Message thread only. */
class MetronomeWidget : public juce::Component,
                        public juce::Button::Listener,
                        public juce::Label::Listener,
                        private SharedTimer
{
public:
    /** Milliseconds of a monotonic clock; replaceable for tests. */
    using Clock = std::function<double()>;

    explicit MetronomeWidget (Clock clock = {});
    ~MetronomeWidget() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    /** Follows the play head's tempo and forgets a stale tap. Public for tests. */
    void timerCallback() override;

    /** Clamps and stores a tempo in the shared play head. */
    void setTempo (double bpm);
    bool isTapPending() const noexcept { return firstTapMs != 0.0; }

    static constexpr double minTempo = 20.0, maxTempo = 300.0;
    /** A first tap older than this is forgotten: nobody taps that slowly on purpose. */
    static constexpr double tapTimeoutMs = 2000.0;
    static constexpr int refreshIntervalMs = 50;

    juce::Label tempoField;
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay display;
    juce::SharedResourcePointer<MySharedData> sharedData;
    double shownTempo = 120.0;
    double firstTapMs = 0.0;

private:
    void resetTapColours();
    Clock clock;
};
