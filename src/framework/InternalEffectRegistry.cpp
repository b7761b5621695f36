/*
 * Turns numeric type codes into effect units and describes those effects to JUCE's plugin list.
 * One table, built on first use and constant afterwards, serves both the factory and the test for
 * whether a code can be made. A second table gives the menu rows, and a row reaches the list only
 * when the first table has its code. Live units describe themselves through the same identifier
 * and code fields, which is how a saved description and a menu entry are matched.
 */
#include "framework/InternalEffectRegistry.h"

#include "effects/GainProcessor.h"
#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/Stutter.h"
#include "effects/distortion/Vovozad.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/FFTProcessor.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/filters/ParametricEQProcessor.h"
#include "effects/modulation/Caverlume.h"
#include "effects/modulation/Delay.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/Reverb.h"
#include "effects/modulation/MadMod.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/Vocoder.h"
#include "effects/modulation/Vibrato.h"
#include "framework/InternalPlugin.h"

#include <functional>

namespace
{
struct RegistryEntry
{
    INTERNAL_PLUGIN_TYPE code;
    std::function<InternalPlugin*()> create;
};

// Wraps construction in a callable, so filling the table or searching it builds no effect. Effect
// needs a default constructor and InternalPlugin as a base.
template <typename Effect>
std::function<InternalPlugin*()> make()
{
    return [] { return static_cast<InternalPlugin*> (new Effect()); };
}

/** Every effect the factory makes, by type code. Effects add their row here as they are built. */
const std::vector<RegistryEntry>& registry()
{
    // Lookups stop at the first row with the code, so a second row with the same code would never
    // be reached. A new code beyond lastCode also needs that limit raised, or the range check
    // rejects it before the table is searched.
    static const std::vector<RegistryEntry> entries {
        { 1, make<EnvFollowerProcessor>() },
        { 2, make<AutoFilterProcessor>() },
        { 12, make<FFTProcessor>() },
        { 29, make<GaterProcessor>() },
        { 40, make<GainProcessor>() },
        { CompressorProcessor::typeCode, make<CompressorProcessor>() },
        { LimiterProcessor::typeCode, make<LimiterProcessor>() },
        { MBandCompressorProcessor::typeCode, make<MBandCompressorProcessor>() },
        { MultiBandEQProcessor::typeCode, make<MultiBandEQProcessor>() },
        { GraphicEQProcessor::typeCode, make<GraphicEQProcessor>() },
        { ParametricEQProcessor::typeCode, make<ParametricEQProcessor>() },
        { DynFilterProcessor::typeCode, make<DynFilterProcessor>() },
        { DelayProcessor::typeCode, make<DelayProcessor>() },
        { BitCrusherProcessor::typeCode, make<BitCrusherProcessor>() },
        { OverdriveProcessor::typeCode, make<OverdriveProcessor>() },
        { VovozadProcessor::typeCode, make<VovozadProcessor>() },
        { ChorusProcessor::typeCode, make<ChorusProcessor>() },
        { FlangerProcessor::typeCode, make<FlangerProcessor>() },
        { VibratoProcessor::typeCode, make<VibratoProcessor>() },
        { TremoloProcessor::typeCode, make<TremoloProcessor>() },
        { ReverbProcessor::typeCode, make<ReverbProcessor>() },
        { CaverlumeProcessor::typeCode, make<CaverlumeProcessor>() },
        { RingModProcessor::typeCode, make<RingModProcessor>() },
        { MadModProcessor::typeCode, make<MadModProcessor>() },
        { Vocoder::typeCode, make<Vocoder>() },
        { GlitchProcessor::typeCode, make<GlitchProcessor>() },
        { StutterProcessor::typeCode, make<StutterProcessor>() },
    };
    return entries;
}

/** The effects users may pick, in menu order. The identifier is the effect's display name
    (its getName()), so a saved chain finds the entry again from a live unit's description. */
struct MenuEntry
{
    // Shown to the user, and free to differ from the identifier: "Multi Band EQ" is listed while
    // "MultiBand EQ" identifies the effect.
    const char* listName;
    const char* displayName;
    // Has to equal the code of a registry row; otherwise AddNativePlugs() leaves the row out
    // without any message.
    INTERNAL_PLUGIN_TYPE code;
};

constexpr MenuEntry menuOrder[] {
    { "AutoFilter", "AutoFilter", 2 },
    { "Multi Band EQ", "MultiBand EQ", 5 },
    { "Compressor", "Compressor", 37 },
    { "Reverb", "Reverb", 10 },
    { "Flanger", "Flanger", 8 },
    { "Tremolo", "Tremolo", 34 },
    { "Vibrato", "Vibrato", 35 },
    { "Caverlume", "Caverlume", 36 },
    { "BitCrusher", "BitCrusher", 17 },
    { "Chorus", "Chorus", 15 },
    { "Limiter", "Limiter", 16 },
    { "Delay", "Delay", 4 },
    { "MadMod", "MadMod", 20 },
    { "Glitch Machine", "Glitch Machine", 11 },
    { "RingMod", "RingMod", 32 },
    { "Overdrive 5", "Overdrive 5", 18 },
    { "Gain", "Gain", 40 },
    { "Graphic Equalizer", "Graphic Equalizer", 39 },
    { "Vovozad", "Vovozad", 38 },
    { "Stutter", "Stutter", 49 },
};

/** Codes outside this span never make an effect. */
constexpr INTERNAL_PLUGIN_TYPE firstCode = 1, lastCode = 49;
} // namespace

