// Sheets of the deck's views, drawn while the deck plays a generated clip: the waveform strip with
// its tab switcher, platters, the speed indicators and the crossfader curve.

#include "Sheets.h"

#include "framework/CustomPlayHead.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/TurntableManager.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/CrossfaderCurveGraph.h"
#include "ui/deck/FreqBarDisplay.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/TT_LinearWaveDisplay.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

} // namespace

void playClip (RondivoProcessor& processor)
{
    startProcessor (processor, rate, block);

    auto* p = processor.player (0);
    {
        const juce::ScopedLock sl (p->clip->clipLock);
        auto& b = p->clip->buffer;
        b.setSize (2, 8 * (int) rate);
        for (int s = 0; s < b.getNumSamples(); ++s)
        {
            const float beat = (float) (s % 22050) / 22050.0f;
            const float v = 0.8f * std::exp (-4.0f * beat) * std::sin (0.03f * (float) s);
            b.setSample (0, s, v);
            b.setSample (1, s, v * 0.8f);
        }
    }
    p->setLooping (true);
    p->refreshMode();
    p->play (0);
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 60; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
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
        for (int i = 0; i < 3; ++i)
        {
            auto* button = new juce::DrawableButton ("tab", juce::DrawableButton::ImageFitted);
            auto* view = new juce::Label ({}, "view " + juce::String (i + 1));
            strip.tabView.addView (button, view);
        }
        strip.tabView.switchTo (0);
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
    auto image = snapshot (panel);
    deck.rollLength = 0.0;
    return image;
}
} // namespace

void startProcessor (RondivoProcessor& processor, double sampleRate, int blockSize)
{
    auto position = CustomPlayHead::defaultPosition();
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setPpqPosition (1.3);
    position.setIsPlaying (true);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->playHead.setPosition (position);
    processor.setAsMasterProcessor();
    processor.initParams();
    processor.prepareToPlay (sampleRate, blockSize);
}

std::vector<Sheet> deckSheets()
{
    return {
        { "deck-views.png", [] { return deckSheet (1.0f); } },
        { "deck-views-slow.png", [] { return deckSheet (0.4f); } },
    };
}
