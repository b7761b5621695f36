/*
 * Draws the input meter, then the decoder's gate over it. The cutoff is read afresh at each paint
 * and gateLineShare turns it into a height, so the line follows the control.
 */
#include "ui/deck/VinylInAudioLevel.h"

#include "params/MidiParam.h"
#include "processor/VinylAdaptor.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr float gateLineThickness = 2.0f;
/** The tint below the gate starts in the text colour and fades to shadow over this many pixels. */
constexpr float gateTintDepth = 25.0f;
constexpr juce::uint8 gateTintAlpha = 0x4c, shadowAlpha = 0x33;
} // namespace

VinylInAudioLevel::VinylInAudioLevel (VinylAdaptor& a)
    : AudioLevelIndicator (&a.inputPeaks[0], &a.inputPeaks[1]), adaptor (a)
{
}

VinylInAudioLevel::~VinylInAudioLevel() = default;

float VinylInAudioLevel::gateLineShare (float cutoffDb) noexcept
{
    // NaN would pass through jlimit, so it is caught here and puts the line at the bottom.
    if (std::isnan (cutoffDb))
        return 1.0f;
    const float span = scaleCeilingDb - scaleFloorDb;
    // For -20 dB this gives 1 - 60 / 80 = 0.25, a quarter of the way down.
    return juce::jlimit (0.0f, 1.0f, 1.0f - (cutoffDb - scaleFloorDb) / span);
}

void VinylInAudioLevel::paint (juce::Graphics& g)
{
    AudioLevelIndicator::paint (g);

    const float w = (float) getWidth(), h = (float) getHeight();
    // Without a cutoff parameter 0 dB is used, which puts the line at the top and tints the whole
    // meter.
    const float cutoff = adaptor.cutoff != nullptr ? adaptor.cutoff->getPlainValue() : 0.0f;
    const float y = gateLineShare (cutoff) * h;
    const auto text = findColour (skinColour06);

    g.setColour (text);
    g.drawLine (0.0f, y, w, y, gateLineThickness);

    g.setGradientFill (juce::ColourGradient (text.withAlpha (gateTintAlpha), 0.0f, y,
                                             juce::Colours::black.withAlpha (shadowAlpha), 0.0f, y + gateTintDepth, false));
    g.fillRect (juce::Rectangle<float> (0.0f, y, w, h - y));

    g.setColour (findColour (skinColour20));
    g.drawRect (getLocalBounds(), 1);
}
