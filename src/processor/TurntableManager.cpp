/*
 * Builds the crossfader's parameters, its three cut buttons and the two focus proxies, then tears
 * them down in a set order. The constructor creates no decks. Each parameter comes from makeParam,
 * which gives it the same starting and default value.
 */
#include "processor/TurntableManager.h"

#include "params/ParamShaping.h"
#include "processor/Turntable.h"

namespace
{
std::unique_ptr<MidiParam> makeParam (const juce::String& id, juce::NormalisableRange<float> range, float value,
                                      int saveScope)
{
    auto p = std::make_unique<MidiParam> (id, range);
    p->setName (id);
    if (p->getPlainValue() != value)
        p->setParamValue (value);
    // Takes the plain value: the curve's 4.5 in 1..6 is passed as 4.5, not as its normalised 0.7.
    setDefaultPlain (p->pvo->unquantisedProps, value);
    p->saveScope = saveScope;
    return p;
}
} // namespace

TurntableManager::TurntableManager()
{
    crossfade = makeParam ("Crossfade", { 0.0f, 1.0f }, 0.5f, 1);
    crossfade->pvo->realTimeEnabled = true;
    crossfade->valueFromSettings = false;

    crossfadeCurve = makeParam ("CrossfadeCurve", { 1.0f, 6.0f }, 4.5f, 2);
    crossfadeOffset = makeParam ("CrossfadeOffset", { 0.0f, 4.0f }, 0.6f, 2);

    focusedTurntable = new EffectsReferencer();
    focusedTurntable->name = "focused turntable";
    focusedItem = new EffectsReferencer();
    focusedItem->name = "focused item";

    juce::Path icon;
    icon.startNewSubPath (0.0f, 0.0f);
    icon.lineTo (5.0f, 7.0f);
    icon.lineTo (10.0f, 0.0f);

    for (size_t i = 0; i < crossPoints.size(); ++i)
    {
        auto& cut = crossPoints[i];
        cut = makeParam ("crossPoint" + juce::String ((int) i), { 0.0f, 1.0f }, 0.0f, 0);
        cut->pvo->realTimeEnabled = true;
        cut->buttonMode = 2;
        cut->pvo->setIconPath (icon);
    }
}

// Left to the compiler, members would go in reverse declaration order, the cuts first and the
// decks after them. Removing the decks here lets their destructors run while the manager's
// parameters and proxies still exist.
TurntableManager::~TurntableManager()
{
    // Decks last first, then the proxies, then the crossfader's parameters in reverse order.
    for (int i = turntables.size(); --i >= 0;)
        turntables.remove (i);
    focusedItem = nullptr;
    focusedTurntable = nullptr;
    for (auto i = crossPoints.size(); i-- > 0;)
        crossPoints[i].reset();
    crossfadeOffset.reset();
    crossfadeCurve.reset();
    crossfade.reset();
    // Only forgets the raw pointers; the players themselves are not deleted.
    allPlayers.clear();
}
