#pragma once

#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

#include <functional>
#include <memory>

class WaveNavigator;
class PositionIndicator;

/** The waveform panel of one sample player: the clip as a mirrored loudness outline with a
    measure grid and a glowing play head; a press jumps there, dragging scrubs toward the pointer
    and the release plays from it. Audio arrives through the load button, dropped files, file-tree
    items, paths and market links, and the clip's file can be dragged out to other programs.
    Clips longer than a minute get a navigator strip (zoom and pan) in the bottom quarter; each
    cue point of the player gets a draggable marker.

    The cue waveform of the deck screens derives from it and replaces press, painting, layout,
    timer and button handling.

    Message thread only. The timer moves the player through its "Freq" parameter and its
    shifter; the overview the outline is drawn from is computed aside and swapped into the clip,
    so a playing player never finds its clip locked by a repaint. */
class WaveformViewer : public ColorShiftingComponent,
                       public SharedTimer,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    explicit WaveformViewer (SamplePlayer* playerToShow);
    ~WaveformViewer() override;

    /** Binds another player (or none): markers and navigator are made anew for it. */
    void setSamplePlayer (SamplePlayer* newPlayer);
    SamplePlayer* getSamplePlayer() const noexcept { return player.get(); }

    /** Navigator visibility, marker placement, the visible range and the load button's state. */
    void refreshUI();

    //==============================================================================
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }
    void itemDropped (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int, int) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    // Drawing (WaveformViewerPaint.cpp)

    /** Rebuilds the outline and its colour stops for the visible range. */
    void RebuildPath();
    /** The lit bevel along the edges, and the hover frame while something is dragged over. */
    void paintEdges (juce::Graphics&);

    /** The load menu's answer; does nothing when the panel has gone meanwhile. */
    static void myMenuCallback (int result, WaveformViewer* viewer);

    /** The clip sample under a horizontal position of the panel (0 without a usable clip). */
    double sampleAt (float x) const;
    /** The clip's length while it is usable, else 0. */
    int clipLength() const;
    /** The level the outline shows for one column: the mean of n = k / r + 3 overview cells
        from sample s on (k samples per column, r samples per cell). */
    static float columnLevel (const juce::Array<float>& cells, float cellSamples, int k, int s);
    /** Outline height (0..1 of the half height) for an RMS level: -60 dB at the centre line,
        +3 dB at the edge. */
    static float levelToHeight (float level);

    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    WaveNavigator* getNavigator() const noexcept { return navigator.get(); }
    const juce::OwnedArray<PositionIndicator>& getCueMarkers() const noexcept { return cueMarkers; }

    //==============================================================================
    float viewStart = 0.0f, viewLength = 1.0f;
    /** The clip sample the mouse scrubs toward; -1 while no scrub runs. */
    double scrubTarget = -1.0;
    /** Whether cue markers show at all; the deck's hot-cue panel turns it on. */
    bool showCues = false;
    /** Something is being dragged over the panel. */
    bool dragHover = false;
    juce::Colour edgeColour;
    juce::ColourGradient waveGradient;
    juce::Path wavePath;
    juce::SharedResourcePointer<MySharedData> sharedData;

    /** Starts the external drag of the clip's file; tests replace it. The default hands the file
        to the system's drag and drop (copied, never moved). */
    std::function<void (const juce::String& path)> dragFileOut;

    /** Clips longer than this play as tracks: navigator, black background, no envelope weight. */
    static constexpr double trackSeconds = 60.0;
    /** A drag becomes a file drag once the pointer is this far from the press, outside the panel. */
    static constexpr int fileDragDistance = 200;
    static constexpr int timerMs = 50;
    /** Scrub distances are counted in quarter seconds: the player closes in within about that. */
    static constexpr double scrubStepSeconds = 0.25;
    /** Targets further than this many steps (8 s) are jumped to, at a speed of at most jumpSpeed. */
    static constexpr double jumpSteps = 32.0, jumpSpeed = 4.0;
    /** Nearer targets are run to at up to this speed. */
    static constexpr double maxScrubSpeed = 16.0;
    /** Fewer visible samples than this draw no outline. */
    static constexpr int minVisibleSamples = 100;
    /** Panels smaller than this draw nothing at all (paint) or build no outline. */
    static constexpr int minPaintWidth = 70, minPathWidth = 20, minHeight = 10;
    /** At this height and below the panel is a compact progress bar. */
    static constexpr int compactHeight = 30;
    /** The panel is inset by this many pixels around the outline. */
    static constexpr float outlineInset = 4.0f;

protected:
    // For the cue waveform, which replaces some of the panel's handlers and keeps the rest.
    void rebuildColours();
    void placeCueMarkers();
    void updateScrub();
    /** Clips longer than trackSeconds at the shared rate. */
    bool isTrack() const;
    /** Sounding by the player's flags: playing, or its envelope still open. */
    static bool isSounding (SamplePlayer& p);
    bool isLive() const;
    /** Sets the player's "Freq" unless it holds that value already. */
    void setFreq (float speed);
    void releaseEnvelope();
    /** Ends a scrub this panel began: "Freq" back to 1, the player's scrub flag cleared. */
    void endScrub (SamplePlayer& p);
    /** Drops what was made for a player that has been deleted; true when that happened. */
    bool playerHasGone();
    void hideCueMarkers();

    juce::WeakReference<SamplePlayer> player;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };

private:
    void removeCueMarkers();
    void makeCueMarkers();
    void showMetadataMenu (SamplePlayer& p);
    void dropWebAddress (SamplePlayer& p, const juce::URL& url);
    void endDrop();
    void ensureOverview (AudioClip& clip, int samplesPerColumn);

    // Painting (WaveformViewerPaint.cpp)
    void paintCompact (juce::Graphics&, SamplePlayer* p);
    void paintMessage (juce::Graphics&, const juce::String& text);
    void paintBackground (juce::Graphics&, SamplePlayer& p);
    void paintOutline (juce::Graphics&);
    void paintTitle (juce::Graphics&, SamplePlayer& p);
    void paintPlayHead (juce::Graphics&, SamplePlayer& p);
    float navigatorHeight() const;

    std::unique_ptr<WaveNavigator> navigator;
    juce::OwnedArray<PositionIndicator> cueMarkers;
    bool fileDragStarted = false;
    /** A press of this panel holds the player (its scrub flag and "Freq" 0) until released. */
    bool holding = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewer)
};
