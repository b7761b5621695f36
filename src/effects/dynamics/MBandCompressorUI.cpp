#include "effects/dynamics/MBandCompressorUI.h"

#include "effects/dynamics/MBandCompressorProcessor.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
using MB = MBandCompressorProcessor;

/** The knobs' parameters, top to bottom: "Mid Mix", "Hi Mix", "Lo Ratio". */
constexpr int knobParams[] { MB::midMixIndex, MB::hiMixIndex, MB::loThresholdIndex + MB::ratioOffset };
constexpr int knobX = 10, knobSize = 35;
constexpr int knobTops[] { 20, 60, 100 };
/** The band display's place: right of the knobs, leaving room for the column titles. */
constexpr int displayX = 50, displayY = 20, displayRightRoom = 140, displayHeight = 120;
constexpr float captionHeight = 12.0f;
/** The band names stand this far right of the display, each from its row's threshold. */
constexpr int bandNameGap = 6;
constexpr int rowThresholds[] { MB::hiThresholdIndex, MB::midThresholdIndex, MB::loThresholdIndex };

/** Rows top to bottom: the threshold block's top and the level bar's centre line. */
constexpr int blockTops[] { 5, 45, 85 };
constexpr int barLines[] { 20, 60, 100 };
constexpr float blockHeight = 30.0f, barThickness = 15.0f;
/** The level bar spans this many dB, ending at 0 dB, inside a margin on each side. */
constexpr float barRangeDb = 40.0f, barMargin = 10.0f, silentDb = -100.0f;
/** Above this linear level the bar turns towards red. */
constexpr float hotLevel = 0.5f;

CompressorProcessor& bandOfRow (MB& unit, int row)
{
    return row == 0 ? unit.hiBand : (row == 1 ? unit.midBand : unit.loBand);
}
} // namespace

//==============================================================================
BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* p) : processor (p)
{
    startTimer (frameMs);
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators()
{
    stopTimer();
}

int BandedAudioLevelIndicators::thresholdParamOf (int row) const noexcept
{
    // Groups follow the mix parameters, low band first; their size comes from the count.
    const int groupSize = (processor->getNumParams() - MB::numMixParams) / 3;
    return MB::numMixParams + groupSize * (2 - row);
}

float BandedAudioLevelIndicators::levelBarEnd (float v, float width) noexcept
{
    const float db = v > 0.0f && std::isfinite (v) ? juce::jmax (silentDb, 20.0f * std::log10 (v)) : silentDb;
    return barMargin + (width - 2.0f * barMargin) * (db + barRangeDb) / barRangeDb;
}

juce::Colour BandedAudioLevelIndicators::levelColour (float v) noexcept
{
    if (! (v > hotLevel))
        return juce::Colours::green;
    return juce::Colours::green.interpolatedWith (juce::Colours::red, juce::jmin (1.0f, 2.0f * (v - hotLevel)));
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), rowHeight = (float) getHeight() / 3.0f;
    if (! (w > 0.0f) || ! (rowHeight > 0.0f))
        return;

    const int row = (int) ((float) e.y / rowHeight);
    // The unit's own view of the band's threshold, so its host hears the change too.
    auto* threshold = processor->getControlParameter (thresholdParamOf (juce::jlimit (0, 2, row)));
    threshold->updateValue (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true, 0.0);
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto body = findColour (skinColour20);

    g.setGradientFill (juce::ColourGradient (body, 0.0f, 0.0f, findColour (skinColour00), w, 0.0f, false));
    g.fillAll();

    for (int row = 0; row < 3; ++row)
    {
        const int thresholdParam = thresholdParamOf (row);
        const float t = juce::jlimit (0.0f, 1.0f, processor->getControlParameter (thresholdParam)->getValue());
        const float r = juce::jlimit (0.0f, 1.0f, processor->getControlParameter (thresholdParam + MB::ratioOffset)->getPlainValue());
        const float x0 = t * w, span = (1.0f - t) * w, y = (float) blockTops[row];

        g.setGradientFill (juce::ColourGradient (body, x0, 0.0f, juce::Colours::black, w + 1.0f - r * span, 0.0f, false));
        g.fillRect (x0, y, span, blockHeight);
        g.setColour (body);
        g.drawRect (x0, y, span + 1.0f, blockHeight, 1.0f);

        const float v = bandOfRow (*processor, row).outputLevel.load();
        const float end = levelBarEnd (v, w);
        if (end > 0.0f)
        {
            const float line = (float) barLines[row];
            g.setColour (levelColour (v));
            g.drawLine (0.0f, line, end, line, barThickness);
        }
    }

    g.setColour (findColour (skinColour06));
    g.drawRect (0.0f, 0.0f, w, h - 1.0f, 1.0f);
}

//==============================================================================
MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p) : processor (p)
{
    display = std::make_unique<BandedAudioLevelIndicators> (p);
    addAndMakeVisible (*display);
    for (int index : knobParams)
        addAndMakeVisible (knobs.add (new QV_Slider (p->getControlParameter (index))));
    setSize (defaultWidth, defaultHeight);
}

MBandCompressorUI::~MBandCompressorUI()
{
    display.reset();
    knobs.clear();
}

void MBandCompressorUI::resized()
{
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (knobX, knobTops[i], knobSize, knobSize);
    display->setBounds (displayX, displayY, juce::jmax (0, getWidth() - displayRightRoom), displayHeight);
}

void MBandCompressorUI::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth();
    g.fillAll (findColour (skinColour00));
    g.setColour (findColour (skinColour06));
    g.setFont (juce::Font (captionHeight, juce::Font::italic));
    g.drawText ("slope", w - 100, 10, 70, 17, juce::Justification::centred);
    g.drawText ("thres", w - 70, 10, 70, 17, juce::Justification::centred);

    // Each row of the display is named after its band, as its parameters are ("Hi Threshold").
    g.setFont (juce::Font (captionHeight));
    const int nameX = display->getRight() + bandNameGap;
    for (int row = 0; row < 3; ++row)
    {
        const auto name = processor->getControlParameter (rowThresholds[row])->getName (100).upToFirstOccurrenceOf (" ", false, false);
        g.drawText (name, nameX, display->getY() + blockTops[row], juce::jmax (0, w - nameX), (int) blockHeight,
                    juce::Justification::centredLeft);
    }
}
