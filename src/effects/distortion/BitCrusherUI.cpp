/*
 * Builds and lays out the bit crusher's editor and keeps its noise button in step with the
 * processor. The constructor makes one slider per registered parameter, and the other methods find
 * them by parameter index. Each resize works out the child bounds afresh from the panel's size,
 * and the painted header is derived from those bounds. A click travels from the button to the
 * "Noise Mode" parameter; a change message from the processor travels back to the button and
 * refreshes the LFO graph. The panel keeps a plain pointer to the processor, which must outlive
 * it.
 */
#include "effects/distortion/BitCrusherUI.h"

#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/Goniometer.h"
#include "effects/filters/BrickWallChart.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/WaveGeneratorGraph.h"

namespace
{
using P = BitCrusherProcessor;
/** Below this the panel draws no header. */
constexpr int smallestPanel = 50;
/** The filter column: its gap after the goniometer, its margin before the "Mix" strip, and its
    narrowest chart (the LFO's three strips under it each read a name or a value such as "1.00 Hz"). */
constexpr int scopeGap = 25, rightMargin = 30, minFilterWidth = 150;
/** Room between the crush knobs and the "Spread" strip. */
constexpr int knobGap = 10;
constexpr float iconStroke = 2.0f;
/** The skin icons of the noise button: its normal face and its disabled one. */
constexpr int noiseIcon = 54, noiseOffIcon = 55;

/** A copy of a skin icon in a colour of its own. */
std::unique_ptr<juce::Drawable> tintedIcon (int icon, juce::Colour colour)
{
    auto* skin = StyleSheet::get();
    auto* source = skin != nullptr ? skin->getIcon (icon) : nullptr;
    // Without a skin or the icon the result is empty, so callers must accept a null drawable.
    if (source == nullptr)
        return {};
    // The recolouring works on a copy, so the skin's own icon keeps its look.
    auto copy = source->createCopy();
    if (auto* path = dynamic_cast<juce::DrawableShape*> (copy.get()))
    {
        path->setStrokeFill (colour);
        path->setStrokeThickness (iconStroke);
    }
    return copy;
}
} // namespace

BitCrusherUI::BitCrusherUI (BitCrusherProcessor* p) : processor (p)
{
    // A slider's place in the array equals its parameter's index; the labels and the layout rely
    // on that order.
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new QV_Slider (processor->getControlParameter (i)));
        slider->displayStyle = QV_Slider::knobStyle;
        addAndMakeVisible (slider);
    }

    filterChart = std::make_unique<BrickWallChart> (&processor->filter);
    addAndMakeVisible (*filterChart);
    filterChart->typeSelector.setVisible (true);
    filterChart->typeSelector.toFront (false);
    filterChart->hideSelectorWhileDragging = true;
    filterChart->refreshUI();

    auto& lfo = processor->filter.lfo;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (&lfo.generator);
    lfoGraph->setParams (lfo.getControlParameter (WaveGenProcessor::freqIndex), lfo.getControlParameter (WaveGenProcessor::ampIndex));
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->shapeSelector.setVisible (true);

    scope = std::make_unique<Goniometer> (&processor->leftScope, &processor->rightScope);
    scope->xParam = processor->getControlParameter (P::noiseIndex);
    scope->yParam = processor->getControlParameter (P::spreadIndex);
    addAndMakeVisible (*scope);

    // The click flips the toggle state before listeners hear of it, so buttonClicked reads the new
    // state.
    noiseButton.setClickingTogglesState (true);
    noiseButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::black);
    noiseButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::black);
    const auto normal = tintedIcon (noiseIcon, juce::Colours::orange.withSaturation (0.4f));
    const auto disabled = tintedIcon (noiseOffIcon, juce::Colours::lightgreen);
    // The button keeps copies of the drawables, so both locals may go when the constructor ends.
    noiseButton.setImages (normal.get(), nullptr, nullptr, disabled.get(), normal.get());
    noiseButton.setTooltip ("Noise Mode: the noise follows the crushed signal");
    noiseButton.addListener (this);
    addAndMakeVisible (noiseButton);

    const std::pair<int, const char*> labelled[] { { P::rateReductionIndex, "Rate Redux" }, { P::filterFreqIndex, "Freq" },
                                                   { P::filterResIndex, "Res" }, { P::filterLfoFreqIndex, "Freq" },
                                                   { P::filterLfoAmpIndex, "%" }, { P::filterWarpIndex, "Skew" },
                                                   { P::filterPhaseIndex, "Phase" } };
    for (const auto& [index, name] : labelled)
    {
        sliders[index]->setName (name);
        sliders[index]->showLabels();
    }

    // Registered only once lfoGraph exists, because the callback dereferences it.
    processor->addChangeListener (this);
    showNoiseMode();
    // Must stay last: a change of size runs resized() at once, and that needs every slider, the
    // chart, the graph and the scope.
    setSize (defaultWidth, defaultHeight);
}

BitCrusherUI::~BitCrusherUI()
{
    processor->removeChangeListener (this);
    noiseButton.removeListener (this);
}

