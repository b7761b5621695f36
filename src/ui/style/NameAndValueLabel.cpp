#include "ui/style/NameAndValueLabel.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"
#include "ui/style/QV_Slider.h"

#include <cmath>

namespace
{
/** Values this close to 0 or beyond 1 are not shown as note fractions. */
constexpr float fractionEpsilon = 0.0001f;

/** How close a reciprocal must come to a whole number to be shown as one. */
constexpr double reciprocalSnap = 1.0e-3;

/** Note numbers: note names apply to a "semis" range that starts at 0 or above and ends above this. */
constexpr float transpositionLimit = 24.0f;

bool isPowerOfTwoFrom2 (double v)
{
    const auto n = (long long) v;
    return n >= 2 && (n & (n - 1)) == 0;
}

juce::String numberText (double v)
{
    if (v == std::floor (v))
        return juce::String ((juce::int64) v);
    if (v > 10.0 || v < -10.0)
        return juce::String ((juce::int64) std::trunc (v));
    if (v > 1.0 || v < -1.0)
        return juce::String (v, 1);
    return juce::String (v, 2);
}

juce::String noteName (double v)
{
    static const char* const names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    const auto n = (int) std::trunc (v);
    if (n < 0 || n > 127)
        return {};
    return juce::String (names[n % 12]) + juce::String (n / 12 - 1);
}
} // namespace

//==============================================================================
NameAndValueLabel::NameAndValueLabel (QV_Slider& o, const juce::String& text)
    : juce::Label ("SliderName-nameLabel", text), owner (o), shownName (text)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setColour (outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setFont (juce::Font (14.0f));
    setWantsKeyboardFocus (false);
    setSize (50, 10);
    attachToOwnersParameter();
}

NameAndValueLabel::~NameAndValueLabel()
{
    stopTimer();
    attachment.reset();
}

void NameAndValueLabel::attachToOwnersParameter()
{
    attachment.reset();
    if (auto* p = owner.getMidiParam())
    {
        attachment = std::make_unique<ParameterValueAttachment> (*p, [this] { showValue(); });
        attachment->sendInitialUpdate();
    }
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    shownName = newName;
    juce::Label::setName (newName);
}

void NameAndValueLabel::showName()
{
    setText (shownName, juce::dontSendNotification);
}

void NameAndValueLabel::showValue()
{
    auto* p = owner.getMidiParam();
    if (p == nullptr)
        return;
    auto* shared = p->getSharedValue();
    const float v = shared != nullptr ? shared->value.load() : 0.0f;
    const auto units = shared != nullptr ? shared->units : juce::String();
    const int beatMode = shared != nullptr ? shared->beatMode : 0;
    const auto range = shared != nullptr ? shared->getFullRange() : juce::NormalisableRange<float> (0.0f, 1.0f);

    setText (formatValue (v, units, p->displayFormat, beatMode, range), juce::dontSendNotification);
    startTimer (valueShownMs);
}

void NameAndValueLabel::timerCallback()
{
    if (isBeingEdited())
        return;
    setText (shownName, juce::sendNotification);
    stopTimer();
}

juce::String NameAndValueLabel::formatValue (float value, juce::String units, juce::String prefix,
                                             int beatMode, juce::NormalisableRange<float> fullRange)
{
    if (! std::isfinite (value))
        return {};

    double v = value;
    if (beatMode == BeatQuantizations::allIntegers)
        v = std::round (v);
    if (units == "meas")
        prefix = beatMode != BeatQuantizations::none ? "1/" : "";

    bool scale = true;
    if (prefix == "1/" || prefix == "1:")
    {
        juce::String sign;
        if (v < 0.0)
        {
            sign = "-";
            v = -v;
        }

        if (v < fractionEpsilon || v + fractionEpsilon > 1.0)
        {
            prefix = sign;
        }
        else
        {
            prefix = sign + prefix;
            v = 1.0 / v;
            // Note fractions are whole: 1 / (1/3 in float) is 3, not 2.9999999.
            if (std::abs (v - std::round (v)) < reciprocalSnap)
                v = std::round (v);
            units = {};
            if (isPowerOfTwoFrom2 (std::round (3.0 * v)))
            {
                units = "dot";
                v = std::round (3.0 * v / 2.0);
            }
            else if (isPowerOfTwoFrom2 (std::round (v / 3.0)))
            {
                units = "trip";
                v = std::round (2.0 * v / 3.0);
            }
        }
    }
    else if (prefix == ":1")
    {
        const double r = 1.0 / (1.0 - v);
        prefix = (std::isinf (r) ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")) : juce::String (r, 1)) + ":";
        v = 1.0;
        scale = false;
    }

    if (scale && v >= 1000.0)
    {
        units = units == "ms" ? juce::String ("s") : "k" + units;
        v /= 1000.0;
    }

    if (units == "semis" && fullRange.start >= 0.0f && fullRange.end > transpositionLimit)
        return noteName (v);

    return prefix + numberText (v) + " " + units;
}

namespace
{
/** A bar's ground colours are estimates: one ink serves both grounds only with this much to spare. */
constexpr double sharedInkMargin = 1.15;

/** Draws a text in one colour inside a part of its label and in another outside it; where both
    colours are the same, once, so that no pixel along the part's edge is inked twice. */
template <typename DrawText>
void drawInParts (juce::Graphics& g, juce::Rectangle<int> part, juce::Colour inkInside, juce::Colour inkOutside, DrawText&& drawText)
{
    if (part.isEmpty() || inkInside == inkOutside)
    {
        drawText (part.isEmpty() ? inkOutside : inkInside);
        return;
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (part))
            drawText (inkInside);
    }
    juce::Graphics::ScopedSaveState state (g);
    g.excludeClipRegion (part);
    drawText (inkOutside);
}
} // namespace

