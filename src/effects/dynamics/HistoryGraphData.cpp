/*
 * Turns the compressor's queued history points into traces to draw and tells which values lie
 * under the mouse. drain() moves points into three circular arrays that share one write index, and
 * the count it returns is what newestRepeat() and buildTraces() take as their columns. Both look
 * back from that index, so they belong before the next drain(). buildTraces() also remembers each
 * series' last value, while hovering only reads.
 */
#include "effects/dynamics/HistoryGraphData.h"

#include "effects/dynamics/CompressorProcessor.h"

namespace
{
/** Level and output lines fill half the height from its upper third (0 to -100 dB) ... */
constexpr int levelBandTopDivisor = 3, levelBandSpanDivisor = 2;
constexpr float hoverLevelSpan = 0.5f;
/** ... and the gain line the top half, below a small margin. */
constexpr float gainBandMargin = 4.0f;
/** The threshold band spans 120 dB over the level band's height (0 dB in the band lies below its top). */
constexpr float thresholdSpanDb = 120.0f;
/** Hover heights of the level values (0 dB here) and of the gain values (60 dB span). */
constexpr float hoverLevelTop = 0.8333f, hoverGainSpanDb = 60.0f;

// A one-point sub-path adds no line but widens the path's bounds, from which bandTransform() takes
// its scale. With 0 and 100 anchored, a piece running from -50 to -60 dB covers a tenth of the
// band instead of filling it.
void addAnchors (juce::Path& p, float x, std::initializer_list<float> ys)
{
    for (float y : ys)
        p.startNewSubPath (x, y);
}

/** Maps the path's bounds onto columns ending at the image's right edge and a vertical band. */
juce::AffineTransform bandTransform (const juce::Rectangle<float>& bounds, int columns, int imageWidth, float bandTop, float bandHeight)
{
    // Bounds without width or height keep a scale of 1 instead of dividing by zero.
    const float xScale = bounds.getWidth() > 0.0f ? (float) (columns + 1) / bounds.getWidth() : 1.0f;
    const float yScale = bounds.getHeight() > 0.0f ? bandHeight / bounds.getHeight() : 1.0f;
    return juce::AffineTransform::scale (xScale, yScale)
        .translated ((float) (imageWidth - columns - 1) - bounds.getX() * xScale, bandTop - bounds.getY() * yScale);
}

// The added lines continue the trace's last sub-path, so the anchors stay out of the filled shape.
// The trace must already be in image coordinates, since the foot is.
juce::Path closedToFoot (const juce::Path& trace, int imageHeight)
{
    juce::Path area (trace);
    const auto b = trace.getBounds();
    area.lineTo (b.getRight(), (float) imageHeight);
    area.lineTo (b.getX(), (float) imageHeight);
    area.closeSubPath();
    return area;
}
} // namespace

HistoryGraphData::HistoryGraphData (CompressorProcessor& p) : processor (p)
{
    setLength (initialLength);
}

void HistoryGraphData::setLength (int n)
{
    // The index arithmetic divides by length, so it is never below 1.
    length = juce::jmax (1, n);
    for (auto* values : { &levelValues, &outputValues, &gainValues })
        values->resize (length);
    // Keeps the index inside shortened arrays: 450 becomes 150 when the length drops to 300.
    writeIndex %= length;
}

int HistoryGraphData::drain()
{
    if (processor.inputHistory[0].getNumReady() < minimumPending)
        return 0;

    const int levels = processor.inputHistory[0].writeToArray (&levelValues, writeIndex);
    const int gains = processor.gainHistory[0].writeToArray (&gainValues, writeIndex);
    const int outputs = processor.outputHistory[0].writeToArray (&outputValues, writeIndex);
    // Advancing by the smallest count keeps one index valid for all three series: after 12, 12 and
    // 11 points it moves by 11.
    const int common = juce::jmin (levels, gains, outputs);
    writeIndex = (writeIndex + common) % length;
    return common;
}

bool HistoryGraphData::newestRepeat (int columns) const noexcept
{
    // With columns equal to length, the oldest slot would be compared with the newest, which is
    // not its neighbour in time.
    if (length <= 1 || columns <= 0 || columns >= length)
        return false;
    for (int k = 0; k < columns; ++k)
    {
        const int newer = (writeIndex - 1 - k + 2 * length) % length, older = (newer - 1 + length) % length;
        for (auto* values : { &levelValues, &outputValues, &gainValues })
            if (valueAt (*values, newer) != valueAt (*values, older))
                return false;
    }
    return true;
}

float HistoryGraphData::valueAt (const juce::Array<float>& values, int index) const noexcept
{
    return juce::isPositiveAndBelow (index, values.size()) ? values.getUnchecked (index) : 0.0f;
}