void BitCrusherUI::showNoiseMode()
{
    const bool on = processor->getControlParameter (P::noiseModeIndex)->getPlainValue() != 0.0f;
    // Sent without notification, so following the parameter never comes back through buttonClicked
    // as a write.
    noiseButton.setToggleState (on, juce::dontSendNotification);
}

void BitCrusherUI::buttonClicked (juce::Button* button)
{
    if (button != &noiseButton)
        return;
    auto* mode = processor->getControlParameter (P::noiseModeIndex);
    const float wanted = noiseButton.getToggleState() ? 1.0f : 0.0f;
    // The comparison is in plain values (0 or 1), while the update takes the normalised form,
    // hence the conversion.
    if (mode->getPlainValue() != wanted)
        mode->updateValue (mode->convertTo0to1 (wanted), true, 0.0);
}

void BitCrusherUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    lfoGraph->refreshUI();
    showNoiseMode();
}

// Reads the bounds resized() has set, so it is valid only after a layout. At 450 x 250 it runs
// from x = 255 to 380, 125 wide; it shrinks to zero width when the scope reaches too close to the
// button.
juce::Rectangle<int> BitCrusherUI::headerArea() const
{
    const int left = scope->getRight() + scopeGap;
    return { left, 0, juce::jmax (0, noiseButton.getX() - left), noiseButton.getHeight() };
}

void BitCrusherUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // The crush knobs grow with the height, but never into the room of the scope and the filter.
    const int square = juce::jmax (0, juce::jmin (H / 3, (W - rightMargin - stripSize - minFilterWidth - scopeGap - knobGap - stripSize) / 2));
    auto place = [this] (int index, juce::Rectangle<int> r) { sliders[index]->setBounds (r); };

    place (P::bitsIndex, { 0, H / 12, square, square });
    place (P::rateReductionIndex, { 0, H / 12 + H / 2, square, square });

    // The goniometer is as tall as the panel allows, but gives up height where it would leave
    // the filter column too narrow for its read-outs and the LFO's three strips.
    const int spreadX = square + knobGap;
    // What the fixed columns leave over: at 450 x 250 the knobs are 83 wide, spreadX is 93 and 122
    // remains, so the scope is 122 square rather than the 235 the height would allow.
    const int roomForScope = W - rightMargin - stripSize - minFilterWidth - scopeGap - (spreadX + stripSize);
    const int side = juce::jmax (0, juce::jmin (H - stripSize, roomForScope));
    place (P::spreadIndex, { spreadX, 0, stripSize, side });
    scope->setBounds (spreadX + stripSize, 0, side, side);
    place (P::noiseIndex, { scope->getX(), side, side, stripSize });

    // The button ends at W - 30, flush with the chart's right edge, so 70 must stay buttonWidth +
    // rightMargin. It is placed before chartTop reads its bottom edge.
    noiseButton.setBounds (W - 70, 0, buttonWidth, buttonHeight);

    const int left = scope->getRight() + scopeGap;
    const int right = W - rightMargin;
    const int chartX = left + stripSize;
    const int chartWidth = juce::jmax (0, right - chartX);
    const int chartTop = noiseButton.getBottom() + 2;
    const int chartHeight = H / 2 + 10;
    place (P::filterResIndex, { left, chartTop, stripSize, chartHeight });
    filterChart->setBounds (chartX, chartTop, chartWidth, chartHeight);
    place (P::filterFreqIndex, { chartX, filterChart->getBottom(), chartWidth, stripSize });

    const int lfoTop = filterChart->getBottom() + stripSize + 4;
    // At a height of 250 the graph gets 250 - 15 - 181 = 54; at about 142 and below nothing is
    // left and it is held at zero.
    const int lfoHeight = juce::jmax (0, H - stripSize - lfoTop);
    place (P::filterLfoAmpIndex, { left, lfoTop, stripSize, lfoHeight });
    lfoGraph->setBounds (chartX, lfoTop, chartWidth, lfoHeight);
    // Integer division may leave one or two pixels free at the right; the default chart width of
    // 150 gives exactly 50 each.
    const int third = chartWidth / 3;
    place (P::filterLfoFreqIndex, { chartX, lfoGraph->getBottom(), third, stripSize });
    place (P::filterWarpIndex, { chartX + third, lfoGraph->getBottom(), third, stripSize });
    place (P::filterPhaseIndex, { chartX + 2 * third, lfoGraph->getBottom(), third, stripSize });

    place (P::mixIndex, { W - 20, 0, 20, juce::jmax (0, H - stripSize) });

    // These sliders exist only because the constructor makes one for every parameter; empty bounds
    // hide them without disturbing the indexes.
    for (int index : { (int) P::enabledIndex, (int) P::noiseModeIndex, (int) P::filterEnabledIndex, (int) P::filterMixIndex })
        place (index, {});
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    // The chart must be at least 40 + 50 = 90 wide; the header is 25 narrower than the chart, so
    // that leaves 65 or more for its text.
    if (getWidth() < smallestPanel || getHeight() < smallestPanel
        || filterChart->getWidth() < noiseButton.getWidth() + smallestPanel)
        return;

    const auto area = headerArea();
    g.setColour (findColour (skinColour01));
    g.fillRect (area);
    g.setColour (findColour (skinColour06));
    g.drawText ("Noise Mode", area, juce::Justification::centred, true);
}
