/*
 * Ties the sliders and the wave graph to whichever automator the list has selected. A pick in the
 * list arrives as a change message and leads to refreshUI, which points the panel's parameters at
 * the automator's value objects, or to unbind, which points them back at the panel's own. The
 * bound automator is held weakly, and bound records that the base slider and graph may still refer
 * to it. Painting, the base slider and shape changes therefore check that reference before using
 * anything that belongs to the unit.
 */
#include "ui/editor/AutomationControl.h"

#include "framework/MessageThreadLock.h"
#include "ui/editor/Screen.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
/** The rate spans 1/64 to 4 measures with half a measure at mid travel, as an automator's. */
constexpr float shortestRate = 1.0f / 64.0f, longestRate = 4.0f, rateSkew = 0.3289303f;
/** The panel's tint: a little more saturated than its parent and turned away from it. */
constexpr float panelSaturation = 1.05f, panelHueOffset = -0.1f;
/** Frame: inset, corner, stroke; the outline runs from lit (top left) to shaded (bottom right). */
constexpr float frameCorner = 4.0f, frameStroke = 1.5f, litBrightness = 1.35f, shadedBrightness = 0.75f;
/** Layout: margin, strip thickness of the rate and depth sliders, the graph's left offset. */
constexpr int margin = 4, strip = 13, graphX = 17, minPlaceable = 30;

MidiParam* ownerOf (ParameterAutomator* a) { return a != nullptr ? a->owner : nullptr; }
} // namespace

AutomationControl::AutomationControl()
{
    setName ("Automation");
    saturationMultiplier = panelSaturation;
    hueOffset = panelHueOffset;

    freqParam.setUnits ("Hz");
    juce::NormalisableRange<float> measures (shortestRate, longestRate);
    // JUCE maps travel t to start + length * t^(1/skew). At t = 0.5 that is 0.0156 + 3.984 *
    // 0.1216, which gives 0.5 measures.
    measures.skew = rateSkew;
    freqParam.getSharedValue()->setQProps (QuantizeType::beat, measures);
    freqParam.getSharedValue()->setBeatQuant (BeatQuantizations::common);
    skewParam.setUnits ("%");
    phaseParam.setUnits (juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
    rangeParam.setName ("Spectrum");
    rangeParam.getSharedValue()->accentColour = juce::Colours::blue;
    // Taken before the first refreshUI: once setParam has switched a parameter to an automator,
    // getSharedValue no longer leads to the panel's own object.
    ownFreq = freqParam.getSharedValue();
    ownSkew = skewParam.getSharedValue();
    ownPhase = phaseParam.getSharedValue();
    ownRange = rangeParam.getSharedValue();

    baseSlider.setName ("Value");
    rangeSlider.setName ("%");
    freqSlider.setName ("Freq");
    for (auto* s : { (QV_Slider*) &baseSlider, &rangeSlider, &freqSlider })
        s->showLabels();

    addAndMakeVisible (waveGraph);
    for (auto* s : { (QV_Slider*) &baseSlider, &rangeSlider, &freqSlider, &skewSlider, &phaseSlider })
        addAndMakeVisible (s);

    automationList.setOutlineThickness (1);
    automationList.setColour (juce::ListBox::outlineColourId, findColour (skinColour02));
    automationList.setWantsKeyboardFocus (true);
    automationList.setModel (&automationList);
    addAndMakeVisible (automationList);

    auto& addButton = automationList.addButton;
    const auto& icon = StyleSheet::get()->skinIcon54;
    addButton.setImages (&icon, nullptr, nullptr, &icon);
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colours::yellow);
    addButton.setColour (skinColour20, juce::Colours::yellow);
    addButton.setWantsKeyboardFocus (false);
    addButton.setToggleState (true, juce::dontSendNotification);

    automationList.addChangeListener (this);
    waveGraph.shapeSelector.addChangeListener (this);
    setSize (panelWidth, panelHeight);
    refreshUI();
}

AutomationControl::~AutomationControl()
{
    UnitPanels::remove (*this);
    waveGraph.shapeSelector.removeChangeListener (this);
    automationList.removeChangeListener (this);
    automationList.setModel (nullptr);
}

void AutomationControl::linkToAP (InternalPlugin* unit)
{
    const MessageThreadLock lock;
    UnitPanels::remove (*this);
    if (unit != nullptr)
        UnitPanels::add (*unit, *this);
    automationList.followUnit (unit);
    unitRef = unit;
    // Called directly because the list clears itself without a change message when unit is null.
    refreshUI();
}

void AutomationControl::unitGoing()
{
    // Told with the message thread parked, from whichever thread deletes the unit. Its rows,
    // sliders and graph would otherwise go on showing (and moving) a unit that has gone.
    UnitPanels::remove (*this);
    // Cleared by hand since the automator may still exist at this point. With bound still true,
    // the unbind reached through linkToAP then takes the automator for gone and moves the base
    // slider to baseParam; otherwise the slider would keep the dying unit's parameter.
    boundAutomator = nullptr;
    linkToAP (nullptr);
    Screen::closeShownPanel (*this);
}

