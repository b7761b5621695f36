/*
 * Two level displays that poll on a timer instead of being told of changes. In the stereo meter,
 * each tick reads both sources, turns them into proportions of the height and asks for a paint
 * only if the picture would differ. The paint reads the levels afresh and is the one step that
 * moves the hold marks, so tick and paint must use the same fall formula. The scale in decibels
 * can come from the fader's parameter range. The MIDI light follows the same tick and paint
 * pattern with a single activity value.
 */
#include "ui/style/LevelIndicators.h"

#include "framework/AudioNode.h"
#include "framework/InternalPlugin.h"
#include "params/ParamShaping.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** Level shown for silence (and for anything that is not a positive number). */
constexpr float silenceDb = -100.0f;

juce::Colour meterColour (juce::Colour c) { return c.withBrightness (0.9f).withSaturation (0.9f); }
} // namespace

//==============================================================================
float AudioLevelIndicator::Source::read() const noexcept
{
    // The atomic wins if both pointers are set. Relaxed order is enough because no other data is
    // read on the strength of this value.
    if (shared != nullptr)
        return shared->load (std::memory_order_relaxed);
    return plain != nullptr ? *plain : 0.0f;
}

AudioLevelIndicator::AudioLevelIndicator (AudioNode* stage, juce::String name, bool output)
    : ColorShiftingComponent (name)
{
    setWantsKeyboardFocus (false);
    setAudioNode (stage, output);
    startTimer (refreshMs);
}

AudioLevelIndicator::AudioLevelIndicator (float* l, float* r)
    : ColorShiftingComponent ("Volume")
{
    setSources (l, r);
    startTimer (refreshMs);
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    stopTimer();
    fader.reset();
}

void AudioLevelIndicator::setAudioNode (AudioNode* stage, bool output)
{
    node = stage;
    // Both sources are cleared first, so a meter without a stage reads 0 instead of the former
    // stage's levels.
    left = right = {};
    if (node == nullptr)
    {
        fader.reset();
        return;
    }
    const auto& levels = output ? node->outputPeak : node->inputPeak;
    // The addresses of the elements are kept, not their values: the stage's two levels must stay
    // in place until the meter is pointed elsewhere.
    left.shared = &levels.getReference (0);
    right.shared = &levels.getReference (1);
    addSliderParam (node->volumeParam.get(), true);
}

void AudioLevelIndicator::setSources (const float* l, const float* r)
{
    // Setting one pointer nulls the other; a leftover atomic would otherwise take precedence in
    // read().
    left = { l, nullptr };
    right = { r, nullptr };
    repaint();
}

void AudioLevelIndicator::setSources (const std::atomic<float>* l, const std::atomic<float>* r)
{
    left = { nullptr, l };
    right = { nullptr, r };
    repaint();
}

void AudioLevelIndicator::addSliderParam (MidiParam* parameter, bool takeRange)
{
    fader = std::make_unique<QV_Slider> (parameter);
    addAndMakeVisible (*fader);
    fader->setName (getName());
    fader->showLabels();
    fader->displayStyle = QV_Slider::faderStyle;

    auto* p = fader->getMidiParam();
    if (auto* shared = p->getSharedValue())
    {
        auto& props = shared->getActiveProps();
        const auto& range = props.fullRange;
        if (range.end != range.start)
            setDefaultPlain (props, 0.0f);
        if (takeRange)
        {
            // Ordering the ends keeps the floor below the ceiling for a reversed range too: 6 to
            // -60 gives a floor of -60 and a ceiling of 6.
            floorDb = juce::jmin (range.start, range.end);
            ceilingDb = juce::jmax (range.start, range.end);
        }
    }
    // This overrides an earlier false, so an owner that wants no fader clears the flag after this
    // call and then runs resized(), which applies it.
    showFader = true;
    resized();
}

void AudioLevelIndicator::resized()
{
    const int w = getWidth(), h = getHeight();
    if (fader != nullptr)
    {
        fader->setBounds (getLocalBounds());
        fader->setVisible (w >= minFaderWidth && h >= minFaderHeight && showFader);
    }

    // The gradient runs from the bottom edge up to the top, so a position in it equals a
    // proportion of the meter. paintChannel() relies on that to colour the hold mark, and a new
    // height needs a new gradient.
    gradient = juce::ColourGradient (juce::Colours::darkgreen.withAlpha (0.0f).withSaturation (0.9f), 0.0f, (float) h,
                                     meterColour (juce::Colours::red), 0.0f, 0.0f, false);
    gradient.addColour (0.45, meterColour (juce::Colours::green));
    gradient.addColour (0.6, meterColour (juce::Colours::yellow));
    gradient.addColour (0.8, meterColour (juce::Colours::orange));
}

float AudioLevelIndicator::proportionFor (float x) const
{
    if (ceilingDb <= floorDb)
        return 0.0f;
    // The comparison is false for NaN as well, which therefore counts as silence. On the default
    // scale, 0.1 becomes -20 dB and fills (-20 + 80) / 80 = 0.75 of the height.
    const float d = x > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (x)) : silenceDb;
    const float e = (d - floorDb) / (ceilingDb - floorDb);
    return std::isnan (e) ? 0.0f : juce::jlimit (0.0f, 1.0f, e);
}

