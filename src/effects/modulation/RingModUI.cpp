/*
 * Builds and runs the ring modulator's editor on top of one slider per parameter, so labels,
 * layout and enabling all find a slider by its ParamIndex. The sections table ties each toggle to
 * the unit it switches and to the first of its three knobs. State flows two ways: refreshUI pulls
 * it from the units into the controls, while buttonClicked and changeListenerCallback push the
 * user's choices out. The change registrations made in the constructor must be undone in the
 * destructor, because the unit lives on.
 */
#include "effects/modulation/RingModUI.h"

#include "effects/modulation/EditorParts.h"
#include "effects/modulation/RingMod.h"
#include "ui/style/SkinColours.h"

namespace
{
/** The bars along the scope are as thick as their names' text ("Freq" under the scope), so the
    name is not cut at the bottom. */
constexpr int barSize = 16, knobRowHeight = 20, knobRowStep = 24, buttonGap = 8, columnInset = 4;
/** Sliders no layout gives a place: the unit's and the sections' Enabled (shown by buttons). */
constexpr int hiddenSliders[] { RingModProcessor::enabledIndex, RingModProcessor::flangerEnableIndex,
                                RingModProcessor::chorusEnableIndex, RingModProcessor::filterEnableIndex };
} // namespace

// The initialisers already reach into the unit for its generator and scope queue, so the pointer
// must not be null.
RingModUI::RingModUI (RingModProcessor* unitToEdit)
    : unit (unitToEdit), graph (&unitToEdit->carrier.generator), scope (unitToEdit->scopeQueue)
{
    addAndMakeVisible (graph);
    graph.setParams (unit->getControlParameter (RingModProcessor::freqIndex), unit->getControlParameter (RingModProcessor::mixIndex));

    addAndMakeVisible (scope);
    scope.xParam = unit->getControlParameter (RingModProcessor::freqIndex);
    scope.yParam = unit->getControlParameter (RingModProcessor::mixIndex);

    const std::pair<juce::TextButton*, juce::Colour> buttons[] { { &flangerButton, juce::Colours::darkred },
                                                                 { &chorusButton, juce::Colours::darkgreen },
                                                                 { &filterButton, juce::Colours::darkblue } };
    for (auto [button, colour] : buttons)
    {
        // JUCE flips the toggle before it calls the listeners, so buttonClicked reads the new
        // state.
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonColourId, colour);
        button->setColour (skinColour20, colour);
        button->addListener (this);
        addAndMakeVisible (button);
    }

    EditorParts::addSliderPerParameter (*this, *unit, sliders);
    // Runs from index 8 to the end, so it also covers the Enabled sliders at 11 and 15, which get
    // no area in resized.
    for (int i = RingModProcessor::flangerMixIndex; i < sliders.size(); ++i)
        sliders[i]->alwaysKnob = true;
    // The numbers are ParamIndex values, so a reordered enum needs this table changed too. 7, 11
    // and 15 are left out as the sections' Enabled; 3 is warpIndex, shown as "Skew".
    const std::pair<int, const char*> labels[] { { 3, "Skew" }, { 4, "Phase" }, { 5, "Tone" }, { 6, "Tone Depth" }, { 8, "Mix" }, { 9, "Freq" }, { 10, "Feedback" }, { 12, "Mix" }, { 13, "Freq" },
                                                 { 14, "Depth" }, { 16, "Mix" }, { 17, "Freq" }, { 18, "Res" } };
    for (auto [index, label] : labels)
        if (auto* s = sliders[index])
        {
            s->setName (label);
            s->showLabels();
        }

    unit->carrier.addChangeListener (this);
    graph.shapeSelector.addChangeListener (this);
    unit->addChangeListener (this);
    refreshUI();
    // Comes last because setSize calls resized, which can only place sliders that exist by then.
    setSize (editorWidth, editorHeight);
}

RingModUI::~RingModUI()
{
    // The unit outlives the editor; a registration left behind would call into a deleted object.
    unit->carrier.removeChangeListener (this);
    graph.shapeSelector.removeChangeListener (this);
    unit->removeChangeListener (this);
    sliders.clear();
}

