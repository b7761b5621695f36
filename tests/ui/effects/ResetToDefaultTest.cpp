// Every way back to a control's default lands on the same value, the unit's stated default: the
// host's reset, the knob's double-click and a scene that holds no record of the control; and the
// default the host is told is that value. Run over
// every parameter of every unit the factory makes, and the deck's, the players' and the master
// processor's own.

#include "framework/InternalPlugin.h"
#include "processor/ProcessorFixture.h"
#include "support/WidgetEvents.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace rondivo::test;

namespace
{
/** A stated default: the plain value, or where the unit's table gives only a normalised one, that
    position on the control's travel. `id` is the host id; one ending in '*' matches the ids it
    begins. */
struct StatedDefault
{
    int typeCode;
    const char* id;
    float value;
    bool normalised;
};

constexpr bool plain = false, position = true;

// clang-format off
const StatedDefault statedDefaults[] {
    // Overdrive: "Pre Gain" resets to 0 dB by ruling; the rest as its table gives them.
    { 18, "Mix", 1.0f, position }, { 18, "Pre Gain", 0.0f, plain }, { 18, "Fatten", 0.0f, plain },
    { 18, "Dist B", 0.0f, plain }, { 18, "Dist C", 0.0f, plain }, { 18, "Dist D", 0.0f, plain },
    { 18, "Dist E", 0.0f, plain }, { 18, "Gain", 0.0f, plain },
    // Bit crusher: the table's values in brackets.
    { 17, "Mix", 0.5f, position }, { 17, "Noise", -30.0f, plain }, { 17, "Bits", 8.0f, plain },
    { 17, "Rate Reduction", 1.0f, plain }, { 17, "Noise Mode", 1.0f, plain }, { 17, "Spread", 0.0f, plain },
    // Glitch machine.
    { 11, "Dry", 1.0f, position }, { 11, "Wet", 1.0f, position }, { 11, "Length", 0.5f, position },
    { 11, "Repeats", 0.5f, position }, { 11, "Decay", 0.5f, position }, { 11, "Pan", 0.5f, position },
    { 11, "Reverse Chance", 0.5f, position }, { 11, "Pitch Chance", 0.5f, position },
    { 11, "Pitch Shift", 0.0f, plain }, { 11, "Pitch Ramp", 0.0f, position },
    // Vovozad and the graphic equaliser whose bands it shows.
    { 38, "Mix", 1.0f, position }, { 38, "Q", 0.70710677f, plain }, { 38, "Filter Mix", 1.0f, position },
    { 38, "test*", 0.0f, plain },
    { 39, "Mix", 1.0f, position }, { 39, "Q", 0.70710677f, plain },
    { 39, "0Band*", 0.0f, plain }, { 39, "1Band*", 0.0f, plain }, { 39, "2Band*", 0.0f, plain },
    { 39, "3Band*", 0.0f, plain }, { 39, "4Band*", 0.0f, plain }, { 39, "5Band*", 0.0f, plain },
    { 39, "6Band*", 0.0f, plain }, { 39, "7Band*", 0.0f, plain }, { 39, "8Band*", 0.0f, plain },
    { 39, "9Band*", 0.0f, plain },
    // Delay: a line's "Gain" is -6 dB.
    { 4, "Wet", 0.7f, position }, { 4, "Dry", 1.0f, position },
    { 4, "Gain 1", -6.0f, plain }, { 4, "Feedback 1", 0.0f, position }, { 4, "Time 1", 0.25f, position },
    { 4, "Offset 1", 0.0f, position }, { 4, "Pan 1", 0.5f, position },
    { 4, "Gain 2", -6.0f, plain }, { 4, "Feedback 2", 0.0f, position }, { 4, "Time 2", 0.25f, position },
    { 4, "Offset 2", 0.0f, position }, { 4, "Pan 2", 0.5f, position },
    // Reverb.
    { 10, "PreDelay", 0.2f, position }, { 10, "Size", 0.5f, position }, { 10, "Damping", 0.5f, position },
    { 10, "Width", 0.5f, position }, { 10, "Freeze", 0.0f, position },
    // Caverlume: the inner equaliser's bands and the output at 0 dB.
    { 36, "Mix", 0.85f, position }, { 36, "PreDelay", 0.0f, plain }, { 36, "Hi", 0.0f, plain },
    { 36, "MidHi", 0.0f, plain }, { 36, "Mid", 0.0f, plain }, { 36, "Low", 0.0f, plain },
    { 36, "Volume", 0.0f, plain },
    // Ring modulator ("Tone Depth" as the LFO unit gives it).
    { 32, "Mix", 100.0f, plain }, { 32, "Warp", 0.0f, plain }, { 32, "Phase", 0.0f, plain },
    { 32, "Tone", 0.0f, plain }, { 32, "Tone Depth", 0.5f, position },
    // Tremolo, flanger.
    { 34, "Mix", 100.0f, plain }, { 34, "Amp", 8.0f, plain }, { 34, "Warp", 0.0f, plain },
    { 8, "Spread", 100.0f, plain },
    // MadMod: its depths at 0 %, its follower as the envelope follower below.
    { 20, "Mix Mod", 0.0f, plain }, { 20, "Freq Mod", 0.0f, plain }, { 20, "Res Mod", 0.0f, plain },
    { 20, "LFO F Mod", 0.0f, plain }, { 20, "LFO Amp Mod", 0.0f, plain }, { 20, "Threshold", -40.0f, plain },
    { 20, "Attack", 0.05f, position }, { 20, "Decay", 0.1f, position }, { 20, "Sustain", 1.0f, position },
    { 20, "Release", 0.3f, position }, { 20, "AttackSlope", 0.3f, position }, { 20, "ReleaseSlope", 0.7f, position },
    // Envelope follower: the envelope's reported defaults.
    { 1, "Mode", 0.0f, plain }, { 1, "Threshold", -40.0f, plain },
    { 1, "Attack", 0.05f, position }, { 1, "Decay", 0.1f, position }, { 1, "Sustain", 1.0f, position },
    { 1, "Release", 0.3f, position }, { 1, "AttackSlope", 0.3f, position }, { 1, "ReleaseSlope", 0.7f, position },
    { 29, "Attack", 0.05f, position }, { 29, "Release", 0.3f, position },
    // Auto filter (with the LFO unit's own defaults).
    { 2, "Mix", 1.0f, position }, { 2, "Freq", 0.5f, position }, { 2, "Res", 0.5f, position },
    { 2, "LFO Freq", 0.5f, position }, { 2, "LFO Amp", 1.0f, position }, { 2, "LFO Warp", 0.5f, position },
    { 2, "LFO Phase", 0.5f, position },
    { 14, "Mix", 1.0f, position },
    // Compressor: the defaults its table states.
    { 37, "Mid Side Mode", 0.0f, plain }, { 37, "Stereo Link", 0.0f, plain }, { 37, "Soft Clip", 0.0f, plain },
    { 37, "Saturation", 0.0f, plain }, { 37, "TanH Saturation", 0.0f, plain },
    // The gain unit.
    { 40, "Gain", 0.0f, plain },
    // Vocoder: no shift.
    { 28, "Pitch Shift", 0.0f, plain },
};
// clang-format on

/** Codes of the deck, the players and the master processor in the table below. */
constexpr int deckCode = -1, playerCode = -2;

// clang-format off
const StatedDefault ownDefaults[] {
    { deckCode, "Play", 1.0f, plain }, { deckCode, "Stop", 0.0f, plain }, { deckCode, "syncTrigger", 0.0f, plain },
    { deckCode, "slipMode", 0.0f, plain }, { deckCode, "FF", 0.0f, plain }, { deckCode, "Rew", 0.0f, plain },
    { deckCode, "Play Speed", 0.0f, plain }, { deckCode, "Touch", 0.0f, plain }, { deckCode, "Use Ticks", 1.0f, plain },
    { deckCode, "Tick Forward", 0.0f, plain }, { deckCode, "Tick Back", 0.0f, plain },
    { deckCode, "Cue*", 0.0f, plain }, { deckCode, "Clear Cue*", 0.0f, plain }, { deckCode, "Slice Trigger", 0.0f, plain },
    { deckCode, "Slice Offset", 0.0f, plain }, { deckCode, "Sensitivity", 100.0f, plain },
    { deckCode, "Friction", 0.5f, plain }, { deckCode, "Tempo Shift", 0.0f, position },
    { deckCode, "Pitch Shift", 0.0f, position },
    // A player's output stage: 0 dB, centred.
    { playerCode, "Volume", 0.0f, plain }, { playerCode, "Pan", 0.0f, plain }, { playerCode, "Mute", 0.0f, plain },
    // A player's tempo: the clip's own.
    { playerCode, "Tempo", 1.0f, plain },
};
// clang-format on

bool matches (const char* pattern, const juce::String& id)
{
    const juce::String p (pattern);
    return p.endsWithChar ('*') ? id.startsWith (p.dropLastCharacters (1)) : id == p;
}

const StatedDefault* statedFor (int code, const juce::String& id, const StatedDefault* begin, const StatedDefault* end)
{
    for (auto* s = begin; s != end; ++s)
        if (s->typeCode == code && matches (s->id, id))
            return s;
    return nullptr;
}

/** Moves a control well away from its default, so a reset has to move it back. */
void moveAway (MidiParam& p)
{
    p.updateValue (p.getNormalisedDefault() < 0.5f ? 0.9f : 0.1f, true, 0.0);
}

struct Landings
{
    float host, knob, scene;
};

Landings resetThreeWays (MidiParam& p)
{
    Landings l {};
    moveAway (p);
    p.setValue (p.getDefaultValue());
    l.host = p.getPlainValue();

    // A control that is greyed out ignores the double-click; enabled, it lands with the others.
    const bool wasEnabled = p.isEnabled();
    p.setEnabled (true);
    moveAway (p);
    {
        QV_Slider slider (&p);
        slider.setBounds (0, 0, 40, 40);
        slider.mouseDoubleClick (mouseAt (slider, { 20.0f, 20.0f }, leftButton(), { 20.0f, 20.0f }, 2));
    }
    l.knob = p.getPlainValue();
    p.setEnabled (wasEnabled);

    moveAway (p);
    p.loadScene (juce::ValueTree ("scene"));
    l.scene = p.getPlainValue();
    return l;
}

/** The stated default as the control holds it (its own quantisation applied). */
float statedLanding (MidiParam& p, const StatedDefault& s)
{
    const auto& range = p.getNormalisableRange();
    const float target = s.normalised ? range.convertFrom0to1 (s.value) : s.value;
    p.updateValue (range.convertTo0to1 (target), false, 0.0);
    return p.getPlainValue();
}

/** Checks every parameter of a list; returns how many had a stated default. */
int checkAll (const juce::String& owner, int code, const std::vector<MidiParam*>& params,
              const StatedDefault* begin, const StatedDefault* end)
{
    int stated = 0;
    for (auto* p : params)
    {
        if (p == nullptr || p->isMetaParameter())
            continue;
        const auto id = p->getParameterID();
        const auto what = owner + " " + id + " (" + p->getName (100) + ")";
        const auto& range = p->getNormalisableRange();
        const float tolerance = 1.0e-4f * (range.end - range.start) + 1.0e-6f;

        const auto l = resetThreeWays (*p);
        EXPECT_NEAR (l.knob, l.host, tolerance) << what << ": the knob's double-click and the host's reset differ";
        EXPECT_NEAR (l.scene, l.host, tolerance) << what << ": a scene without the record and the host's reset differ";

        // The host is told the default every reset lands on, quantised and whole-number controls included.
        const float told = range.convertFrom0to1 (p->getDefaultValue());
        for (const float landing : { l.host, l.knob, l.scene })
            EXPECT_NEAR (told, landing, tolerance) << what << ": the host is told " << told << ", a reset lands on " << landing;

        if (auto* s = statedFor (code, id, begin, end))
        {
            ++stated;
            EXPECT_NEAR (l.host, statedLanding (*p, *s), tolerance) << what << ": not the stated default";
        }
    }
    return stated;
}

std::vector<MidiParam*> paramsOf (ObjectWithParamArray& o)
{
    std::vector<MidiParam*> list;
    for (int i = 0; i < o.getNumParams(); ++i)
        list.push_back (o.getMidiParam (i));
    return list;
}
} // namespace

