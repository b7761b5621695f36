#include "ui/editor/MetronomeWidget.h"

#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr int displayRefreshMs = 50;          ///< 20 Hz is enough to follow beats
constexpr float cellHueStep = 0.02f;           ///< each later beat a little further round the wheel
constexpr float cellDarkening = 0.95f;
constexpr float lightSkinBrightness = 0.5f;    ///< light skins get outlined cells
constexpr double defaultTempo = 120.0;
} // namespace

MetronomeDisplay::MetronomeDisplay() { startTimer (displayRefreshMs); }
MetronomeDisplay::~MetronomeDisplay() { stopTimer(); }

int MetronomeDisplay::litCells (const juce::AudioPlayHead::PositionInfo& p)
{
    if (p.getBpm().hasValue() && *p.getBpm() == 0.0)
        return 0;
    const int n = p.getTimeSignature().hasValue() ? p.getTimeSignature()->numerator : 4;
    if (n < 1)
        return 0;
    const float position = (float) p.getPpqPosition().orFallback (0.0);
    if (! std::isfinite (position) || std::abs (position) > 1.0e9f)
        return 0;
    const int beat = (int) position % n;
    return beat < 0 ? 0 : beat + 1;
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    const auto position = sharedData->playHead.getStoredPosition();
    const int cells = litCells (position);
    if (cells == 0)
        return;
    const int n = position.getTimeSignature().hasValue() ? position.getTimeSignature()->numerator : 4;
    const bool lightSkin = getLookAndFeel().findColour (skinColour21).getBrightness() >= lightSkinBrightness;
    const int w = getWidth();

    auto c = findColour (skinColour05);
    for (int i = 0; i < cells; ++i)
    {
        c = c.withRotatedHue (cellHueStep).withMultipliedBrightness (cellDarkening);
        const juce::Rectangle<int> cell (i * w / n, 0, w / n - 1, getHeight());
        g.setColour (c);
        g.fillRect (cell);
        if (lightSkin)
        {
            g.setColour (c.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1);
        }
    }
}

MetronomeWidget::MetronomeWidget (Clock c)
    : clock (c ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
    tempoField.setText ("120", juce::dontSendNotification);
    tempoField.setEditable (true, true, false);
    tempoField.addListener (this);
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::buttonColourId, findColour (skinColour00));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (skinColour06));
    tapButton.addListener (this);
    addAndMakeVisible (tempoField);
    addAndMakeVisible (tapButton);
    addAndMakeVisible (display);
    startTimer (refreshIntervalMs);
}

MetronomeWidget::~MetronomeWidget() { stopTimer(); }

void MetronomeWidget::resized()
{
    const int h = getHeight();
    tapButton.setBounds (25, 2, 30, h - 4);
    tempoField.setBounds (55, 3, 40, h - 6);
    display.setBounds (95, 4, getWidth() - 98, h - 8);
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (skinColour00));
    g.setColour (findColour (skinColour01));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (skinColour06));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("BPM", juce::Rectangle<int> (3, 0, 25, getHeight()), juce::Justification::centredLeft, false);
}

void MetronomeWidget::setTempo (double bpm)
{
    const double clamped = (double) (float) juce::jlimit (minTempo, maxTempo, std::isfinite (bpm) ? bpm : minTempo);
    sharedData->playHead.modifyPosition ([clamped] (juce::AudioPlayHead::PositionInfo& p) { p.setBpm (clamped); });
}

void MetronomeWidget::resetTapColours()
{
    tapButton.setColour (juce::TextButton::buttonColourId, findColour (skinColour01));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (skinColour06));
}

void MetronomeWidget::buttonClicked (juce::Button* b)
{
    if (b != &tapButton)
        return;
    const double now = clock();
    if (firstTapMs == 0.0)
    {
        firstTapMs = now;
        tapButton.setColour (juce::TextButton::buttonColourId, juce::Colours::gold);
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        return;
    }
    const double gap = now - firstTapMs;
    setTempo (gap > 0.0 ? 60000.0 / gap : maxTempo);
    firstTapMs = 0.0;
    resetTapColours();
}

void MetronomeWidget::labelTextChanged (juce::Label* label)
{
    if (label == &tempoField)
        setTempo (tempoField.getText().getDoubleValue());
}

void MetronomeWidget::timerCallback()
{
    const auto bpm = sharedData->playHead.getStoredPosition().getBpm();
    if (! bpm.hasValue() || *bpm != shownTempo)
    {
        shownTempo = bpm.orFallback (defaultTempo);
        tempoField.setText (juce::String ((int) shownTempo), juce::dontSendNotification);
    }
    if (firstTapMs != 0.0 && clock() - firstTapMs > tapTimeoutMs)
    {
        firstTapMs = 0.0;
        resetTapColours();
    }
}
