/*
 * Runs audio through four filter bands in series and then hands the result to an analyser.
 * Construction has a fixed order: each band is designed and its controls placed first, then the
 * unit adds parameters linked to those controls, and only then are the parameters initialised.
 * Play head and prepare calls are passed on to the bands and the analyser, which are processed as
 * members of this unit.
 */
#include "effects/filters/ParametricEQProcessor.h"

#include "effects/filters/MemberBlocks.h"
#include "effects/filters/ParaEQControls.h"

ParametricEQProcessor::ParametricEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    for (int b = 0; b < numBands; ++b)
        setUpBand (b);

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = getBand (b);
        for (int k = 0; k < paramsPerBand; ++k)
        {
            // The index 3b + k ties a copy to its source: band 2's second control becomes "p7",
            // with a name starting with "3". The panel and the graph find the copies by the same
            // sum, so the order of adding matters.
            auto* source = band.getControlParameter (DynFilterProcessor::freqIndex + k);
            auto* copy = addParam (new MidiParam ("p" + juce::String (paramsPerBand * b + k), *source));
            copy->setName (juce::String (b + 1) + " " + source->getName (100));
        }
    }

    initParams();
}

ParametricEQProcessor::~ParametricEQProcessor()
{
    // Called in the destructor's body, while the bands and the analyser still exist; members are
    // destroyed only after it.
    finishLoadSaveWorker();
}

void ParametricEQProcessor::setUpBand (int index)
{
    auto band = std::make_unique<DynFilterProcessor>();
    // Only the unit's own analyser sees the audio, and a band keeps the settings given here.
    band->runAnalyser = false;
    band->loadDefaultPresetOnStart = false;

    FilterDesign design (*findFilterDesign (FilterFamily::butterworth, bandTypes[(size_t) index]));
    design.setParamOfKind (FilterParamKind::sampleRate, 44100.0);
    design.setParamOfKind (FilterParamKind::gain, startGainDb);
    design.setParamOfKind (FilterParamKind::order, (double) bandOrder);
    band->setFilter (design, bandGlideSamples);
    band->refreshParameters();

    // The controls start where the design is: at the band's frequency, its bandwidth (band
    // shelves) kept; the gain control reaches the shelf only once it moves.
    auto place = [&band] (int control, double native, FilterParamKind kind) {
        // Goes from native units to a 0..1 position on the kind's scale, then into the control's
        // own range, which is what setParamValue takes.
        auto* p = band->getControlParameter (control);
        const auto& range = p->getSharedValue()->getCurrentRange();
        p->setParamValue (range.convertFrom0to1 ((float) filterParamInfo (kind).toControlValue (native)));
    };
    place (DynFilterProcessor::freqIndex, startFrequencies[(size_t) index], FilterParamKind::frequency);
    // Negative when the design has no bandwidth parameter; Res then stays where it was.
    const int bw = design.findParamId (FilterParamKind::bandwidthHz);
    if (bw >= 0)
        place (DynFilterProcessor::resIndex, design.getParam (bw), FilterParamKind::bandwidthHz);
    // Must follow the placing above, since applyControl is given only an index and no value. Gain
    // is left out on purpose, so the design keeps its 0.01 dB.
    band->applyControl (DynFilterProcessor::freqIndex);
    band->applyControl (DynFilterProcessor::resIndex);
    // A reset goes back to where the band starts.
    for (int i = DynFilterProcessor::freqIndex; i <= DynFilterProcessor::resIndex; ++i)
        band->getControlParameter (i)->pvo->getActiveProps().defaultValue = band->getControlParameter (i)->getValue();

    // getBand dereferences this slot unchecked, so it may be called for a band only from here on.
    bands[(size_t) index] = std::move (band);
}

juce::Component* ParametricEQProcessor::createNativeUI()
{
    return new ParaEQControls (this);
}

void ParametricEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the unit, its bands and the analyser keep the one they had.
    if (newPlayHead == nullptr)
        return;
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
    for (auto& band : bands)
        band->setPlayHead (newPlayHead);
}

void ParametricEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    analyser.prepareToPlay (sampleRate, blockSize);
    for (auto& band : bands)
        band->prepareToPlay (sampleRate, blockSize);
}

void ParametricEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The bands share one buffer, each taking the previous band's output. The piece size is kept
    // at 1 or more even if a band reports a block size of 0.
    for (auto& band : bands)
        processMemberInPieces (*band, buffer, midi, juce::jmax (1, band->getBlockSize()));

    // The analyser's frame clears what it runs on when it has no play head.
    if (analyser.getPlayHead() != nullptr)
        processMemberInPieces (analyser, buffer, midi, juce::jmax (1, analyser.getBlockSize()));
}
