#include "ui/deck/VinylSetupLayout.h"

#include "processor/VinylAdaptor.h"
#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Room kept below the meter for the filter row. */
constexpr int meterBottomRoom = 70;
constexpr int meterTop = 10, meterWidth = 30, meterGap = 4;
constexpr int knobWidth = 50, knobGap = 2;
/** Room between the gain knobs and the platter, and below the graph for the filter row. */
constexpr int platterGap = 12, graphBottomRoom = 30;
constexpr int buttonHeight = 20, buttonBottom = 30;
constexpr int smallKnobHeight = 50;
/** The sharpness knob sits right of the noise filter button. */
constexpr int sharpnessX = 91, noiseFilterX = 16;
/** The caption is centred over the meter, this much wider on each side, in the strip above it. */
constexpr int captionOverhang = 15;

void makeKnob (QV_Slider& s)
{
    s.alwaysKnob = true;
}
} // namespace

VinylSetupLayout::VinylSetupLayout (VinylAdaptor& a)
    : adaptor (a),
      cutoffKnob (a.cutoff.get()), rmsSizeKnob (a.rmsSize.get()), avgSizeKnob (a.avgSize.get()),
      thresholdKnob (a.threshold.get()), bendKnob (a.bend.get()),
      inputMeter (a),
      gainKnob (a.inputNode.volumeParam.get()),
      disc (a.deck), freqGraph (a.deck),
      freqKnob (a.freq.get()), bwKnob (a.bw.get()),
      sharpnessKnob (a.sharpness.get())
{
    addAndMakeVisible (freqGraph);

    inputMeter.setName ("In");
    inputMeter.addSliderParam (a.inputNode.volumeParam.get(), true);
    inputMeter.showFader = false; // the gain has its own knob beside the meter
    inputMeter.floorDb = VinylInAudioLevel::scaleFloorDb;
    inputMeter.ceilingDb = VinylInAudioLevel::scaleCeilingDb;
    inputMeter.resized();
    addAndMakeVisible (inputMeter);

    gainKnob.setName ("Gain");
    addAndMakeVisible (gainKnob);
    gainKnob.showLabels();
    makeKnob (gainKnob);
    addAndMakeVisible (cutoffKnob);
    makeKnob (cutoffKnob);

    noiseFilterButton.setClickingTogglesState (true);
    noiseFilterButton.setToggleState (a.useNoiseF.load(), juce::dontSendNotification);
    noiseFilterButton.setColour (skinColour20, juce::Colours::lightblue);
    noiseFilterButton.onClick = [this] { noiseFilterClicked(); };
    addAndMakeVisible (noiseFilterButton);

    addAndMakeVisible (sharpnessKnob);
    makeKnob (sharpnessKnob);
    // Built and added but given no place: the decoder's set-up for experts lives in the settings.
    for (auto* k : { &rmsSizeKnob, &avgSizeKnob, &thresholdKnob, &bendKnob })
        addAndMakeVisible (*k);
    for (auto* k : { &freqKnob, &bwKnob })
    {
        addAndMakeVisible (*k);
        makeKnob (*k);
    }
    addAndMakeVisible (disc);

    controlFilterButton.setClickingTogglesState (true);
    controlFilterButton.setToggleState (a.useControlFilter.load(), juce::dontSendNotification);
    controlFilterButton.setColour (skinColour20, juce::Colours::lightblue);
    controlFilterButton.onClick = [this] { adaptor.useControlFilter = controlFilterButton.getToggleState(); };
    addAndMakeVisible (controlFilterButton);
}

VinylSetupLayout::~VinylSetupLayout() = default;

void VinylSetupLayout::noiseFilterClicked()
{
    adaptor.useNoiseF = noiseFilterButton.getToggleState();
    // The reader redesigns its noise band at its next block; before preparation there is no rate to design for.
    if (adaptor.preparedRate.load() != 0 && adaptor.timecodeReader != nullptr)
        adaptor.timecodeReader->setUseNoiseFilter (adaptor.useNoiseF.load());
}

void VinylSetupLayout::resized()
{
    const int W = getWidth(), H = getHeight();
    inputMeter.setBounds (W / 2, meterTop, meterWidth, H - meterBottomRoom);

    const int a = inputMeter.getRight() + meterGap;
    const int b = inputMeter.getHeight() / 3;
    gainKnob.setBounds (a, 0, knobWidth, b);
    cutoffKnob.setBounds (a, gainKnob.getBottom() + knobGap, knobWidth, b);

    const int d = W - gainKnob.getRight() - platterGap;
    disc.setBounds (W - d, 0, d, d);
    freqGraph.setBounds (disc.getX(), disc.getBottom(), d, H - disc.getBottom() - graphBottomRoom);

    const float q = (float) (disc.getWidth() / 4);
    noiseFilterButton.setBounds (noiseFilterX, H - buttonBottom, (int) (2.0f * q), buttonHeight);
    sharpnessKnob.setBounds (sharpnessX, H - smallKnobHeight, (int) (1.5f * q), smallKnobHeight);
    controlFilterButton.setBounds (disc.getX(), H - buttonBottom, (int) (2.0f * q), buttonHeight);
    freqKnob.setBounds ((int) (2.0f * q + (float) disc.getX()), H - smallKnobHeight, (int) q, smallKnobHeight);
    bwKnob.setBounds ((int) (3.0f * q + (float) disc.getX()), H - smallKnobHeight, (int) q, smallKnobHeight);
}

void VinylSetupLayout::setFilterRowShown (bool shown)
{
    for (auto* c : std::initializer_list<juce::Component*> { &noiseFilterButton, &sharpnessKnob, &controlFilterButton, &freqKnob, &bwKnob })
        c->setVisible (shown);
}

void VinylSetupLayout::paintOverChildren (juce::Graphics& g)
{
    g.setColour (captionColour (*this));
    // The strip between the layout's top and the meter: a caption reaching above the layout
    // would lose the tops of its letters.
    const auto m = inputMeter.getBounds();
    g.drawText ("IN", juce::Rectangle<int> (m.getX() - captionOverhang, 0, m.getWidth() + 2 * captionOverhang, m.getY()),
                juce::Justification::centred, false);
}