// Returns a new unit that nothing here keeps, so the caller takes ownership. The result is null
// for a code outside the span and for one inside it that has no row.
InternalPlugin* InternalPlugin::CreatePluginInstance (INTERNAL_PLUGIN_TYPE type)
{
    if (type < firstCode || type > lastCode)
        return nullptr;

    for (const auto& entry : registry())
    {
        if (entry.code != type)
            continue;

        auto* unit = entry.create();
        // Registers the parameters and attaches their listeners once the constructors have
        // finished, so the caller receives a unit that already reacts to parameter changes.
        unit->initParams();
        return unit;
    }

    return nullptr;
}

// Uses the same range and table as CreatePluginInstance(), and the two have to stay in step. Code
// 40 is found at the gain row, while 0 and 50 fail the range check.
bool isMadeByFactory (int typeCode)
{
    if (typeCode < firstCode || typeCode > lastCode)
        return false;
    for (const auto& entry : registry())
        if (entry.code == typeCode)
            return true;
    return false;
}

void AddNativePlugs (juce::KnownPluginList* list)
{
    if (list == nullptr)
        return;

    // getTypes() returns a copy of the array, so removing from the list does not disturb this
    // loop. Both category and format must match, which leaves other plugins' entries alone even if
    // their uniqueId is a code the factory lacks.
    for (const auto& type : list->getTypes())
        if (type.category == NativePluginInfo::category && type.pluginFormatName == NativePluginInfo::formatName
            && ! isMadeByFactory (type.uniqueId))
            list->removeType (type);

    // One description is reused for all rows: the fields set here are common to them, and the loop
    // overwrites the four that differ.
    juce::PluginDescription description;
    description.pluginFormatName = NativePluginInfo::formatName;
    description.category = NativePluginInfo::category;
    description.manufacturerName = NativePluginInfo::manufacturer;
    description.isInstrument = false;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;

    for (const auto& entry : menuOrder)
    {
        if (! isMadeByFactory (entry.code))
            continue;
        description.name = entry.listName;
        description.descriptiveName = entry.listName;
        // JUCE treats descriptions with equal fileOrIdentifier and uniqueId as the same plugin, so
        // addType() replaces such an entry instead of adding another.
        description.fileOrIdentifier = entry.displayName;
        description.uniqueId = entry.code;
        list->addType (description);
    }
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    // For a live unit to match its menu entry, getName() must equal the row's displayName and
    // pluginType its code, as with "Gain" and 40.
    description.name = getName();
    description.descriptiveName = getName();
    description.fileOrIdentifier = getName();
    description.uniqueId = pluginType;
    description.lastFileModTime = juce::Time();
    description.pluginFormatName = NativePluginInfo::formatName;
    description.manufacturerName = NativePluginInfo::manufacturer;
    description.category = NativePluginInfo::category;
    description.version = NativePluginInfo::version;
    // Counts come from the unit's current bus layout, so a unit running in mono reports 1 and 1
    // where its menu entry says 2 and 2.
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
    // A unit without inputs counts as an instrument, as does any unit in the standalone wrapper,
    // whatever its inputs.
    description.isInstrument = description.numInputChannels == 0
                            || wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}