TEST (ResetToDefault, EveryUnitsControlsLandOnTheirStatedDefaultEveryWay)
{
    StyleSheet skin;
    int units = 0, stated = 0;
    for (int code = 1; code <= 49; ++code)
    {
        std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
        if (unit == nullptr)
            continue;
        ++units;
        std::vector<MidiParam*> params;
        for (int i = 0; i < unit->getNumRegisteredParams(); ++i)
            params.push_back (unit->getControlParameter (i));
        stated += checkAll (unit->getName(), code, params, std::begin (statedDefaults), std::end (statedDefaults));
    }
    EXPECT_GE (units, 25);
    // Every stated default found its control: a renamed id would otherwise go unchecked.
    EXPECT_EQ (stated, 139);
}

namespace
{
class OwnControlsReset : public ProcessorFixture
{
};
} // namespace

TEST_F (OwnControlsReset, TheDecksThePlayersAndTheHostControlsLandOnTheirDefaultEveryWay)
{
    StyleSheet skin;
    const int deckStated = checkAll ("deck", deckCode, paramsOf (deck()), std::begin (ownDefaults), std::end (ownDefaults));
    EXPECT_EQ (deckStated, 33);
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        EXPECT_EQ (checkAll ("player " + juce::String (i), playerCode, paramsOf (*processor->player (i)),
                             std::begin (ownDefaults), std::end (ownDefaults)), 4);
    std::vector<MidiParam*> host;
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
        host.push_back (processor->getControlParameter (i));
    checkAll ("host", 0, host, std::begin (ownDefaults), std::end (ownDefaults));
}
