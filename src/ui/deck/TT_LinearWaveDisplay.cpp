/*
 * Draws the scrolling waveform strip into a fixed off-screen image, then scales that image onto
 * the component twice, the second time mirrored. The timer gathers the values the strip depends on
 * and asks for a repaint when they change, when a linked player sounds or while the overview is
 * unfinished. Within a paint the order matters: shading, waveform with speed bar, then loop region
 * build up the image through one shared graphics context, and the composite step copies it to the
 * screen. Mouse offsets go to the owned scratcher, and dropped items go to the deck or its
 * library.
 */
#include "ui/deck/TT_LinearWaveDisplay.h"

#include "library/DeckLibrary.h"
#include "params/MidiParam.h"
#include "processor/Turntable.h"
#include "sampler/PlayerSounding.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
const juce::String noPlayHeadMessage ("Play-head not set by host. Please restart plugin");
const juce::String tooltipText ("Turntables \nControllable with vinyl, midi, or mouse");

/** Measures longer than this many beats are shaded as this many. */
constexpr int maxBeatsPerBar = 20;
/** The faint white that starts each measure band. */
constexpr juce::uint8 shadeAlpha = 0x0D;
/** Image pixels of speed bar per unit of deck speed. */
constexpr float speedBarPixels = 25.0f;
/** The speed glow reaches this many times further than the bar. */
constexpr float glowReach = 3.0f;
constexpr juce::uint8 speedBarAlpha = 0x66, glowAlpha = 0xCC, outlineAlpha = 0xCC, loopAlpha = 0x59;
constexpr float outlineThickness = 1.5f, dragOutlineThickness = 2.0f;
constexpr float waveHue = 0.3f;
/** The repaint follows the tempo: one per thirty-second of a four-beat measure. */
constexpr double sixtyFourthOfBar = 0.0625;
constexpr double fallbackBpm = 120.0;
// Exclusive limits, in milliseconds, on half the repaint interval. The doubled result therefore
// stays between 20 and 1999 ms, which admits tempos above 3.75 and below 375.
constexpr double minIntervalHalf = 10.0, maxIntervalHalf = 1000.0;

// The result lies between 2 and 20, so callers can divide by it: a numerator of 4 gives 4, 32
// gives 20, and 1 or a missing signature gives 2.
int beatsPerBar (const juce::AudioPlayHead::PositionInfo& p) noexcept
{
    const auto signature = p.getTimeSignature();
    if (! signature.hasValue())
        return 2;
    const int n = juce::jmin (signature->numerator, maxBeatsPerBar);
    return n < 3 ? 2 : n;
}
} // namespace

TT_LinearWaveDisplay::TT_LinearWaveDisplay (Turntable& deckToShow)
    : deck (deckToShow), scratcher (std::make_unique<MouseScratcher> (&deckToShow))
{
    // This context draws into the pixels of the image member, so it must not outlive it.
    imageGraphics = std::make_unique<juce::Graphics> (image);
    addAndMakeVisible (upperView);
    addAndMakeVisible (tabView);
    // JUCE does not paint what lies behind an opaque component, so paint has to fill the whole
    // strip before any of its early returns.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startTimer (firstRepaintMs);
}

TT_LinearWaveDisplay::~TT_LinearWaveDisplay()
{
    // The timer stops first, so that no tick reaches members that are being torn down. The
    // scratcher was given a pointer to the deck, which is held by reference here and must outlive
    // the strip.
    stopTimer();
    scratcher.reset();
    imageGraphics.reset();
}

//==============================================================================
void TT_LinearWaveDisplay::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the mini views (relayed or not) belong to them.
    if (e.originalComponent != this)
        return;
    // Offsets count from the point of the press, so a scratch starts from zero wherever the strip
    // is grabbed. Drags use the same conversion and continue from there without a jump.
    scratcher->press (MouseScratcher::waveformScratchValue (e.getOffsetFromDragStart().toFloat()));
}

void TT_LinearWaveDisplay::mouseDrag (const juce::MouseEvent& e)
{
    scratcher->drag (MouseScratcher::waveformScratchValue (e.getOffsetFromDragStart().toFloat()));
}

