/*
 * Builds the compressor's parameter set, responds to changes in it, and derives the latency,
 * millisecond times and transfer curve from it. The constructor adds the parameters in ParamIndex
 * order, and later code reaches them by index. A changed Threshold, Ratio or Knee just raises an
 * atomic flag; rebuildGainCurve clears it and draws from a fresh currentGainComputer, which
 * getGainTargetFor uses as well. A changed Lookahead asks for a message-thread refresh, which
 * reports the new latency. Modes and routing are atomics outside the parameter list, so loadScene
 * and saveScene carry them separately.
 */
#include "effects/dynamics/CompressorProcessor.h"

#include "effects/dynamics/CompressorUI.h"
#include "params/ParamShaping.h"

#include <cmath>

namespace
{
/** Before the first prepare the lookahead ring is this long (10 ms at 44.1 kHz). */
constexpr int ringLengthBeforePrepare = 441;

/** One toggle, range or selector of the compressor's table. */
struct ParamSpec
{
    const char* id;
    const char* displayName;  // empty: the identifier
    // In the parameter's own units, as is `initial`; the constructor passes both to setRange.
    float min, max;
    const char* units;
    float initial;
    bool toggle;
};

// Row order must match ParamIndex, from preGainIndex (0) to tanhIndex (18): the rows carry no
// index, so a row inserted or moved here without the same change in the enum makes index lookups
// hit the wrong parameter.
const ParamSpec paramSpecs[] {
    { "PreGain", "Pre", 0.0f, 20.0f, "dB", 0.0f, false },
    { "Threshold", "", -48.0f, 0.0f, "dB", -15.0f, false },
    { "Ratio", "", 0.0f, 1.0f, "", 0.5f, false },
    { "Attack", "", 0.01f, 400.0f, "ms", 1.0f, false },
    { "Release", "", 0.1f, 5000.0f, "ms", 10.0f, false },
    { "Knee", "", 0.0f, 1.0f, "", 0.5f, false },
    { "Lookahead", "", 0.0f, 10.0f, "ms", 0.0f, false },
    { "Window", "", 1.0f, 1000.0f, "Samp", 256.0f, false },
    { "PostGain", "Post", 0.0f, 24.0f, "dB", 0.0f, false },
    { "AutoMakeup", "Auto", 0.0f, 1.0f, "", 0.0f, true },
    { "Sidechain", "", 0.0f, 1.0f, "", 0.0f, true },
    { "Mid Side Mode", "", 0.0f, 4.0f, "", 0.0f, false },
    { "Stereo Link", "", 0.0f, 100.0f, "%", 0.0f, false },
    { "AutoRelease", "Auto", 0.0f, 1.0f, "", 0.0f, true },
    { "Feedback Mode", "Feedback", 0.0f, 1.0f, "", 0.0f, true },
    { "Use Peak", "Peak", 0.0f, 1.0f, "", 0.0f, true },
    { "Soft Clip", "", 0.0f, 100.0f, "%", 0.0f, false },
    { "Saturation", "", 0.0f, 100.0f, "%", 0.0f, false },
    { "TanH Saturation", "", 0.0f, 100.0f, "%", 0.0f, false },
};

/** The sidechain button's icons: a downward arrow, and for "on" a feed joining it from the side. */
void setSidechainIcons (ParameterValueObject& value)
{
    constexpr float thickness = 1.0f, headWidth = 5.0f, headLength = 4.0f;

    juce::Path off;
    // The two empty sub-paths draw nothing but stretch the path's bounds to 20 x 20; the arrow by
    // itself would be just 5 wide.
    off.startNewSubPath (0.0f, 0.0f);
    off.startNewSubPath (20.0f, 20.0f);
    off.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, thickness, headWidth, headLength);

    // Copied once the arrow is finished, so both icons share it. The side feed reaches x = 22.5,
    // which makes this icon's bounds wider than the other's.
    juce::Path on (off);
    on.addLineSegment ({ 22.0f, 0.0f, 22.0f, 6.0f }, thickness);
    on.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, thickness, headWidth, headLength);

    value.setIconPath (off);
    value.onIconPath = on;
}
} // namespace

