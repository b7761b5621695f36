/*
 * Sets up a stereo unit and registers its six parameters with their ranges and starting values.
 */
#include "effects/dynamics/DetectorFilter.h"

DetectorFilter::DetectorFilter()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = 2;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    // The order of the addParam() calls has to match ParamIndex, because owners address parameters
    // by those numbers: Enabled and Mix come first as 0 and 1, Freq is 2 and Res is 3.
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));

    auto* freq = addParam (new MidiParam ("Freq", { 20.0f, 20000.0f }));
    freq->setUnits ("Hz");
    freq->setParamValue (8000.1f);
    freq->pvo->getActiveProps().defaultValue = 0.5f;

    auto* res = addParam (new MidiParam ("Res", { 0.1f, 2.0f }));
    res->setParamValue (1.0f);
    res->pvo->getActiveProps().defaultValue = 0.5f;

    addParam (new MidiParam ("LFO Freq", { 0.0f, 1.0f }));
    auto* amp = addParam (new MidiParam ("LFO Amp", { 0.0f, 100.0f }));
    amp->setName ("LFO %");

    initParams();
}

DetectorFilter::~DetectorFilter() = default;