//==============================================================================
bool NameAndValueLabel::isRotated() const
{
    return (float) getHeight() >= 1.5f * (float) getWidth() && ! owner.alwaysKnob;
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool rotated = isRotated();
    if (! rotated && (w < 10 || isBeingEdited()))
        return;

    const auto asked = findColour (textColourId);
    const bool enabled = isEnabledWithParents (owner);
    auto inkOn = [&] (std::initializer_list<juce::Colour> grounds, juce::Colour ground)
    {
        const auto ink = readableOnAll (rotated && ! enabled ? asked.withMultipliedSaturation (0.5f) : asked, grounds, *this);
        return enabled ? ink : dimmedReadableOn (ink, ground, *this);
    };

    auto drawText = [&] (juce::Colour ink)
    {
        g.setColour (ink);
        if (rotated)
        {
            const float f = (float) juce::jmin (15, w);
            juce::Graphics::ScopedSaveState state (g);
            g.setFont (juce::Font (f));
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                             (float) w / 2.0f, (float) h - f / 2.0f));
            g.drawText (getText(), juce::Rectangle<float> ((float) w / 2.0f - f / 2.0f, (float) h - f, (float) h - 3.0f, f),
                        juce::Justification::centred, false);
            return;
        }
        g.setFont (getFont());
        g.drawFittedText (maskedLabelText (getName(), getText()), getLocalBounds().reduced (3), getJustificationType(),
                          juce::jmax (1, h - 6), getMinimumHorizontalScale());
    };

    // Over a bar the text crosses the bar's body (its shade fading into its deep colour, inside
    // a lighter outline) and the empty track beside it: each part is written in a colour that
    // reads on what lies under it. The body's part is the pixels the bar covers whole; the
    // bar's anti-aliased edge goes with the track.
    const auto bar = owner.barBody().translated ((float) -getX(), (float) -getY());
    if (bar.isEmpty())
    {
        const auto ground = groundUnder (*this);
        const auto groove = owner.faderTrack();
        if (groove.isEmpty())
        {
            drawText (inkOn ({ ground }, ground));
            return;
        }
        // A fader's label crosses the fader's narrow track (a standing fader's runs down through
        // the text, a lying one's runs along behind it), which is filled in a colour of its own:
        // the text over the track is written in a colour that reads on it.
        const auto trackFill = ground.withAlpha (1.0f).overlaidWith (owner.findColour (skinColour34).withAlpha ((juce::uint8) 0xbf));
        const auto track = groove.translated ((float) -getX(), (float) -getY()).getSmallestIntegerContainer();
        drawInParts (g, track, inkOn ({ trackFill }, trackFill), inkOn ({ ground }, ground), drawText);
        return;
    }
    const auto body = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (bar.getX()), (int) std::ceil (bar.getY()),
                                                                (int) std::floor (bar.getRight()), (int) std::floor (bar.getBottom()));
    // The bar is laid over the track, see-through while the slider cannot be used.
    const auto track = findColour (skinColour34).withAlpha (1.0f);
    auto onTrack = [&] (float brightness) { return track.overlaidWith (owner.shadeColour.withMultipliedBrightness (brightness)); };
    const auto shade = onTrack (1.0f), shadeTop = onTrack (0.9f), outlineTop = onTrack (1.1f), outlineBottom = onTrack (1.3f);
    const auto bodyInk = inkOn ({ shade, shadeTop, outlineTop, outlineBottom }, shade);
    auto trackInk = inkOn ({ track, outlineTop, outlineBottom }, track);
    // Where the body's ink reads on the track as well, the whole text takes it: split, the part
    // of it on the track's narrow rim beside the bar would show in the track's ink against the
    // bar's body next to it, which it need not read on.
    bool bodyInkReadsOnTrack = true;
    for (auto ground : { track, outlineTop, outlineBottom })
        bodyInkReadsOnTrack = bodyInkReadsOnTrack && contrastRatio (bodyInk, ground) >= sharedInkMargin * minTextContrast;
    if (bodyInkReadsOnTrack)
        trackInk = bodyInk;
    drawInParts (g, body, bodyInk, trackInk, drawText);
}
