#pragma once

#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The sample player panel's play-mode switch: each click moves the player on to its next play
    mode (loop -> one-shot -> gated one-shot -> loop, or one-shot <-> gated for clips shorter
    than 0.8 of a measure; track mode stays until the clip says otherwise) and shows the mode in
    force as a glyph. The mode lives in the player; the toggle only asks and shows.

    It holds the player weakly: once the player is gone, clicks do nothing and only the frame
    and label are drawn. Message thread only. */
class PlayModeToggle : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::ChangeListener
{
public:
    explicit PlayModeToggle (SamplePlayer* player);
    ~PlayModeToggle() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** The mode a click moves a player in `mode` to, for a clip of clipLength samples and a
        loop threshold of `threshold` samples. */
    static int nextMode (int mode, int clipLength, double threshold) noexcept;
    /** Shortest clip, in samples, that the gated mode hands back to loop: 0.8 of a measure of
        the host (44100 samples a measure without a sample rate or time signature). */
    double loopThreshold() const;

    SamplePlayer* getPlayer() const noexcept { return player.get(); }

    /** Share of a measure a clip needs to loop. */
    static constexpr double loopShareOfMeasure = 0.8;

private:
    void paintGlyph (juce::Graphics&, int mode);

    juce::WeakReference<SamplePlayer> player;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayModeToggle)
};
