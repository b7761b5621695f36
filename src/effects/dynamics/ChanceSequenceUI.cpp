#include "effects/dynamics/ChanceSequenceUI.h"

#include "effects/dynamics/ChanceSequenceGeometry.h"
#include "ui/style/TextContrast.h"
#include "effects/dynamics/ProbabilitySequencer.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr int numSteps = ProbabilitySequencer::numSteps;
/** A skin whose seed colour is at least this bright counts as light. */
constexpr float lightSkinBrightness = 0.5f;
/** Background shades of each beat (left, right) and the bars, on light and dark skins. */
constexpr float lightBeatStart = 0.45f, lightBeatEnd = 0.3f, darkBeatStart = 0.25f, darkBeatEnd = 0.1f;
constexpr float lightBar = 0.3f, darkBar = 0.6f;
/** Bars fade from this much of their colour at the top to this much at the foot. */
constexpr float barTopShade = 0.85f, barFootShade = 0.33f, outlineTopShade = 1.05f, outlineFootShade = 0.75f;
constexpr float labelHeight = 12.0f;
/** The "Chance" label turns by a quarter turn anticlockwise about a point this far in from the
    lower left corner, and then moves in by the bevel's depth: its letters keep off the lit edge. */
constexpr float labelTurn = -1.57f;
constexpr float labelPivotX = 10.0f;

bool isLightSkin()
{
    const auto seed = juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour21);
    const auto brightest = juce::jmax (seed.getRed(), seed.getGreen(), seed.getBlue());
    return (float) brightest / 255.0f >= lightSkinBrightness;
}

juce::Colour shaded (juce::Colour c, float factor)
{
    return c.withMultipliedBrightness (factor);
}
} // namespace

ChanceSequenceUI::ChanceSequenceUI (ProbabilitySequencer* s) : sequencer (s)
{
    setOpaque (true);
    startTimer (frameMs);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    setProbability (e);
    repaint();
}

void ChanceSequenceUI::setProbability (const juce::MouseEvent& e)
{
    const auto edit = ChanceSequenceGeometry::editAt (e.position.x, e.position.y, (float) getWidth(), (float) getHeight(), numSteps);
    if (edit && sequencer != nullptr)
        sequencer->probabilities[(size_t) edit->step] = edit->probability;
}

void ChanceSequenceUI::paintBackground (juce::Graphics& g, bool light)
{
    const auto base = findColour (skinColour20);
    const auto a = base.withBrightness (light ? lightBeatStart : darkBeatStart);
    const auto b = base.withBrightness (light ? lightBeatEnd : darkBeatEnd);

    // Four bands, one per beat, each fading from a at its left to b at its right.
    juce::ColourGradient beats (a, 0.0f, 0.0f, b, (float) getWidth(), 0.0f, false);
    const std::pair<double, juce::Colour> stops[] { { 0.25, b }, { 0.2501, a }, { 0.5, b }, { 0.501, a }, { 0.75, b }, { 0.7501, a } };
    for (const auto& [at, colour] : stops)
        beats.addColour (at, colour);
    g.setGradientFill (beats);
    g.fillAll();
}

void ChanceSequenceUI::paintBars (juce::Graphics& g, bool light)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto plain = findColour (skinColour20).withBrightness (light ? lightBar : darkBar);
    const auto lit = findColour (skinColour05);
    const int current = sequencer != nullptr ? sequencer->currentStep.load() : -1;

    for (int i = 0; i < numSteps; ++i)
    {
        const float p = sequencer != nullptr ? sequencer->probabilityOf (i) : 0.0f;
        const auto bar = ChanceSequenceGeometry::barFor (i, p, w, h, numSteps);
        const auto c = i == current ? lit : plain;

        g.setGradientFill (juce::ColourGradient (shaded (c, barTopShade), 0.0f, 0.0f, shaded (c, barFootShade), 0.0f, h, false));
        g.fillRect (bar);
        g.setGradientFill (juce::ColourGradient (shaded (c, outlineTopShade), 0.0f, 0.0f, shaded (c, outlineFootShade), 0.0f, h, false));
        g.drawRect (bar, 1.0f);
    }
}

void ChanceSequenceUI::paintPositionLine (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (h <= 4)
        return;

    const auto position = sharedData->playHead.getStoredPosition();
    const auto signature = position.getTimeSignature();
    const int numerator = signature.hasValue() ? signature->numerator : ChanceSequenceGeometry::fallbackBeatsPerBar;
    const double q = position.getPpqPosition().orFallback (0.0);
    const float share = ChanceSequenceGeometry::positionShare (q, numerator);

    g.setColour (findColour (skinColour05));
    g.fillRect ((int) std::floor (share * (float) w), 2, 1, h - 4);
}

void ChanceSequenceUI::paintLabels (juce::Graphics& g)
{
    const int h = getHeight();
    // The captions lie over the beat bands and the tops of the bars, not over the panel.
    const bool light = isLightSkin();
    const auto base = findColour (skinColour20);
    const auto bar = shaded (base.withBrightness (light ? lightBar : darkBar), barTopShade);
    g.setColour (readableOnAll (captionColour (*this), { base.withBrightness (light ? lightBeatStart : darkBeatStart),
                                                         base.withBrightness (light ? lightBeatEnd : darkBeatEnd), bar }, *this));
    g.setFont (juce::Font (labelHeight, juce::Font::italic));
    g.drawText ("Measure", 14, 5, 50, 12, juce::Justification::centredLeft, true);

    juce::Graphics::ScopedSaveState turned (g);
    const float offEdge = std::ceil (LitBevel::depth ((float) getWidth(), (float) h));
    g.addTransform (juce::AffineTransform::rotation (labelTurn, labelPivotX, (float) h).translated (offEdge, 0.0f));
    g.drawText ("Chance", 5, h - 10, juce::jmax (0, h - 12), 12, juce::Justification::centredRight, true);
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    if (getWidth() < ChanceSequenceGeometry::minimumWidth)
        return;

    refreshColors();
    const bool light = isLightSkin();
    paintBackground (g, light);
    paintBars (g, light);
    paintPositionLine (g);
    LitBevel::paint (g, *this);
    paintShine (g, this);
    paintLabels (g);
}
