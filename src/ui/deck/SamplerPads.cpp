#include "ui/deck/SamplerPads.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Room reserved for pads, so that adding one never moves the others in memory. */
constexpr int reservedPads = 32;
/** Size limits of the container, and its size at construction. */
constexpr int minWidth = 200, minHeight = 50, maxWidth = 1000, maxHeight = 800;
constexpr float cornerRadius = 4.0f;
constexpr float titleFontHeight = 12.0f;
} // namespace

PadsContainer::PadsContainer (const juce::Array<SamplePlayer*>& playersToShow) : DynamicControl ("Samplers"), players (playersToShow)
{
    pads.ensureStorageAllocated (reservedPads);
    for (auto* p : players)
        addAndMakeVisible (pads.add (new SamplerPad (p)));

    // A press on a pad reaches the container too (and with it the row's own handling).
    removeMouseListener (this);
    addMouseListener (this, true);
    setWantsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);

    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setSize (minWidth, minHeight);
}

PadsContainer::~PadsContainer()
{
    pads.clear();
}

void PadsContainer::resized()
{
    DynamicControl::resized();
    if (pads.isEmpty())
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const int perRow = juce::jmax (1, pads.size() / rows);
    const float padWidth = juce::jmax (minPadWidth, (w - 2.0f * margin) / (float) perRow);
    const float padHeight = juce::jmax (minPadHeight, (h - (float) (titleHeight + margin)) / (float) rows);

    for (int i = 0; i < pads.size(); ++i)
        pads[i]->setBounds ((int) ((float) (i % perRow) * padWidth + margin), (int) ((float) (i / perRow) * padHeight + titleHeight),
                            (int) padWidth, (int) padHeight);

    // The minimum pad size wins over the container's size: grow rather than clip a pad.
    const auto last = pads.getLast()->getBounds();
    if (last.getRight() + margin > getWidth() || last.getBottom() + margin > getHeight())
        setSize (last.getRight() + margin, last.getBottom() + margin);
}

void PadsContainer::paint (juce::Graphics& g)
{
    if (getHeight() < minPaintedHeight)
        return;

    const float w = (float) getWidth();
    const float k = hueDrift (w);
    const auto bounds = getLocalBounds().toFloat();

    const auto fill = findColour (skinColour01);
    g.setGradientFill (juce::ColourGradient (fill, 0.0f, 0.0f, fill.withMultipliedBrightness (0.75f).withRotatedHue (k), w, 0.0f, false));
    g.fillRoundedRectangle (bounds, cornerRadius);

    const auto edge = findColour (skinColour02);
    g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, edge.withRotatedHue (k), w, 0.0f, false));
    g.drawRoundedRectangle (bounds, cornerRadius, 1.0f);

    const bool focused = hasKeyboardFocus (true);
    g.setColour (focused ? readableOn (findColour (skinColour06), groundUnder (*this), *this) : captionColour (*this));
    g.setFont (juce::Font (titleFontHeight, juce::Font::italic));
    g.drawText (getName(), 5, 2, 100, 12, juce::Justification::centredLeft, false);
}
