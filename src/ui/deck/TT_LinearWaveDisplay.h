#pragma once

#include "framework/MySharedData.h"
#include "processor/MouseScratcher.h"
#include "ui/deck/MiniView.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <memory>

class Turntable;

/** The deck's waveform strip: the audio around the play position scrolling past the centre line,
    with measure shading, the deck's speed as a bar and a glow, and the loop roll's region.
    Dragging scratches the deck (right and up forwards); dropping a file, folder, path or web
    address loads it into the deck or hands it to the library. Its left part holds a tab
    switcher (`tabView`) under an empty mini view that only keeps presses off the strip.

    The waveform is drawn into a fixed 800 x 100 image and only scaled onto the strip, mirrored
    about its centre line. Message thread only. */
class TT_LinearWaveDisplay : public ColorShiftingComponent,
                             public juce::DragAndDropTarget,
                             public juce::FileDragAndDropTarget,
                             public SharedTimer,
                             public juce::TooltipClient,
                             public juce::Button::Listener
{
public:
    explicit TT_LinearWaveDisplay (Turntable& deck);
    ~TT_LinearWaveDisplay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    juce::String getTooltip() override;
    void buttonClicked (juce::Button*) override {}

    /** Where the deck stands in the host's measure, 0 <= e < 1. */
    static float barPhase (const juce::AudioPlayHead::PositionInfo&) noexcept;
    /** Samples per measure for the loop region. */
    static double samplesPerMeasure (double sampleRate, const juce::AudioPlayHead::PositionInfo&) noexcept;
    /** The repaint interval for a host tempo, or 0 to keep the current one. */
    static int repaintIntervalFor (double bpm) noexcept;

    MouseScratcher& getScratcher() noexcept { return *scratcher; }
    const juce::Image& getImage() const noexcept { return image; }
    bool isDragOver() const noexcept { return dragOver; }

    /** Measures spread over the strip's width; nothing of the waveform is drawn at 0 or less. */
    juce::Value zoom;
    MiniView upperView, tabView;

    static constexpr int imageWidth = 800, imageHeight = 100;
    static constexpr int firstRepaintMs = 40;

private:
    void paintShading (float z, float e);
    void paintWaveform (float e);
    void paintLoopRegion (float z, double sampleRate, const juce::AudioPlayHead::PositionInfo&);
    void composite (juce::Graphics&);
    void loadFile (juce::File file);

    juce::SharedResourcePointer<MySharedData> sharedData;
    Turntable& deck;
    bool dragOver = false;
    /** False while the deck still builds a finer overview for a new zoom. */
    bool overviewComplete = true;
    ShownState shown;
    std::unique_ptr<MouseScratcher> scratcher;
    juce::Image image { juce::Image::ARGB, imageWidth, imageHeight, true };
    std::unique_ptr<juce::Graphics> imageGraphics;

    // Rebuilt by every paint; kept so their storage is reused.
    juce::Path wavePath;
    juce::ColourGradient waveFill;
    juce::Colour waveColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_LinearWaveDisplay)
};