// Made afresh on each call from pointers to members. The order is also the left-to-right order of
// the columns in resized, and each firstSlider is a Mix index that the section's other two knobs
// must directly follow.
std::array<RingModUI::Section, 3> RingModUI::sections() noexcept
{
    return { Section { &flangerButton, &unit->flanger, RingModProcessor::flangerMixIndex },
             Section { &chorusButton, &unit->chorus, RingModProcessor::chorusMixIndex },
             Section { &filterButton, &unit->filter, RingModProcessor::filterMixIndex } };
}

// Covers firstSlider to firstSlider + 2: 12, 13 and 14 for the chorus. The section's Enabled, one
// index below, is left alone.
void RingModUI::enableKnobs (const Section& section, bool on)
{
    for (int i = section.firstSlider; i < section.firstSlider + 3; ++i)
        if (auto* s = sliders[i])
            s->setEnabled (on);
}

void RingModUI::refreshUI()
{
    graph.refreshUI();
    for (const auto& section : sections())
    {
        const bool on = section.unit->enabledParam.getPlainValue() != 0.0f;
        // Without a notification, so showing the state does not come back through buttonClicked as
        // if the user had clicked.
        section.button->setToggleState (on, juce::dontSendNotification);
        enableKnobs (section, on);
    }
}

void RingModUI::buttonClicked (juce::Button* button)
{
    for (const auto& section : sections())
    {
        if (section.button != button)
            continue;
        const bool on = button->getToggleState();
        auto& enabled = section.unit->enabledParam;
        // Skips the write when the parameter already agrees with the button.
        if ((enabled.getValue() != 0.0f) != on)
            enabled.updateValue (on ? 1.0f : 0.0f, true, 0.0);
        enableKnobs (section, on);
    }
}

// Serves the carrier, the shape selector and the unit. A new shape goes to the generator first, so
// the refresh after it shows the wave just chosen.
void RingModUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &graph.shapeSelector)
        unit->carrier.generator.setWaveType (graph.shapeSelector.selectedIndex);
    refreshUI();
}

// At 620 x 400 the scope takes x 16 to 429 and y 0 to 384, leaving a right column of 191. The
// graph is 100 high and the section buttons start at 100 + 24 + 20 + 8 = 152.
void RingModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto place = [this] (int index, juce::Rectangle<int> area)
    {
        if (auto* s = sliders[index])
            s->setBounds (area);
    };

    place (RingModProcessor::mixIndex, { 0, 0, barSize, h - barSize });
    scope.setBounds (barSize, 0, w * 2 / 3, h - barSize);
    place (RingModProcessor::freqIndex, { barSize, scope.getBottom(), scope.getWidth(), barSize });

    const int r = scope.getRight(), column = w - r;
    graph.setBounds (r, 0, column, h / 4);
    const int shapeTop = graph.getBottom();
    place (RingModProcessor::warpIndex, { r, shapeTop, column / 2, knobRowHeight });
    place (RingModProcessor::phaseIndex, { r + column / 2, shapeTop, column / 2, knobRowHeight });
    place (RingModProcessor::toneIndex, { r, shapeTop + knobRowStep, column / 2, knobRowHeight });
    place (RingModProcessor::toneDepthIndex, { r + column / 2, shapeTop + knobRowStep, column / 2, knobRowHeight });

    const int buttonTop = shapeTop + knobRowStep + knobRowHeight + buttonGap;
    const int third = (column - columnInset) / 3;
    // Shares what is left below the buttons: (400 - 152 - 20) / 3 = 76, so the third knob ends
    // exactly at 400.
    const int knobHeight = (h - buttonTop - knobRowHeight) / 3;
    int x = r + columnInset;
    for (const auto& section : sections())
    {
        section.button->setBounds (x, buttonTop, third, knobRowHeight);
        for (int k = 0; k < 3; ++k)
            place (section.firstSlider + k, { x, buttonTop + knobRowHeight + k * knobHeight, third, knobHeight });
        x += third;
    }
    // These sliders exist only to keep slider and parameter indices equal; empty bounds leave
    // nothing to see or click.
    for (int i : hiddenSliders)
        if (auto* s = sliders[i])
            s->setBounds ({});
}