//==============================================================================
void AutomationControl::refreshUI()
{
    auto* automator = automationList.getSelectedAutomator();
    auto* owner = ownerOf (automator);
    // An automator without an owner counts as no selection, as there would be no parameter for the
    // base slider.
    if (owner == nullptr)
    {
        unbind();
        return;
    }

    boundAutomator = automator;
    bound = true;
    baseSlider.setMidiParam (owner);
    baseSlider.setName (owner->getName (0));
    baseSlider.showLabels();
    rangeParam.setParam (automator->depthValue.get());
    freqParam.setParam (automator->rateValue.get());
    skewParam.setParam (automator->skewValue.get());
    phaseParam.setParam (automator->phaseValue.get());

    juce::WeakReference<ParameterAutomator> weak (automator);
    // The generator is part of the automator, so the graph gets a test that turns false when the
    // automator is deleted.
    waveGraph.setGenerator (&automator->waveGenerator, [weak] { return weak != nullptr; });
    waveGraph.refreshUI();
    waveGraph.setParams (&freqParam, &rangeParam);
    resized();
}

void AutomationControl::unbind()
{
    // The panel's own values, never none: the sliders always have something to show.
    rangeParam.setParam (ownRange.get());
    freqParam.setParam (ownFreq.get());
    skewParam.setParam (ownSkew.get());
    phaseParam.setParam (ownPhase.get());
    waveGraph.setGenerator (nullptr);
    waveGraph.setParams (nullptr, nullptr);

    // The base slider keeps showing the last parameter while it exists; once its automator
    // (and so maybe its unit) has gone it falls back to the panel's own.
    if (bound && boundAutomator == nullptr)
        baseSlider.setMidiParam (&baseParam);
    // Stays true after a mere deselection, while the base slider still shows a living automator's
    // parameter, so that releaseGoneAutomator can notice its end later.
    bound = boundAutomator != nullptr;
}

void AutomationControl::releaseGoneAutomator()
{
    // An empty reference alone could also mean that nothing was ever bound; bound tells the two
    // cases apart.
    if (bound && boundAutomator == nullptr)
        unbind();
}

void AutomationControl::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &waveGraph.shapeSelector)
    {
        releaseGoneAutomator();
        if (auto* automator = automationList.getSelectedAutomator())
            automator->waveGenerator.setWaveType (waveGraph.shapeSelector.selectedIndex);
    }
    else if (source == &automationList)
    {
        refreshUI();
    }
}

//==============================================================================
void AutomationControl::paint (juce::Graphics& g)
{
    // A parent paints before its children, so the graph and sliders have let go of a deleted
    // automator by the time they draw.
    releaseGoneAutomator();
    refreshColors();
    for (auto id : shiftedColourIds())
        if (isColourSpecified (id))
            automationList.setColour (id, findColour (id));

    if (! drawFrame)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto c = findColour (skinColour01);
    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), frameCorner);

    // The gradient is radial. At 620 by 320 it is centred on (124, 64), its rim passes through
    // (558, 288), and the rim's hue is turned by about 0.04 of a circle.
    juce::ColourGradient outline (c.withMultipliedBrightness (litBrightness), 0.2f * w, 0.2f * h,
                                  c.withMultipliedBrightness (shadedBrightness).withRotatedHue (w / 15000.0f), 0.9f * w, 0.9f * h, true);
    g.setGradientFill (outline);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), frameCorner, frameStroke);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), frameCorner, frameStroke);
}

void AutomationControl::resized()
{
    const int w = getWidth(), h = getHeight();
    if ((float) h > maxAspect * (float) w)
    {
        // The cast rounds down, so the nested call finds the height within the limit and the
        // recursion ends: 500 by 400 becomes 500 by 330.
        setSize (w, (int) (maxAspect * (float) w));  // lays out again at the new height
        return;
    }

    const int m = juce::jmin (w - 2 * margin, h - 2 * margin);
    const int half = w / 2 - margin;
    if (m < minPlaceable || half < minPlaceable)
        return;

    // At 620 by 320, half is 306 and m is 312. The graph is 288 by 192 at (17, 4), the rate strip
    // ends at y 209, the base slider covers 213 to 265 and the lower pair ends at 317. The list
    // starts at x 309 and is 303 wide. graphX equals margin plus strip, which leaves exactly the
    // depth slider's width on the left.
    const juce::Rectangle<int> graph (graphX, margin, half - 18, (2 * h) / 3 - 21);
    waveGraph.setBounds (graph);
    freqSlider.setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), strip);
    rangeSlider.setBounds (graph.getX() - strip, graph.getY(), strip, graph.getHeight());
    baseSlider.setBounds (margin, freqSlider.getBottom() + margin, half - margin, m / 6);
    const int sideWidth = (int) ((float) (half - margin) * 0.5f);
    skewSlider.setBounds (margin, baseSlider.getBottom(), sideWidth, m / 6);
    phaseSlider.setBounds (margin + sideWidth, baseSlider.getBottom(), sideWidth, m / 6);

    const int listX = graph.getRight() + margin;
    automationList.setBounds (listX, margin, w - listX - 2 * margin, h - 2 * margin);
}