CompressorProcessor::CompressorProcessor()
    : InternalPlugin (stereoEffectBuses().withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    lookaheadBuffer.setLength (ringLengthBeforePrepare);

    for (const auto& spec : paramSpecs)
    {
        auto* p = addParam (new MidiParam (spec.id, { 0.0f, 1.0f }));
        // The range has to be in place before the value: Threshold's -15 lies outside the 0 to 1
        // the parameter is created with.
        p->setRange (spec.min, spec.max);
        p->setUnits (spec.units);
        if (*spec.displayName != 0)
            p->setName (spec.displayName);
        p->setParamValue (spec.initial);
        setDefaultPlain (p->pvo->getActiveProps(), spec.initial);
        if (spec.toggle)
            p->buttonMode = 1;
    }

    setSidechainIcons (*getControlParameter (sidechainIndex)->pvo);
    getControlParameter (midSideModeIndex)->pvo->integersOnly = true;
    getControlParameter (autoReleaseIndex)->pvo->accentColour = juce::Colours::purple;
    getControlParameter (feedbackIndex)->pvo->accentColour = juce::Colours::green;
    getControlParameter (usePeakIndex)->pvo->accentColour = juce::Colours::whitesmoke;
    getControlParameter (softClipIndex)->pvo->accentColour = juce::Colours::yellow;
    // The three shapers start disabled. No listener is attached yet, so the cached flags are
    // brought up to date by the explicit refresh further down.
    for (int i = softClipIndex; i <= tanhIndex; ++i)
        getControlParameter (i)->setEnabled (false);

    // List order matters here too: the copies land at 19, 20 and 21, which are filterEnabledIndex,
    // filterFreqIndex and filterResIndex.
    for (int i : { (int) AutoFilterProcessor::enabledIndex, (int) AutoFilterProcessor::freqIndex, (int) AutoFilterProcessor::resIndex })
    {
        auto* copy = addParam (new MidiParam (*detectorFilter.getControlParameter (i)));
        // The equaliser's switch is stored apart from anything named for the unit's own switch
        // (its id, or "Enabled", the name linked copies of it were once stored under), or a
        // reload with the equaliser off could switch the unit off. Older files kept it under
        // "Enabled", where it is still read (its former id).
        if (copy->learnerId == enabledParam.learnerId || copy->learnerId == juce::Identifier ("Enabled"))
            copy->setId ("DetectorEnabled");
    }

    // The detector keeps the settings given here; its equaliser never sweeps.
    detectorFilter.loadDefaultPresetOnStart = false;
    detectorFilter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->updateValue (0.0f, true, 0.0);

    for (auto* queue : { &inputHistory[0], &inputHistory[1], &outputHistory[0], &outputHistory[1], &gainHistory[0], &gainHistory[1] })
    {
        queue->setTotalSize (historySlots);
        // At the default rate of 200 points per second, the 500 floor points stand for 2.5 seconds
        // of history.
        for (int i = 0; i < historyPrefill; ++i)
            queue->push (historyFloorDb);
    }

    // Added last: 19 table rows and three filter copies come before it, so it takes index 22,
    // mixIndex.
    addParam (new MidiParam (mixParam));
    mixParam.setParamValue (100.0f);

    for (int i = softClipIndex; i <= tanhIndex; ++i)
        getControlParameter (i)->addChangeListener (this);
    refreshShaperFlags();

    gainCurveDirty = true;
    initParams();
}

CompressorProcessor::~CompressorProcessor()
{
    // Done in this destructor because the members and the loadScene and saveScene overrides still
    // exist here; when the base destructor runs they are gone.
    finishLoadSaveWorker();
    for (int i = softClipIndex; i <= tanhIndex; ++i)
        getControlParameter (i)->removeChangeListener (this);
}

//==============================================================================
bool CompressorProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    // Just the main buses are judged, and their counts need not match: 2 in and 4 out passes, mono
    // on either side fails. The sidechain's layout plays no part.
    const int in = layout.getMainInputChannels(), out = layout.getMainOutputChannels();
    return in >= 2 && in <= 4 && out >= 2 && out <= 4;
}

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return;

    InternalPlugin::setPlayHead (playHead);
    detectorFilter.setPlayHead (playHead);
}

juce::Component* CompressorProcessor::createNativeUI()
{
    return new CompressorUI (this);
}

void CompressorProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The source is matched by address; a change in one shaper re-reads all three flags, and any
    // other source goes to the base class.
    for (int i = softClipIndex; i <= tanhIndex; ++i)
        if (source == getControlParameter (i))
        {
            refreshShaperFlags();
            return;
        }

    InternalPlugin::changeListenerCallback (source);
}

void CompressorProcessor::refreshShaperFlags()
{
    // Relies on Soft Clip, Saturation and TanH Saturation having consecutive indices, so flag 2
    // belongs to tanhIndex.
    for (int i = 0; i < 3; ++i)
        shaperEnabled[(size_t) i] = getControlParameter (softClipIndex + i)->isEnabled();
}

