#include "ui/deck/PluginRow.h"

#include "ui/style/SkinColours.h"

namespace
{
/** The instrument background turns a little with the row's width, as the base panel does. */
constexpr float hueTurnPerPixel = 1.0f / 15000.0f;
/** An instrument row darkens towards its right end. */
constexpr float instrumentFade = 0.75f;
constexpr float cornerRadius = 4.0f;
} // namespace

PluginRow::PluginRow (PluginReferencer::Ptr slotToShow, const juce::String& name)
    : DynamicControl (name), slot (std::move (slotToShow))
{
    if (slot != nullptr)
    {
        slot->addChangeListener (this);
        if (slot->effect != nullptr)
            chain = slot->effect->host;
    }
}

PluginRow::~PluginRow()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

bool PluginRow::hostsInstrument() const
{
    if (slot == nullptr || slot->effect == nullptr)
        return false;
    auto* instance = slot->effect->getInstance();
    return instance != nullptr && instance->getPluginDescription().isInstrument;
}

void PluginRow::paint (juce::Graphics& g)
{
    if (isAnimating())
        return;
    if (! hostsInstrument())
    {
        DynamicControl::paint (g);
        return;
    }

    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float turn = w * hueTurnPerPixel;
    const auto a = findColour (skinColour01);
    const auto b = findColour (skinColour02);
    g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, a.withMultipliedBrightness (instrumentFade).withRotatedHue (turn), w, 0.0f, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius);
    g.setGradientFill (juce::ColourGradient (b, 0.0f, 0.0f, b.withRotatedHue (turn), w, 0.0f, false));
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius, 1.0f);
}

//==============================================================================
juce::Component* PluginReferencer::getEffectRowItem()
{
    return new PluginRow (this, "Effect");
}
