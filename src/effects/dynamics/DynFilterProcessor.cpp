#include "effects/dynamics/DynFilterProcessor.h"

#include "effects/dynamics/DynAutoFilterUI.h"
#include "effects/filters/MemberBlocks.h"
#include "params/RangeView.h"

#include <array>
#include <cmath>

namespace
{
/** What a control shows for the design parameter it reaches. */
struct Relabel
{
    FilterParamKind kind;
    const char* name;
    float minimum, maximum;
    const char* units;
};

// Gain and Res reach the first of these kinds the design has, in this order.
const Relabel gainRows[] {
    { FilterParamKind::gain, "Gain", -24.0f, 24.0f, "dB" },
    { FilterParamKind::stopBand, "Stop", 3.0f, 60.0f, "dB" },
    { FilterParamKind::ripple, "Ripple", 0.001f, 12.0f, "dB" },
};
const Relabel resRows[] {
    { FilterParamKind::bandwidthOctaves, "BW", -4.0f, 4.0f, "" },
    { FilterParamKind::bandwidthHz, "BW", 10.0f, 22040.0f, "Hz" },
    { FilterParamKind::q, "Q", -4.0f, 4.0f, "" },
    { FilterParamKind::slope, "Slope", -2.0f, 2.0f, "" },
};

constexpr float freqMin = 10.0f, freqMax = 22000.0f, initialFreq = 200.0f;
/** Spreads Freq's travel towards the low end, where the ear resolves most. */
constexpr float freqSkew = 0.2f;
constexpr float gainMin = -24.0f, gainMax = 24.0f, resMin = -4.0f, resMax = 4.0f;
/** The sample rate a design carries until the unit is prepared. */
constexpr double unpreparedRate = 44100.0;

const juce::Identifier familyKey { "filterFamily" }, typeKey { "filterType" };

/** The last position of a kind in a design (how designs take a value of a kind), or -1. */
int positionOf (const FilterDesignSpec& spec, FilterParamKind kind) noexcept
{
    for (int i = spec.numParams - 1; i >= 0; --i)
        if (spec.kinds[(size_t) i] == kind)
            return i;
    return -1;
}

template <size_t N>
const Relabel* firstRowIn (const FilterDesignSpec& spec, const Relabel (&rows)[N]) noexcept
{
    for (const auto& row : rows)
        if (positionOf (spec, row.kind) >= 0)
            return &row;
    return nullptr;
}

void setSkew (MidiParam& p, float skew)
{
    auto& value = *p.getSharedValue();
    auto& props = value.getActiveProps();
    if (props.fullRange.skew == skew && props.currentRange.skew == skew && ! props.fullRange.symmetricSkew
        && ! props.currentRange.symmetricSkew)
        return;
    RangeView::rerange (value, [&] {
        props.fullRange.skew = props.currentRange.skew = skew;
        props.fullRange.symmetricSkew = props.currentRange.symmetricSkew = false;
    });
}

void applyRow (MidiParam& p, const Relabel* row)
{
    if (row == nullptr)
    {
        p.setName ("none");
        return;
    }
    p.setName (row->name);
    p.setRange (row->minimum, row->maximum);
    setSkew (p, 1.0f);
    p.setUnits (row->units);
}

const FilterDesignSpec& startSpec() noexcept
{
    return *findFilterDesign (DynFilterProcessor::startFamily, DynFilterProcessor::startType);
}
} // namespace

/** Holds filterLock; letting go, it sends the control moves that found the lock taken. */
struct DynFilterProcessor::InstallerLock
{
    explicit InstallerLock (DynFilterProcessor& u) : unit (u) { unit.filterLock.enter(); }
    ~InstallerLock()
    {
        unit.filterLock.exit();
        unit.applyPendingControls();
    }

    DynFilterProcessor& unit;
};

