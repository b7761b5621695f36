/*
 * Builds and lays out the panel. The constructor ties two switches, and one knob for each
 * registered parameter, to the processor's parameters, then takes the equaliser's own panel as a
 * child; resized() places that panel on the left and the control column on the right. The knobs
 * are created in parameter order, so a parameter index also finds its slider.
 */
#include "effects/distortion/VovozadUI.h"

#include "effects/distortion/Vovozad.h"

namespace
{
using P = VovozadProcessor;
constexpr int buttonHeight = 22, gap = 4;
} // namespace

VovozadProcessorUI::VovozadProcessorUI (VovozadProcessor& p)
    : processor (p),
      limiterButton (p.getControlParameter (P::useLimiterIndex)),
      filterButton (p.getControlParameter (P::filterMixIndex))
{
    limiterButton.setTooltip ("Saturation");
    filterButton.setTooltip ("8 kHz low-pass");
    addAndMakeVisible (limiterButton);
    addAndMakeVisible (filterButton);

    for (int i = 0; i < processor.getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new QV_Slider (processor.getControlParameter (i)));
        slider->alwaysKnob = true;
        addAndMakeVisible (slider);
    }

    equaliserPanel.reset (processor.equaliser.createNativeUI());
    if (equaliserPanel != nullptr)
        addAndMakeVisible (*equaliserPanel);

    // Comes last: setting the size calls resized(), which places the children created above.
    setSize (defaultWidth, defaultHeight);
}

VovozadProcessorUI::~VovozadProcessorUI()
{
    equaliserPanel.reset();
}

void VovozadProcessorUI::resized()
{
    const int W = getWidth(), H = getHeight();
    if (equaliserPanel != nullptr)
        equaliserPanel->setBounds (0, gap, W - columnWidth - 2 * gap, H - gap);

    const int x = W - columnWidth - gap;
    limiterButton.setBounds (x, gap, columnWidth, buttonHeight);
    filterButton.setBounds (x, limiterButton.getBottom(), columnWidth, buttonHeight);

    const int top = filterButton.getBottom() + gap;
    // At the default height of 280, top is 52, so each knob gets (280 - 8 - 52 - 4) / 2 = 108
    // pixels.
    const int knob = juce::jmax (0, (H - 8 - top - gap) / 2);
    if (sliders.size() > P::qIndex)
        sliders[P::qIndex]->setBounds (x, top, columnWidth, knob);
    if (sliders.size() > P::mixIndex)
        sliders[P::mixIndex]->setBounds (x, top + knob + gap, columnWidth, knob);
}
