#pragma once

#include "ui/deck/WaveformViewer.h"
#include "ui/style/ShownState.h"

/** The strip on which a performer places, picks and removes a sample player's eight hot cues.

    It draws the clip as a mirrored level outline with the cue markers, a glowing play head and
    the clicked position. A click on the waveform picks a position, which "+" stores in the first
    empty cue; a click on a marker picks that cue, which "-" empties. Below 70 px of width it
    draws nothing, below 30 px of height only a thin progress line.

    A picked position belongs to the clip it was picked on: it is dropped when the clip changes,
    and "+" stores nothing while the clip loads, so every stored cue is a fraction of the clip's
    length within 0..1 (cues are saved with the song). Message thread only. */
class CueWaveform : public WaveformViewer
{
public:
    explicit CueWaveform (SamplePlayer* player);
    ~CueWaveform() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Repaints when what the strip draws of its player has changed: the play or write position,
        the rate and envelope the head is drawn with, the clip, its overview, the range shown. */
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    /** The base's refresh, then a selection made on another clip is dropped. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** A clip position in samples picked by a click on the waveform; -1 when none. */
    float selectedPosition = -1.0f;
    /** The cue picked by a click on its marker; -1 when none. */
    int selectedCue = -1;
    juce::TextButton addButton { "+" }, removeButton { "-" };

    /** Below this width nothing is drawn; below thinHeight only the thin form. */
    static constexpr int minWidth = 70, thinHeight = 30;
    /** The buttons show from this height on. */
    static constexpr int buttonsHeight = 31;
    static constexpr int buttonSize = 20, buttonMargin = 4;
    /** The outline spans 15 octaves of level, from 2^-9 up. */
    static constexpr float lowestOctave = -9.0f, octaveSpan = 15.0f;
    /** Outline values beyond this (or not numbers) are left out. */
    static constexpr float largestLevel = 100000.0f;
    /** Margin around the outline. */
    static constexpr float margin = 4.0f;
    /** The clicked position's line keeps this far from the top and bottom, and shows from
        minMarkHeight on. */
    static constexpr int markInset = 6, minMarkHeight = 13;

    /** Outline height (0.. of the half height) for an average level; 0 for silence. */
    static float levelHeight (float level) noexcept;

private:
    /** What identifies the clip a position was picked on. */
    struct ClipIdentity
    {
        const AudioClip* clip = nullptr;
        juce::File file;
        int length = 0;
        bool operator== (const ClipIdentity& o) const { return clip == o.clip && file == o.file && length == o.length; }
    };
    /** The player's clip while it is present, not loading and not empty; else a null identity. */
    ClipIdentity currentClip() const;
    void updateButtons();
    void placeMarkers();
    juce::Path levelShape (SamplePlayer& p, int length, float w, float h);
    void paintThin (juce::Graphics&, SamplePlayer* p, int length, int w, int h);
    void paintPlayHead (juce::Graphics&, SamplePlayer& p, const juce::Path& shape, int start, int end, float w, float h);
    void ensureOverview (AudioClip& clip, int samplesPerPixel);

    ShownState shown;

    /** Passes presses on cue markers (children) to mouseDown; the waveform's own presses reach
        it directly. */
    struct MarkerPresses : juce::MouseListener
    {
        explicit MarkerPresses (CueWaveform& w) : owner (w) {}
        void mouseDown (const juce::MouseEvent& e) override
        {
            if (e.originalComponent != &owner)
                owner.mouseDown (e);
        }
        CueWaveform& owner;
    };
    MarkerPresses markerPresses { *this };
    ClipIdentity selectionClip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueWaveform)
};