DynFilterProcessor::DynFilterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    FilterDesign start (startSpec());
    start.setParam (0, unpreparedRate);
    setFilter (start);

    addParam (new MidiParam (mixParam));
    mixParam.getSharedValue()->getActiveProps().defaultValue = 1.0f;

    auto* freq = addParam (new MidiParam ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f)));
    freq->setName (start.getParamInfo (1).label);
    freq->setRange (freqMin, freqMax);
    setSkew (*freq, freqSkew);
    freq->setUnits ("Hz");

    addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)))->setRange (gainMin, gainMax);

    auto* res = addParam (new MidiParam ("Res", juce::NormalisableRange<float> (0.0f, 1.0f)));
    res->setRange (resMin, resMax);
    res->setName (start.getParamInfo (2).label);

    initParams();
    refreshParameters();

    if (freq->getPlainValue() != initialFreq)
        freq->setParamValue (initialFreq);
    // Set before the parameters were registered, the start frequency reached no reaction.
    applyControl (freqIndex);

    // A reset goes back to where a fresh unit starts (a new design keeps the positions).
    for (int i = freqIndex; i <= resIndex; ++i)
        getControlParameter (i)->pvo->getActiveProps().defaultValue = getControlParameter (i)->getValue();
}

DynFilterProcessor::~DynFilterProcessor()
{
    finishLoadSaveWorker();
}

//==============================================================================
void DynFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void DynFilterProcessor::reset()
{
    // The audio thread owns the filter's state: it clears it at its next block.
    resetRequested = true;
}

void DynFilterProcessor::prepareToPlay_internal (double rate, int blockSize)
{
    {
        const InstallerLock sl (*this);
        sampleRate = rate;
        // Rate changes never glide: the running filter jumps to it at its next block.
        if (rate > 0.0)
            mailbox.postParam (0, rate);
    }
    analyser.prepareToPlay (rate, blockSize);
}

void DynFilterProcessor::pickUpFilter() noexcept
{
    auto* current = filter.acquire();
    if (current != running)
    {
        running = current;
        seenVersion = ~0u; // take every value posted for the new filter
    }
    if (running == nullptr)
        return;

    FilterParamValues values {};
    if (mailbox.collect (running->getSpec(), seenVersion, values))
        running->setParams (values);
}

void DynFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    pickUpFilter();
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (running == nullptr || n <= 0 || channels <= 0)
        return;
    if (resetRequested.exchange (false))
        running->reset();

    // A mono block runs the left channel only; channels beyond the second are left alone.
    float* pointers[] { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    running->process (n, pointers);

    // x * 0 is 0 for every finite sample and NaN otherwise. Eight sums apart, so the adds need
    // not wait for one another.
    std::array<float, 8> probes {};
    for (int c = 0; c < std::min (2, channels); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int k = 0; k < 8; ++k)
                probes[(size_t) k] += x[i + k] * 0.0f;
        for (; i < n; ++i)
            probes[0] += x[i] * 0.0f;
    }
    float probe = 0.0f;
    for (float p : probes)
        probe += p;
    if (probe != 0.0f)
    {
        for (int c = 0; c < std::min (2, channels); ++c)
            buffer.clear (c, 0, n);
        running->reset();
    }

    // The analyser's frame clears what it runs on when it has no play head.
    if (runAnalyser.load() && analyser.getPlayHead() != nullptr)
        processMemberInPieces (analyser, buffer, midi, juce::jmax (1, analyser.getBlockSize()));
}

//==============================================================================
void DynFilterProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);
    if (index >= freqIndex && index <= resIndex)
    {
        // A control the design has no place for changes nothing and tells nobody.
        if (routedPosition (index) < 0)
            return;
        pendingControls.fetch_or (1 << index);
        applyPendingControls();
    }
    sendChangeMessage();
}

void DynFilterProcessor::applyPendingControls() noexcept
{
    while (pendingControls.load() != 0)
    {
        const juce::ScopedTryLock sl (filterLock);
        if (! sl.isLocked())
            return;
        const int moved = pendingControls.exchange (0);
        for (int control = freqIndex; control <= resIndex; ++control)
            if ((moved & (1 << control)) != 0)
                postControl (control);
    }
}

