#pragma once

#include <juce_graphics/juce_graphics.h>

class CompressorProcessor;

/** The data side of the compressor's level-history view, without any drawing: it drains the
    processor's channel-0 history queues into three circular arrays (one image column per
    history point), builds the traces of the newest columns in image coordinates, places the
    threshold band and answers the hover, drag and zoom questions of the view. */
class HistoryGraphData
{
public:
    /** Columns kept before the view is first laid out. */
    static constexpr int initialLength = 500;
    /** The picture advances only once this many points wait. */
    static constexpr int minimumPending = 10;
    /** The zoom control keeps the history rate (points per second) within these ... */
    static constexpr float slowestRate = 100.0f, fastestRate = 2000.0f;
    /** ... moving it this much per pixel dragged. */
    static constexpr float ratePerPixel = 10.0f;

    explicit HistoryGraphData (CompressorProcessor& processor);

    /** Gives the arrays n columns, keeping what fits. */
    void setLength (int n);
    int getLength() const noexcept { return length; }

    /** Drains the three queues (input, gain, output) when enough points wait and returns how
        many columns all three gained (0 when the picture does not advance). */
    int drain();

    /** True when each of the newest columns holds the same three values as the column before it:
        the picture scrolls on without changing. */
    bool newestRepeat (int columns) const noexcept;

    /** The newest columns' traces and filled areas in an image of the given size. */
    struct Traces
    {
        juce::Path level, output, gain;
        juce::Path levelArea, outputArea;
        /** Where the threshold band's darkest stop lies in the background gradient (0..1 of the height). */
        float thresholdStop = 0.0f;
    };
    Traces buildTraces (int newColumns, int imageWidth, int imageHeight);

    /** The stored values under a mouse column and their heights in a view of that size. */
    struct Hover
    {
        float level = 0.0f, output = 0.0f, gain = 0.0f;
        float levelY = 0.0f, outputY = 0.0f, gainY = 0.0f;
    };
    Hover hoverAt (int mouseX, int viewWidth, int viewHeight) const;

    /** The history rate after dragging the zoom control (dx, dy) pixels from where it was pressed. */
    static float zoomedRate (float rateAtPress, int dx, int dy) noexcept;

    /** The normalised Threshold for a vertical drag position (top = 1). */
    static float thresholdForDrag (float y, float viewHeight) noexcept;

    juce::Array<float> levelValues, outputValues, gainValues;
    int writeIndex = 0;
    /** The negated last plotted value of each series, where its next piece starts. */
    float lastLevel = 100.0f, lastOutput = 100.0f, lastGain = 100.0f;

private:
    float valueAt (const juce::Array<float>& values, int index) const noexcept;
    bool upwardMode() const noexcept;

    CompressorProcessor& processor;
    int length = 0;
};
