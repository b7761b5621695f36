#include "effects/modulation/Reverb_Editor.h"

#include "effects/modulation/Reverb.h"

namespace
{
constexpr int filterGap = 4, mixGap = 4, mixWidth = 20, rightMargin = 28;
/** The filter panel's width at the editor's own size: the knobs grow with the height only while
    they leave it this much (a taller panel would squeeze the filter until its strips cut their names). */
constexpr int minFilterWidth = 168;
} // namespace

Reverb_Editor::Reverb_Editor (ReverbProcessor* unitToEdit)
    : unit (unitToEdit)
{
    // Every control but the last ("Freeze", which has no place on this panel).
    const int shown = unit->getNumRegisteredParams() - 1;
    for (int i = 0; i < shown; ++i)
    {
        auto* param = unit->getControlParameter (i);
        auto* slider = sliders.add (new QV_Slider (param));
        addAndMakeVisible (slider);
        const auto name = param->getName (100);
        if (name.isNotEmpty())
        {
            slider->setName (name.substring (0, maxNameLength));
            slider->showLabels();
        }
    }

    filterPanel.reset (dynamic_cast<AutoFilterUI*> (unit->inputFilter.createNativeUI()));
    if (filterPanel != nullptr)
    {
        filterPanel->alternativeLayout = 1;
        addAndMakeVisible (*filterPanel);
    }

    freezeButton.setClickingTogglesState (true);
    addChildComponent (freezeButton);

    setSize (editorWidth, editorHeight);
}

Reverb_Editor::~Reverb_Editor()
{
    sliders.clear();
}

void Reverb_Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = juce::jmax (0, juce::jmin (h / 2, (w - rightMargin - filterGap - minFilterWidth) / 2));
    const int top = (h - 2 * s) / 2;
    auto place = [this] (int index, juce::Rectangle<int> area)
    {
        if (auto* slider = sliders[index])
        {
            slider->setBounds (area);
            slider->showLabels();
        }
    };

    place (ReverbProcessor::sizeIndex, { 0, top, s, s });
    place (ReverbProcessor::widthIndex, { 0, top + s, s, s });
    place (ReverbProcessor::dampingIndex, { s, top, s, s });
    place (ReverbProcessor::preDelayIndex, { s, top + s, s, s });

    const int filterLeft = 2 * s + filterGap;
    const int filterRight = juce::jmax (filterLeft, w - rightMargin);
    if (filterPanel != nullptr)
        filterPanel->setBounds (filterLeft, 0, filterRight - filterLeft, h);
    place (ReverbProcessor::mixIndex, { filterRight + mixGap, 0, mixWidth, h });

    freezeButton.setBounds (0, h - 20, s, 20);
    freezeButton.setVisible (false);
}