void TT_LinearWaveDisplay::mouseUp (const juce::MouseEvent&)
{
    scratcher->release();
}

//==============================================================================
float TT_LinearWaveDisplay::barPhase (const juce::AudioPlayHead::PositionInfo& p) noexcept
{
    if (const auto bpm = p.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0f;
    const double q = p.getPpqPosition().orFallback (0.0);
    const double b = (double) beatsPerBar (p);
    // At beat 5.5 with four beats the remainder is 1.5, giving 0.375. A negative position, as in a
    // pre-roll, leaves a negative remainder and falls back to 0, as does a value that is not
    // finite.
    const double e = std::fmod (q, b) / b;
    return std::isfinite (e) && e >= 0.0 && e < 1.0 ? (float) e : 0.0f;
}

// At 48000 Hz, four beats and tempo 120 this is 48000 * 4 * 0.5 = 96000. A missing tempo counts as
// half a second per beat. A tempo of zero yields infinity, which paintLoopRegion rejects.
double TT_LinearWaveDisplay::samplesPerMeasure (double sampleRate, const juce::AudioPlayHead::PositionInfo& p) noexcept
{
    if (! p.getTimeSignature().hasValue())
        return 44100.0;
    const auto bpm = p.getBpm();
    const double secondsPerBeat = bpm.hasValue() ? 60.0 / *bpm : 0.5;
    return sampleRate * beatsPerBar (p) * secondsPerBeat;
}

int TT_LinearWaveDisplay::repaintIntervalFor (double bpm) noexcept
{
    // Tempo 120 gives 500 * 0.0625 = 31.25 and so an interval of 62 ms; a stopped tempo of 0 is
    // given the same. Tempo 400 gives 9.375, below the limit, and returns 0. The negated range
    // test also turns away NaN.
    const double t = bpm == 0.0 ? 31.25 : 60000.0 / bpm * sixtyFourthOfBar;
    if (! (t > minIntervalHalf && t < maxIntervalHalf))
        return 0;
    return juce::jmax (1, (int) (2.0 * t));
}

void TT_LinearWaveDisplay::timerCallback()
{
    const auto position = sharedData->playHead.getStoredPosition();
    const auto bpm = position.getBpm().orFallback (fallbackBpm);
    if (const int interval = repaintIntervalFor (bpm); interval > 0 && interval != getTimerInterval())
        startTimer (interval);

    // A sounding player scrolls its audio through the strip; otherwise the strip changes only
    // with what it reads of the deck and the host.
    bool sounding = false;
    // A player counts only if its own link points back to this deck; empty entries are skipped.
    for (auto* player : deck.linkedPlayers)
        sounding = sounding || (player != nullptr && player->linkedTurntable == &deck && isPlayerSounding (*player));
    // The deck runs on at rest; its place only shows in a loop roll's region.
    const auto* length = deck.param (Turntable::sliceLengthIndex);
    // Read once, so that both uses in the list below agree even if the value changes meanwhile.
    const double roll = deck.rollLength.load();
    // These are values paint reads. Anything new that paint depends on needs a place here too, or
    // a resting strip would keep showing its old state.
    const bool moved = shown.update ({ (double) barPhase (position), (double) deck.FreqShift.getPlainValue(),
                                       roll, roll > 0.0 ? deck.rollPosition.load() : 0.0,
                                       length != nullptr ? (double) length->getPlainValue() : 0.0,
                                       (double) zoom.getValue(), sharedData->getSampleRate(),
                                       deck.getPlayHead() != nullptr ? 1.0 : 0.0, dragOver ? 1.0 : 0.0 });
    if (moved || sounding || ! overviewComplete)
        repaint();
}

//==============================================================================
void TT_LinearWaveDisplay::resized()
{
    // Each view gets half the height less a margin of 4 pixels above and below: at height 100 they
    // span 4 to 46 and 54 to 96.
    const int h = getHeight();
    upperView.setBounds (4, 4, 220, h / 2 - 8);
    tabView.setBounds (4, 4 + h / 2, 220, h / 2 - 8);
    imageGraphics = std::make_unique<juce::Graphics> (image);
}

void TT_LinearWaveDisplay::paint (juce::Graphics& g)
{
    refreshColors();
    const auto well = findColour (skinColour34);
    g.fillAll (well);
    // The views of the switcher write their texts on the strip's well.
    setColour (textGroundColourId, well);

    if (deck.getPlayHead() == nullptr)
    {
        g.setColour (readableOn (juce::Colours::orangered, well, *this));
        g.drawText (noPlayHeadMessage, getLocalBounds(), juce::Justification::centred);
        return;
    }

    const float z = (float) (double) zoom.getValue();
    // The zoom is a divisor in the shading and the loop region; the negated test stops NaN as well
    // as zero and negative values.
    if (getWidth() == 0 || ! (z > 0.0f) || ! image.isValid() || imageGraphics == nullptr)
        return;

    const auto position = sharedData->playHead.getStoredPosition();
    const double rate = sharedData->getSampleRate();
    const float e = barPhase (position);

    if (rate != 0.0)
        paintShading (z, e);
    // A zoom change asks for a finer clip overview, built aside: until it is installed the coarser
    // one shows, and the timer's next repaint picks the new one up.
    overviewComplete = deck.updateArray (imageWidth, z);
    paintWaveform (e);
    if (rate != 0.0)
        paintLoopRegion (z, rate, position);

    composite (g);

    if (dragOver)
    {
        // Drawn on the strip itself after the image was scaled, so its thickness does not depend
        // on the strip's size.
        g.setColour (juce::Colours::goldenrod);
        g.drawRect (getLocalBounds().toFloat(), dragOutlineThickness);
    }
    paintBorder (g, this);
}

void TT_LinearWaveDisplay::paintShading (float z, float e)
{
    auto& ig = *imageGraphics;
    // Wipes the previous frame, so shading has to come before everything else drawn into the
    // image.
    image.clear (image.getBounds());

    const auto white = juce::Colours::white.withAlpha (shadeAlpha);
    // The ends of the strip usually fall inside a measure band and need the shade it has faded to
    // there. At zoom 2 and phase 0.25 the left end is a quarter into its measure: 0 - 0.25 + 1
    // gives 0.75 of the white.
    const float proportion = juce::jlimit (0.0f, 1.0f, (z / 2.0f - std::floor (z / 2.0f)) - e + 1.0f);
    const auto a = juce::Colours::transparentBlack.interpolatedWith (white, proportion);

    juce::ColourGradient shade (a, 0.0f, 0.0f, a, (float) imageWidth, 0.0f, false);
    for (float o = -1.0f; o <= z + 1.0f; o += 1.0f)
    {
        // Turns a measure start into a share of the width. At zoom 4 and phase 0.5 the starts fall
        // at 0.125, 0.375, 0.625 and 0.875; those outside the strip are skipped.
        const float t = (o - e) / z;
        if (! (t > 0.0f && t < 1.0f))
            continue;
        // A transparent stop just before the white one makes a hard edge, after which the white
        // fades out towards the next measure. It is left out where it would not lie after the
        // gradient's first stop.
        if (t - 0.001f > 0.0f)
            shade.addColour (t - 0.001f, juce::Colours::transparentBlack);
        shade.addColour (t, white);
    }
    ig.setGradientFill (shade);
    ig.fillAll();
}

void TT_LinearWaveDisplay::paintWaveform (float e)
{
    auto& ig = *imageGraphics;
    constexpr float W = (float) imageWidth, H = (float) imageHeight;
    // The points just asked for: the deck's array may hold more, left from a larger request.
    const int n = juce::jmin ((int) deck.overviewArray.size(), imageWidth);
    const float* levels = deck.overviewArray.data();

    waveColour = findColour (skinColour05).withRotatedHue (waveHue);
    waveFill = juce::ColourGradient (waveColour, 0.0f, H / 2.0f, waveColour, W, H / 2.0f, false);
    wavePath.clear();
    // The baseline is the image's bottom edge, which composite places on the strip's centre line.
    // A level of 0.25 is drawn at y = 75.
    wavePath.startNewSubPath (0.0f, H);
    for (int i = 0; i < n; ++i)
    {
        const float before = i > 0 ? levels[i - 1] : 0.0f;
        if (i % 2 == 0)
        {
            // Louder audio is brighter and warmer; both ends fade to black.
            const float fade = 1.0f - 2.0f * std::abs ((float) i - (float) n / 2.0f) / W;
            // The preceding level sets the colour: 0.5 gives saturation 0.4, brightness 0.3 and a
            // hue turn of 0.05, before the fade. With 800 points the fade is 0 at the first and 1
            // at point 400.
            waveFill.addColour ((double) i / n, waveColour.withSaturation (0.3f + 0.2f * before)
                                                      .withBrightness (0.05f + 0.5f * before)
                                                      .withRotatedHue ((1.0f - before) * 0.1f)
                                                      .withMultipliedBrightness (fade));
        }
        wavePath.lineTo ((float) i, H - levels[i] * H);
    }
    wavePath.lineTo (W, H);
    // Points are laid one pixel apart and then stretched, so 400 points are scaled by two. Without
    // points the division would have no finite result.
    if (n > 0)
        wavePath.applyTransform (juce::AffineTransform::scale (W / (float) n, 1.0f));

    if (wavePath.getLength() > 0.0f)
    {
        ig.setGradientFill (waveFill);
        ig.fillPath (wavePath);
    }

    const auto c1 = waveColour.withBrightness (1.0f).withSaturation (0.6f).withAlpha (outlineAlpha);
    const auto c2 = c1.withRotatedHue (0.15f).withMultipliedBrightness (0.2f);
    // A radial gradient: the outline is brightest at the middle of the image and darkens, with a
    // turned hue, over about 206 pixels.
    ig.setGradientFill (juce::ColourGradient (c1, W / 2.0f, H / 2.0f, c2, W / 4.0f, H, true));
    ig.strokePath (wavePath, juce::PathStrokeType (outlineThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // The deck's speed: a bar left of the centre line playing forwards, right of it backwards.
    const float s = speedBarPixels * deck.FreqShift.getPlainValue();
    // At rest there is neither bar nor glow, and the gradients below would have no length.
    if (! std::isfinite (s) || s == 0.0f)
        return;
    const auto cs = juce::Colours::yellowgreen.withRotatedHue (s / 200.0f).withAlpha (speedBarAlpha).withRotatedHue (0.1f * e);
    // Speed 1 gives s = 25 and a bar from 375 to 400; speed -2 gives s = -50 and a bar from 400 to
    // 450. The gradient's clear end follows the sign by itself, but the rectangle needs a positive
    // width, hence the two cases.
    ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, W / 2.0f - s, 0.0f, cs, W / 2.0f, 0.0f, false));
    if (s > 0.0f)
        ig.fillRect (W / 2.0f - s, 0.0f, s, H);
    else
        ig.fillRect (W / 2.0f, 0.0f, -s, H);

    const float last = n > 0 ? levels[n - 1] : 0.0f;
    const auto bc = juce::Colours::blanchedalmond.withAlpha (glowAlpha).withRotatedHue (0.5f * last).withMultipliedBrightness (0.5f * last + 0.5f);
    // At speed 1 the glow runs from 325 to 400 and peaks at 399.25, just short of the centre line.
    // Both ends are transparent, so filling the whole waveform path lights only that stretch, and
    // only where there is audio.
    juce::ColourGradient glow (juce::Colours::transparentBlack, W / 2.0f - glowReach * s, 0.0f, juce::Colours::transparentBlack, W / 2.0f, 0.0f, false);
    glow.addColour (0.99, bc);
    ig.setGradientFill (glow);
    ig.fillPath (wavePath);
}

void TT_LinearWaveDisplay::paintLoopRegion (float z, double rate, const juce::AudioPlayHead::PositionInfo& position)
{
    const double loop = deck.rollLength.load();
    if (! (loop > 0.0))
        return;
    const double s = samplesPerMeasure (rate, position);
    auto* length = deck.param (Turntable::sliceLengthIndex);
    if (! (s > 0.0) || ! std::isfinite (s) || length == nullptr)
        return;

    constexpr float W = (float) imageWidth, H = (float) imageHeight;
    // The strip spans z * s samples. With 96000 per measure, zoom 2 and a roll position of 48000
    // the offset is 0.25 of 800, so x = 200; the region moves left as the position grows. Its
    // width comes from the slice length parameter, taken in measures: 0.25 at zoom 2 is 100
    // pixels.
    const float x = W / 2.0f - (float) (deck.rollPosition.load() / ((double) z * s)) * W;
    imageGraphics->setColour (findColour (skinColour05).withAlpha (loopAlpha));
    imageGraphics->fillRect (x, 2.0f, length->getPlainValue() / z * W, H);
}

void TT_LinearWaveDisplay::composite (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Smooth resampling of the image costs more than drawing the waveform itself; the strip's
    // soft gradients show no difference.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    if (w > h)
    {
        // The lower half is the upper one upside down: the audio grows out of the centre line.
        const float sx = (float) w / imageWidth, sy = (float) (h / 2) / imageHeight;
        g.drawImageTransformed (image, juce::AffineTransform::scale (sx, sy));
        // Shifting by twice the halved height, not by the height, makes both copies meet exactly:
        // at height 101 each has its baseline at 50.
        g.drawImageTransformed (image, juce::AffineTransform::scale (sx, -sy).translated (0.0f, (float) (2 * (h / 2))));
        return;
    }

    // Upright: time runs downwards and the audio grows out of the vertical centre line.
    const float sx = (float) h / imageWidth, sy = (float) (w / 2) / imageHeight;
    const auto scaled = juce::AffineTransform::scale (sx, sy);
    // Both transforms swap the axes. This copy is also flipped into the right half, the next one
    // fills the left; at width 100 their baselines land at x = 49 and 50.
    g.drawImageTransformed (image, scaled.followedBy ({ 0.0f, -1.0f, (float) (w - 1), 1.0f, 0.0f, 0.0f }));
    g.drawImageTransformed (image, scaled.followedBy ({ 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f }));
}

//==============================================================================
bool TT_LinearWaveDisplay::isInterestedInDragSource (const SourceDetails& source)
{
    const auto d = source.description.toString();
    // Keep these cases in step with the branches of itemDropped, which tests the same
    // descriptions.
    return d == "File Tree" || d.startsWith ("/") || d.startsWith ("~") || d == "track" || juce::URL::isProbablyAWebsiteURL (d);
}

void TT_LinearWaveDisplay::itemDragEnter (const SourceDetails& source)
{
    if (! isInterestedInDragSource (source))
        return;
    dragOver = true;
    repaint();
}

void TT_LinearWaveDisplay::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void TT_LinearWaveDisplay::itemDropped (const SourceDetails& source)
{
    const auto d = source.description.toString();
    if (d == "File Tree")
    {
        // The source component can be gone by the time of the drop; the cast then yields null and
        // nothing is loaded.
        if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (source.sourceComponent.get()))
            loadFile (tree->getSelectedFile (0));
    }
    else if (d == "track")
    {
        // Library tracks are loaded by the library's own views.
    }
    else if (d.startsWith ("/") || d.startsWith ("~"))
    {
        loadFile (juce::File (d));
    }
    else if (juce::URL::isProbablyAWebsiteURL (d))
    {
        if (deck.library != nullptr)
            deck.library->downloadFile (juce::URL (d));
    }

    // JUCE sends no itemDragExit after a drop, so the outline has to be switched off here.
    dragOver = false;
    repaint();
}

void TT_LinearWaveDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    // Any file drag may hover, but a drop of several files is ignored as a whole.
    if (files.size() != 1)
        return;
    const juce::File file (files[0]);
    if (file.isDirectory())
    {
        // A folder goes to the library and never to the deck; if the deck has no library the drop
        // does nothing.
        if (deck.library != nullptr)
            deck.library->scanDirectory (file);
        return;
    }
    loadFile (file);
}

void TT_LinearWaveDisplay::loadFile (juce::File file)
{
    deck.addAudio (file);
}

juce::String TT_LinearWaveDisplay::getTooltip()
{
    return tooltipText;
}
