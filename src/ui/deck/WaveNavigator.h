#pragma once

#include "sampler/SamplePlayer.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>


/** The overview strip of a long clip under the waveform viewer: the whole file drawn from an
    audio thumbnail, with a box around the part the viewer shows. Dragging down zooms in,
    dragging up zooms out, and the box follows the pointer sideways; each change is broadcast
    to the viewer. A file dropped on it goes straight into the clip's loader.

    Message thread only; the thumbnail reads its file on JUCE's thumbnail thread. */
class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public SharedTimer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit WaveNavigator (SamplePlayer* playerToShow);
    ~WaveNavigator() override;

    /** Shows a file: ignored for an empty path, a missing file, a folder or the file shown. */
    void setFile (const juce::File& file);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics&) override;
    void resized() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int, int) override;
    /** Repaints when what it draws has changed: the range, the clip's state, the thumbnail as it
        is read in. */
    void timerCallback() override;

    juce::AudioThumbnail& getThumbnail() noexcept { return *thumbnail; }
    const juce::String& getCurrentFile() const noexcept { return currentFile; }

    double rangeStart = 0.0, rangeLength = 1.0;
    double startTime = 0.0, endTime = 0.0;

    /** Pixels of vertical drag that change the range by the whole clip. */
    static constexpr double pixelsPerWholeClip = 150.0;
    /** The viewer never zooms in further than this share of the clip. */
    static constexpr double minRangeLength = 0.05;
    /** Repaint intervals: until a file shows, and after. */
    static constexpr int idleRepaintMs = 33, fileRepaintMs = 25;
    /** Source samples per thumbnail point, and thumbnails kept in the cache. */
    static constexpr int samplesPerThumbnailPoint = 20, cachedThumbnails = 10;
    static constexpr float thumbnailZoom = 0.96f;

private:
    ShownState shown;
    /** The clip while its player lives, else null. */
    AudioClip* liveClip() const;

    juce::WeakReference<SamplePlayer> player;
    AudioClip* clip = nullptr;
    juce::String currentFile;
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache thumbnailCache { cachedThumbnails };
    std::unique_ptr<juce::AudioThumbnail> thumbnail;
    double startAtPress = 0.0, lengthAtPress = 0.1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};

/** The marker of one cue point of a player in its waveform viewer: the cue's number and a line
    at its position. Dragging moves the cue; the delete keys unset it. The cue positions are the
    player's; the marker keeps only its index. Message thread only. */
class PositionIndicator : public juce::Component,
                          public juce::KeyListener
{
public:
    PositionIndicator (SamplePlayer* playerToShow, int index);
    ~PositionIndicator() override;

    /** Hides or places the marker for the viewer's visible range. */
    void checkLocation (float viewStart, float viewLength);

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    /** Where the cue's number (textWidth pixels wide) is written: centred over the line, yet
        kept inside the parent's frame. */
    juce::Rectangle<int> numberArea (int textWidth) const;

    /** The left edge for a cue at f in a parent P pixels wide showing [viewStart, viewStart + viewLength]. */
    static int markerX (int parentWidth, float f, float viewStart, float viewLength);

    juce::WeakReference<SamplePlayer> player;
    const int cueIndex;

    static constexpr int markerWidth = 20;
    /** Markers at least this high show the cue's number above the line. */
    static constexpr int numberedHeight = 31;
    static constexpr int numberHeight = 15;
    /** Gap kept above and below the marker inside the viewer. */
    static constexpr int verticalGap = 5;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionIndicator)
};