int DynFilterProcessor::routedPosition (int control) const noexcept
{
    const auto* spec = mailbox.getSpec();
    if (spec == nullptr)
        return -1;

    switch (control)
    {
        case freqIndex: return positionOf (*spec, FilterParamKind::frequency);
        case gainIndex: if (const auto* row = firstRowIn (*spec, gainRows)) return positionOf (*spec, row->kind); break;
        case resIndex: if (const auto* row = firstRowIn (*spec, resRows)) return positionOf (*spec, row->kind); break;
        default: break;
    }
    return -1;
}

bool DynFilterProcessor::applyControl (int control)
{
    const InstallerLock sl (*this);
    return postControl (control);
}

bool DynFilterProcessor::postControl (int control) noexcept
{
    const int position = routedPosition (control);
    auto* p = getControlParameter (control);
    if (position < 0 || p == nullptr)
        return false;

    // The design takes the control's position on its travel (skew included) through the
    // spread of the kind it reaches, not the control's shown value.
    double travel = 0.0;
    {
        const RangeView ranges (*p->getSharedValue());
        const auto& range = ranges.current();
        travel = (double) range.convertTo0to1 (juce::jlimit (range.start, range.end, p->getPlainValue()));
    }
    const auto& info = filterParamInfo (mailbox.getSpec()->kinds[(size_t) position]);
    mailbox.postParam (position, info.toNativeValue (travel));
    return true;
}

void DynFilterProcessor::refreshParameters()
{
    const InstallerLock sl (*this);
    const auto* spec = mailbox.getSpec();
    if (spec == nullptr)
        return;
    if (auto* gain = getControlParameter (gainIndex))
        applyRow (*gain, firstRowIn (*spec, gainRows));
    if (auto* res = getControlParameter (resIndex))
        applyRow (*res, firstRowIn (*spec, resRows));
}

//==============================================================================
void DynFilterProcessor::setFilter (const FilterDesign& design, int glideSamples)
{
    const InstallerLock sl (*this);
    glide = std::max (0, glideSamples);

    FilterDesign installed = design;
    const double rate = sampleRate.load();
    if (rate > 0.0)
        installed.setParam (0, rate);

    // Built whole here, then handed over in one swap: the audio thread never sees a filter
    // being built, nor one with fewer channels than the block.
    auto next = std::make_unique<SmoothedFilter> (installed.getSpec(), 2, glide);
    next->setParams (installed.getParams());
    mailbox.post (installed);
    filter.publish (std::move (next));
    family = (int) installed.getSpec().family;
    type = installed.getSpec().type;

    if (rate <= 0.0)
        return;
    refreshParameters();
    sendChangeMessage();
}

bool DynFilterProcessor::selectDesign (int newFamily, int newType)
{
    const auto* spec = findFilterDesign (newFamily, newType);
    if (spec == nullptr)
        return false;

    const InstallerLock sl (*this);
    FilterDesign next (*spec);
    next.copyParamsFrom (getDesign());
    setFilter (next, glide);
    return true;
}

bool DynFilterProcessor::setDesignParam (FilterParamKind kind, double value)
{
    const InstallerLock sl (*this);
    const auto* spec = mailbox.getSpec();
    const int position = spec != nullptr ? positionOf (*spec, kind) : -1;
    if (position < 0)
        return false;
    mailbox.postParam (position, filterParamInfo (kind).clamp (value));
    return true;
}

FilterDesign DynFilterProcessor::getDesign() const
{
    return mailbox.snapshot (startSpec());
}

juce::Component* DynFilterProcessor::createNativeUI()
{
    return new DynAutoFilterUI (this);
}

//==============================================================================
void DynFilterProcessor::saveScene (juce::ValueTree tree)
{
    tree.setProperty (familyKey, family.load(), nullptr);
    tree.setProperty (typeKey, type.load(), nullptr);
}

void DynFilterProcessor::loadScene (juce::ValueTree tree)
{
    const int f = tree.getProperty (familyKey, startFamily);
    const int t = tree.getProperty (typeKey, startType);
    // A pair without a design (a damaged or foreign scene) gives the start design.
    if (! selectDesign (f, t))
        selectDesign (startFamily, startType);

    // The controls' loaded values reach the design they were saved with.
    for (int control : { (int) freqIndex, (int) gainIndex, (int) resIndex })
        applyControl (control);
}
