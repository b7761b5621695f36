#include "ui/editor/CPU_Monitor.h"

#include "framework/InternalPlugin.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
/** Brightness of the skin's text colour from which the skin counts as light. */
constexpr float lightSkinBrightness = 0.5f;
/** Light skins get a darker percentage so it stays readable on the bar. */
constexpr float lightSkinTextDimming = 0.3f;
/** Loads above this share start turning the bar from green towards red. */
constexpr float warningLoad = 0.5f;
} // namespace

CPU_Monitor::CPU_Monitor (InternalPlugin* u) : unit (u)
{
    setInterceptsMouseClicks (false, false);
    startTimer (refreshIntervalMs);
}

CPU_Monitor::~CPU_Monitor() { stopTimer(); }

float CPU_Monitor::nextShownLoad (float displayed, float raw) noexcept
{
    const double shown = raw > displayed ? (double) raw : displayed * decayKeep + raw * (1.0 - decayKeep);
    return (float) juce::jlimit (0.0, 1.0, shown);
}

void CPU_Monitor::refresh()
{
    const float raw = unit != nullptr ? unit->cpuLoad.load (std::memory_order_relaxed) : 0.0f;
    if (std::isnan (raw))
    {
        if (shownPercent != notANumber)
            repaint();
        shownPercent = notANumber;
        return;
    }
    // The figure falls at every look, repainted or not: fallen only as it was painted, a load that
    // dropped and stayed (a device gone) would hold the figure half a point below the last one
    // painted, where no repaint is asked for, for good.
    const float next = nextShownLoad (displayedLoad, raw);
    displayedLoad = next;
    // A figure that only wavers around a step between two whole percents stays as it is: the
    // load must leave the shown percent by half a point more before it is repainted.
    const float percent = next * 100.0f;
    if (shownPercent >= 0 && percent > (float) shownPercent - percentHysteresis
        && percent < (float) (shownPercent + 1) + percentHysteresis)
        return;
    shownPercent = (int) percent;
    repaint();
}

void CPU_Monitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (skinColour34));

    const float raw = unit != nullptr ? unit->cpuLoad.load (std::memory_order_relaxed) : 0.0f;
    if (std::isnan (raw))
        return;

    // A rise shows at once; a fall as far as the looks have taken it.
    const float shown = raw > displayedLoad ? juce::jmin (raw, 1.0f) : displayedLoad;
    displayedLoad = shown;

    auto colour = juce::Colours::green;
    if (shown > warningLoad)
        colour = colour.interpolatedWith (juce::Colours::red, juce::jlimit (0.0f, 1.0f, (raw - warningLoad) * 2.0f));

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto bar = colour.withAlpha ((juce::uint8) juce::roundToInt (255.0f * shown));
    g.setColour (bar);
    g.fillRect (0.0f, 0.0f, w * shown, h);

    auto text = colour.withAlpha (1.0f).withBrightness (1.0f - shown);
    if (getLookAndFeel().findColour (skinColour21).getBrightness() >= lightSkinBrightness)
        text = text.withMultipliedBrightness (lightSkinTextDimming);
    // The figure must read on the bar and on the empty well beside it, wherever it falls.
    const auto figure = juce::String ((int) (shown * 100.0f)) + "%";
    const auto well = findColour (skinColour34).withAlpha (1.0f);
    const auto onBar = well.overlaidWith (bar);
    const float textWidth = g.getCurrentFont().getStringWidthFloat (figure);
    const float barEnd = w * shown, textStart = (w - textWidth) / 2.0f, textEnd = (w + textWidth) / 2.0f;
    if (barEnd >= textEnd)
        text = readableOn (text, onBar, *this);
    else if (barEnd <= textStart)
        text = readableOn (text, well, *this);
    else
        text = readableOnAll (text, { onBar, well }, *this);
    g.setColour (text);
    g.drawText (figure, getLocalBounds(), juce::Justification::centred, true);

    g.setColour (findColour (skinColour20));
    g.drawRect (getLocalBounds(), 1);
}
