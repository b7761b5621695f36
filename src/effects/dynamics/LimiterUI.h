#pragma once

#include "realtime/LockFreeQueue.h"
#include "framework/MySharedData.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SettlingPicture.h"
#include "ui/style/SharedTimer.h"
#include "ui/style/ShownState.h"

#include <array>

class LimiterProcessor;

/** The limiter's level picture: a scrolling trail of the three stages' levels (default), or,
    with its corner toggle on, three bands of recent history, one per stage, each with its
    threshold. It draws on a 40 ms timer while the transport plays, until its levels have held
    still long enough for the picture to settle. */
class LimiterGraph : public ColorShiftingComponent,
                     private SharedTimer
{
public:
    static constexpr int historyLength = 300;
    static constexpr int numHistories = 6;
    static constexpr int frameMs = 40;

    explicit LimiterGraph (LimiterProcessor* processor);
    ~LimiterGraph() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent&) override {}

    /** True while the banded history view is chosen. */
    bool showsBands() const { return timeGraph.getToggleState(); }

    juce::DrawableButton timeGraph { "timeGraph", juce::DrawableButton::ImageOnButtonBackground };
    std::array<juce::Array<float>, numHistories> histories;
    std::array<int, numHistories> writePositions {};

    void timerCallback() override;

private:
    /** Drains the stages' queues into the histories as the view draws them; the number of new
        points of the trail's first output (the trail view draws that many). */
    int drainHistories (bool banded);
    /** The queue history k drains in the current view. */
    LockFreeQueue& sourceFor (int k, bool banded) const;
    void paintBands (juce::Graphics& g);
    void paintTrail (juce::Graphics& g);
    void paintThresholdMarkers (juce::Graphics& g, bool banded);
    void paintVignette (juce::Graphics& g);

    LimiterProcessor* processor;
    std::array<juce::Path, numHistories> paths;
    std::array<juce::Point<float>, numHistories> lastPoints;
    juce::Image previousFrame, workingFrame;
    juce::SharedResourcePointer<MySharedData> sharedData;
    ShownState shownLevels;
    /** Frames of still levels after which the trail has drifted into a still picture. */
    SettlingPicture settling { 150 };
};

/** The limiter's editor: the level picture across the panel, and over its right third the
    twelve stage knobs in three tinted rows ("Compress", "Expand", "Gate"). */
class LimiterUI : public ColorShiftingComponent,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 650, defaultHeight = 350;

    explicit LimiterUI (LimiterProcessor* processor);
    ~LimiterUI() override;

    void resized() override;

    /** The knob panel: one knob per limiter parameter (Pregain and Post Gain stay hidden). */
    class LimiterControls : public ColorShiftingComponent
    {
    public:
        explicit LimiterControls (LimiterProcessor& processor);
        void resized() override;
        void paint (juce::Graphics& g) override;

        juce::OwnedArray<QV_Slider> sliders;
    };

    LimiterProcessor* processor;
    LimiterGraph graph;
    LimiterControls controls;
};