//==============================================================================
void CompressorProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);

    if (sharedData->getSampleRate() == 0.0)
        return;

    // These are the parameters currentGainComputer reads. Its fourth input, compressorMode, is not
    // a parameter, so code that changes the mode must raise the flag itself, as loadScene does.
    if (index == thresholdIndex || index == ratioIndex || index == kneeIndex)
        gainCurveDirty = true;

    // The delay itself follows at the next block; the host hears of the latency on the
    // message thread, since telling it takes the host's listener lock.
    if (index == lookaheadIndex)
        requestMessageThreadRefresh();
    sendChangeMessage();
}

void CompressorProcessor::refreshOnMessageThread()
{
    updateLatency();
}

void CompressorProcessor::updateLatency()
{
    const double rate = getSampleRate();
    // The cast drops the fraction: 5 ms at 44.1 kHz is 220.5 samples and is reported as 220.
    // Without a sample rate nothing is reported.
    if (rate > 0.0)
        setLatencySamples ((int) (getControlParameter (lookaheadIndex)->getPlainValue() * rate / 1000.0));
}

float CompressorProcessor::timeParamMs (int index) const
{
    // The cast is there because this method is const and the lookup is not; the parameter is only
    // read.
    auto* param = const_cast<CompressorProcessor*> (this)->getControlParameter (index);
    const float value = param->getPlainValue();
    if (param->pvo->activeType != QuantizeType::beat)
        return value;

    const auto position = sharedData->playHead.getStoredPosition();
    double bpm = position.getBpm().orFallback (0.0);
    // Written as a negated comparison so that a NaN tempo falls back to 120 as well as zero or a
    // negative one.
    if (! (bpm > 0.0))
        bpm = 120.0;
    int beatsPerBar = 4;
    if (auto sig = position.getTimeSignature(); sig.hasValue() && sig->numerator != 0)
        beatsPerBar = sig->numerator;

    // One measure lasts 60 * beatsPerBar / bpm seconds: at 120 bpm in 4/4 that is 2 s, so a value
    // of 0.5 gives 1000 ms.
    return (float) (value * (60.0 * beatsPerBar / bpm) * 1000.0);
}

//==============================================================================
DynamicsGainComputer CompressorProcessor::currentGainComputer() const
{
    auto* self = const_cast<CompressorProcessor*> (this);
    DynamicsGainComputer computer;
    computer.thresholdDb = self->getControlParameter (thresholdIndex)->getPlainValue();
    computer.slope = self->getControlParameter (ratioIndex)->getPlainValue();
    // Knee is taken as getValue() and clamped to 0 to 1, whereas threshold and slope are plain
    // values.
    computer.knee = juce::jlimit (0.0f, 1.0f, self->getControlParameter (kneeIndex)->getValue());
    computer.mode = compressorMode.load();
    return computer;
}

float CompressorProcessor::getGainTargetFor (float level) const
{
    // Computed from the parameters on each call, so the answer does not wait for gainCurve to be
    // rebuilt.
    return currentGainComputer().gainChangeFor (level);
}

void CompressorProcessor::rebuildGainCurve()
{
    // The flag is cleared before the parameters are read. A change arriving during the rebuild
    // raises it again and the next call redraws; clearing it afterwards would lose that change.
    if (! gainCurveDirty.exchange (false))
        return;

    const auto computer = currentGainComputer();
    // Knee and curve come from the same snapshot, so currentKnee matches the curve drawn.
    currentKnee = computer.knee;
    gainCurve = computer.buildTransferCurve();
}

//==============================================================================
void CompressorProcessor::loadScene (juce::ValueTree tree)
{
    // A property absent from the tree loads as 0 or false and does not keep the member's current
    // value.
    compressorMode = (int) tree.getProperty ("compressorMode", 0);
    midCompBy = (int) tree.getProperty ("midCompBy", 0);
    sideCompBy = (int) tree.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode", false);
    // Raised after the mode is stored; raised earlier, a rebuild in between could clear it while
    // still reading the old mode.
    gainCurveDirty = true;
}

void CompressorProcessor::saveScene (juce::ValueTree tree)
{
    // The names must stay the same as those loadScene reads. The null argument means no undo
    // manager records the writes. auditionDetector and historyRate are not written, so a scene
    // does not carry them.
    tree.setProperty ("compressorMode", compressorMode.load(), nullptr);
    tree.setProperty ("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
}
