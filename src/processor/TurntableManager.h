#pragma once

#include "framework/EffectHost.h"
#include "framework/MySharedData.h"
#include "params/MidiParam.h"

#include <array>
#include <memory>

class Turntable;
class SamplePlayer;

/**
    The decks and the crossfader. Deck 0 sits on the left of the crossfader, deck 1 on the right.

    "Crossfade" and the three cuts record sample-accurate points: the master block turns them into
    a per-sample gain. A held cut moves "Crossfade" to its position and, once the last held cut is
    released, puts back the position saved in `savedCrossfade`.
*/
class TurntableManager
{
public:
    TurntableManager();
    ~TurntableManager();

    /** Where the cuts move the crossfader: cut 0 to 0 (deck fully heard), cut 1 to the middle,
        cut 2 to 1 (deck silent). */
    static constexpr std::array<float, 3> cutPositions { 0.0f, 0.5f, 1.0f };

    juce::OwnedArray<Turntable> turntables;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** Normalised "Crossfade" saved while a cut is held; -1 when none. Audio thread only. */
    double savedCrossfade = -1.0;
    juce::Array<SamplePlayer*> allPlayers;
    EffectsReferencer::Ptr focusedTurntable, focusedItem;
    std::unique_ptr<MidiParam> crossfade, crossfadeCurve, crossfadeOffset;
    std::array<std::unique_ptr<MidiParam>, 3> crossPoints;

    JUCE_DECLARE_NON_COPYABLE (TurntableManager)
};
