// Sheets of the deck's views, drawn while the deck plays a generated clip: the waveform strip with
// its tab switcher, platters, the speed indicators and the crossfader curve.

#include "Sheets.h"

#include "PlayingDeck.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/TurntableManager.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/CrossfaderCurveGraph.h"
#include "ui/deck/FreqBarDisplay.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/editor/RondivoEditor.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr int clipSeconds = 8;
/** Blocks run before the pictures, so that the deck has moved into the clip. */
constexpr int warmUpBlocks = 60;
/** Where the host stands when the pictures are taken: a little into its first bar. */
constexpr double hostPpq = 1.3;
} // namespace

void playClip (RondivoProcessor& processor)
{
    startProcessor (processor, rate, block);
    rondivo::demo::playLoop (processor, clipSeconds * (int) rate, [] (int channel, int s)
    {
        const float beat = (float) (s % 22050) / 22050.0f;
        const float v = 0.8f * std::exp (-4.0f * beat) * std::sin (0.03f * (float) s);
        return channel == 0 ? v : v * 0.8f;
    }, warmUpBlocks, block);
}

juce::Image settledSnapshot (juce::Component& component, Turntable& deck)
{
    snapshot (component); // the views ask for the overviews they need as they paint
    rondivo::demo::settleOverviews (deck);
    return snapshot (component);
}

namespace
{
struct DeckPanel : juce::Component
{
    explicit DeckPanel (Turntable& deck, TurntableManager& manager)
        : strip (deck), platter (&deck), smallPlatter (&deck), bar (&deck.FreqShift), speed (deck),
          curve (manager.crossfade.get(), manager.crossfadeCurve.get(), manager.crossfadeOffset.get())
    {
        for (auto* c : std::initializer_list<juce::Component*> { &strip, &platter, &smallPlatter, &bar, &speed, &curve })
            addAndMakeVisible (c);
        strip.zoom = 6.0;
        RondivoEditor::addDeckViews (strip, deck);
        speed.displayStyle = QV_Slider::faderStyle;
        deck.rollLength = 88200.0;
        deck.rollPosition = 30000.0;
        setSize (900, 600);
    }

    void resized() override
    {
        strip.setBounds (0, 0, 900, 150);
        bar.setBounds (0, 0, 900, 20);
        platter.setBounds (10, 170, 400, 400);
        smallPlatter.setBounds (430, 170, 125, 125);
        speed.setBounds (580, 170, 40, 300);
        curve.setBounds (650, 170, 220, 100);
    }

    TT_LinearWaveDisplay strip;
    TT_DiscUI platter, smallPlatter;
    FreqBarDisplay bar;
    PlaySpeedControl speed;
    CrossfaderCurveGraph curve;
};

juce::Image deckSheet (float speed)
{
    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor processor;
    playClip (processor);
    auto& deck = *processor.firstDeck();
    deck.FreqShift.getSharedValue()->value = speed;
    deck.barPhase = 0.3f;
    DeckPanel panel (deck, *processor.turntableManager);
    auto image = settledSnapshot (panel, deck);
    deck.rollLength = 0.0;
    return image;
}
} // namespace

void startProcessor (RondivoProcessor& processor, double sampleRate, int blockSize)
{
    rondivo::demo::startProcessor (processor, sampleRate, blockSize, hostPpq);
}

std::vector<Sheet> deckSheets()
{
    return {
        { "deck-views.png", [] { return deckSheet (1.0f); } },
        { "deck-views-slow.png", [] { return deckSheet (0.4f); } },
    };
}