void AudioLevelIndicator::timerCallback()
{
    // What the next paint would draw, in half pixels: both bars and both hold marks, which
    // fall by holdFall of their gap to the level at each paint.
    const bool enabled = isEnabledWithParents (*this);
    // At a height of 100 there are 200 steps: a move from 0.500 to 0.502 rounds to step 100 both
    // times and causes no repaint.
    const float halfPixels = 2.0f * (float) juce::jmax (1, getHeight());
    auto bar = [&] (const Source& s) { return enabled ? proportionFor (s.read()) : 0.0f; };
    // Predicts the mark without storing it, by the formula in paintChannel(): held at 0.8 over a
    // level of 0.3, it comes to 0.72 + 0.03 = 0.75. While disabled the mark stays put.
    auto mark = [&] (float e, float held) { return ! enabled ? held : e > held ? e : held * (1.0f - holdFall) + e * holdFall; };
    const float l = bar (left), r = bar (right);
    if (shown.update ({ std::round (l * halfPixels), std::round (r * halfPixels),
                        std::round (mark (l, heldLeft) * halfPixels), std::round (mark (r, heldRight) * halfPixels) }))
        repaint();
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    // The fader's name or value lies in a strip at its top: the levels stay out of it, so the
    // text has the plain panel under it.
    if (fader != nullptr && fader->isVisible())
        if (auto* label = fader->getLabel(); label != nullptr && label->isVisible())
            g.excludeClipRegion (label->getBounds() + fader->getPosition());
    const float w = (float) getWidth();
    // Each channel is centred in its half: at a width of 20 the bars stand at 5 and 15, each 9
    // thick.
    paintChannel (g, left.read(), heldLeft, w / 4.0f);
    paintChannel (g, right.read(), heldRight, 3.0f * w / 4.0f);
}

void AudioLevelIndicator::paintChannel (juce::Graphics& g, float level, float& held, float x)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    float e = 0.0f;
    if (isEnabledWithParents (*this))
    {
        e = proportionFor (level);
        // A higher level lifts the mark at once; otherwise it closes a tenth of the gap. The fall
        // is counted in paints, not in time.
        held = e > held ? e : held * (1.0f - holdFall) + e * holdFall;
    }

    g.setGradientFill (gradient);
    if (w / 2.0f - 1.0f > 0.0f && e > 0.0f)
        g.drawLine (x, h, x, (1.0f - e) * h, w / 2.0f - 1.0f);

    const auto markColour = held > 0.0f ? gradient.getColourAtPosition ((double) held) : gradient.getColour (0);
    // The mark darkens as it sinks: full brightness from two thirds of the height upwards, 0.3 at
    // a held value of 0.2.
    g.setColour (markColour.withBrightness (juce::jlimit (0.0f, 1.0f, 1.5f * held)));
    const float y = (1.0f - held) * h;
    g.drawLine (x, y, x, y + 2.0f, w / 2.0f);
}

//==============================================================================
MidiLevelIndicator::MidiLevelIndicator (InternalPlugin* source, int channelIndex)
    : level (source != nullptr ? &source->midiLevels[(size_t) juce::jlimit (0, (int) source->midiLevels.size() - 1, channelIndex)]
                               : nullptr)
{
    startTimer (refreshMs);
}

MidiLevelIndicator::MidiLevelIndicator (const std::atomic<float>* activity) : level (activity)
{
    startTimer (refreshMs);
}

MidiLevelIndicator::~MidiLevelIndicator() { stopTimer(); }

float MidiLevelIndicator::getActivity() const
{
    const float a = level != nullptr ? level->load (std::memory_order_relaxed) : 0.0f;
    return std::isfinite (a) ? juce::jlimit (0.0f, 1.0f, a) : 0.0f;
}

void MidiLevelIndicator::letSourceGo() noexcept
{
    // From here getActivity() returns 0 and nothing restarts the timer. Call it before the
    // source's levels are destroyed.
    level = nullptr;
    stopTimer();
}

int MidiLevelIndicator::getNumDots() const
{
    const int w = juce::jmax (1, getWidth());
    // A light of 10 by 75 gets 7 dots; one of 10 by 300 is held to 12.
    return juce::jlimit (4, 12, getHeight() / w);
}

void MidiLevelIndicator::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const int n = getNumDots();
    const float a = getActivity();
    const float step = (float) h / (float) n;
    const float diameter = step - 1.0f;
    if (diameter <= 0.0f)
        return;

    for (int i = 0; i < n; ++i)
    {
        // The activity is spread over the dots from the bottom: 0.5 on 5 dots gives 2.5, so two
        // are fully lit, the third is half lit and the rest are black.
        const float lit = juce::jlimit (0.0f, 1.0f, a * (float) n - (float) i);
        g.setColour (juce::Colours::yellow.withMultipliedBrightness (lit));
        g.fillEllipse ((float) w / 2.0f - step / 2.0f + 0.5f, (float) h - (float) (i + 1) * step + 0.5f, diameter, diameter);
    }
}

void MidiLevelIndicator::timerCallback()
{
    // The timer runs on through quiet spells, so the light picks up again at the first tick that
    // finds enough activity.
    if (getActivity() >= quietLevel)
        repaint();
}
