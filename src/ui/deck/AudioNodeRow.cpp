#include "ui/deck/AudioNodeRow.h"

#include "params/ParamShaping.h"
#include "ui/style/SkinColours.h"

namespace
{
/** The name strip along the top. */
constexpr int labelX = 4, labelY = 4, labelWidth = 92, labelHeight = 17;
/** The meter: below the name, 0.4 of the width, down to 4 px above the bottom. */
constexpr int meterX = 5, meterY = 25, meterBottomGap = 4;
constexpr float meterShare = 0.4f;
/** The narrow form: the meter over everything. */
constexpr int narrowMeterX = 2, narrowMeterY = 30, narrowMeterWidth = 96, narrowMeterHeight = 100;
/** The text colour settles 10 % of the way to the skin's text at 5/7 brightness, and stops
    once the hues are this close. */
constexpr float colourDim = 5.0f / 7.0f, colourStep = 0.1f, hueTolerance = 0.1f;

juce::Colour scaledRgb (juce::Colour c, float factor)
{
    return juce::Colour::fromFloatRGBA (c.getFloatRed() * factor, c.getFloatGreen() * factor,
                                        c.getFloatBlue() * factor, c.getFloatAlpha());
}
} // namespace

AudioNodeUI::AudioNodeUI (AudioNode* nodeToShow, juce::String name)
    : node (nodeToShow)
{
    panKnob = std::make_unique<QV_Slider> (node != nullptr ? node->panParam.get() : nullptr);
    muteButton = std::make_unique<QV_Button> (node != nullptr ? node->muteParam.get() : nullptr);
    soloButton = std::make_unique<QV_Button> (node != nullptr ? node->soloParam.get() : nullptr);
    nameLabel.setText (name, juce::dontSendNotification);
    setName (name);

    meter = std::make_unique<AudioLevelIndicator> (node, name, true);
    meter->setWantsKeyboardFocus (false);
    addAndMakeVisible (*meter);

    addAndMakeVisible (*panKnob);
    // A reset of the knob centres the pan: its default is where 0 sits in the range in force.
    if (auto* shared = panKnob->getMidiParam()->getSharedValue())
        setDefaultPlain (shared->getActiveProps(), 0.0f);

    muteButton->setConnectedEdges (0);
    muteButton->setWantsKeyboardFocus (false);
    addAndMakeVisible (*muteButton);
    addChildComponent (*soloButton);
    soloButton->setVisible (node != nullptr && node->offersSolo);

    // Typing a name only relabels the row; a single click edits and leaving keeps the edit.
    nameLabel.setEditable (true, false, false);
    nameLabel.setWantsKeyboardFocus (false);
    addAndMakeVisible (nameLabel);

    setInterceptsMouseClicks (false, true);
    startTimer (colourStepMs);
    setSize (rowWidth, rowWidth);
}

AudioNodeUI::~AudioNodeUI()
{
    stopTimer();
    meter.reset();
}

void AudioNodeUI::resized()
{
    const int given = getWidth(), h = getHeight();
    if (given != rowWidth)
    {
        // The row is always 100 wide: this runs the layout again at that width. A width below
        // the narrow limit still asks for the narrow form on top of it.
        setSize (rowWidth, h);
        if (given >= narrowBelow)
            return;
        meter->setBounds (narrowMeterX, narrowMeterY, narrowMeterWidth, narrowMeterHeight);
        nameLabel.setVisible (false);
        return;
    }
    layOut (rowWidth, h);
}

void AudioNodeUI::layOut (int width, int height)
{
    nameLabel.setVisible (true);
    nameLabel.setBounds (labelX, labelY, labelWidth, labelHeight);
    meter->setBounds (meterX, meterY, (int) (meterShare * (float) width), juce::jmax (0, height - meterY - meterBottomGap));

    const int d = meter->getRight(), k = rowWidth - d;
    int knob = k - 3, button = (int) (0.5f * (float) k);
    // A row too short for the knob and its buttons gives each of them a share of the room, so that
    // all of them end inside the row.
    const int room = juce::jmax (0, height - meterY - meterBottomGap);
    const int stack = knob + button * (soloButton->isVisible() ? 2 : 1);
    if (stack > room)
    {
        const float share = (float) room / (float) stack;
        knob = (int) ((float) knob * share);
        button = (int) ((float) button * share);
    }
    panKnob->setBounds ((int) ((float) d + 1.5f), meterY, k - 3, knob);
    const int buttonX = (int) ((float) d + 0.25f * (float) k);
    muteButton->setBounds (buttonX, panKnob->getBottom(), button, button);
    soloButton->setBounds (buttonX, muteButton->getBottom(), button, button);
}

void AudioNodeUI::timerCallback()
{
    const auto target = scaledRgb (getLookAndFeel().findColour (skinColour06), colourDim);
    const auto current = findColour (skinColour06);
    setColour (skinColour06, current.interpolatedWith (target, colourStep));
    if (std::abs (current.getHue() - target.getHue()) < hueTolerance)
        stopTimer();
    repaint();
}