bool HistoryGraphData::upwardMode() const noexcept
{
    const int mode = processor.compressorMode.load();
    return mode == 1 || mode == 3;
}

HistoryGraphData::Traces HistoryGraphData::buildTraces (int columns, int iw, int ih)
{
    Traces t;
    const float start = (float) (iw - columns - 1), right = (float) iw;

    addAnchors (t.level, right, { 0.0f, 100.0f });
    addAnchors (t.output, right, { 0.0f, 100.0f });
    // Values are plotted negated, as y grows downwards. Here 0 dB lies midway between +40 and -40;
    // in the other modes it is the top and -60 the foot.
    if (upwardMode())
        addAnchors (t.gain, right, { 0.0f, 40.0f, -40.0f });
    else
        addAnchors (t.gain, right, { 0.0f, 60.0f });

    // Each piece starts at the previous call's last value, one column to the left, so the pieces
    // join.
    t.level.startNewSubPath (start, lastLevel);
    t.output.startNewSubPath (start, lastOutput);
    t.gain.startNewSubPath (start, lastGain);

    for (int i = 1; i <= columns; ++i)
    {
        // Runs from the oldest new point to the newest: with length 500, writeIndex 20 and 10
        // columns, k goes from 10 to 19.
        const int k = ((length + i + writeIndex - columns - 1) % length + length) % length;
        const float x = (float) (int) ((float) (i - 1) + (float) (iw - columns));
        lastLevel = -valueAt (levelValues, k);
        lastOutput = -valueAt (outputValues, k);
        lastGain = -valueAt (gainValues, k);
        t.level.lineTo (x, lastLevel);
        t.output.lineTo (x, lastOutput);
        t.gain.lineTo (x, lastGain);
    }

    // The output trace shares this map, so equal levels land at equal heights. In an image 300
    // high the band runs from 100 to 250.
    const auto levelMap = bandTransform (t.level.getBounds(), columns, iw, (float) (ih / levelBandTopDivisor), (float) (ih / levelBandSpanDivisor));
    const auto gainMap = bandTransform (t.gain.getBounds(), columns, iw, gainBandMargin, (float) (ih / levelBandSpanDivisor) - gainBandMargin);
    t.level.applyTransform (levelMap);
    t.output.applyTransform (levelMap);
    t.gain.applyTransform (gainMap);

    t.levelArea = closedToFoot (t.level, ih);
    t.outputArea = closedToFoot (t.output, ih);

    const auto band = t.level.getBounds();
    const float threshold = processor.getControlParameter (CompressorProcessor::thresholdIndex)->getPlainValue();
    // With that band, a threshold of -40 lies 60 / 120 * 150 = 75 above 250, so the stop is 175 /
    // 300 = 0.583.
    t.thresholdStop = ih > 0 ? (band.getBottom() - (threshold + 100.0f) / thresholdSpanDb * band.getHeight()) / (float) ih : 0.0f;
    return t;
}

HistoryGraphData::Hover HistoryGraphData::hoverAt (int mouseX, int viewWidth, int viewHeight) const
{
    // The rightmost column is the newest point: with length 500, writeIndex 20 and a view 400
    // wide, mouseX 399 reads slot 19 and mouseX 0 slot 120.
    const int k = ((writeIndex + length + mouseX - viewWidth) % length + length) % length;
    const float h = (float) viewHeight;

    Hover hover;
    hover.level = valueAt (levelValues, k);
    hover.output = valueAt (outputValues, k);
    hover.gain = valueAt (gainValues, k);
    auto levelHeight = [h] (float v) { return (hoverLevelTop - hoverLevelSpan * juce::jlimit (0.0f, 1.0f, (v + 100.0f) / 100.0f)) * h; };
    hover.levelY = levelHeight (hover.level);
    hover.outputY = levelHeight (hover.output);
    hover.gainY = (0.5f - 0.5f * juce::jlimit (0.0f, 1.0f, (hover.gain + hoverGainSpanDb) / hoverGainSpanDb)) * h + gainBandMargin;
    return hover;
}

float HistoryGraphData::zoomedRate (float rateAtPress, int dx, int dy) noexcept
{
    // Offsets count from the press, not from the last event: 500 with dx 20 and dy -5 gives 750.
    return juce::jlimit (slowestRate, fastestRate, rateAtPress + ratePerPixel * (float) dx - ratePerPixel * (float) dy);
}

float HistoryGraphData::thresholdForDrag (float y, float viewHeight) noexcept
{
    return viewHeight > 0.0f ? 1.0f - y / viewHeight : 1.0f;
}
