/*
 * Shows a sample player's play mode as a glyph and moves it on with each press. A press reads the
 * mode and clip length from the player, lets nextMode pick the follower against loopThreshold, and
 * writes the result back, switching looping on or off where the mode needs it. The player's change
 * message then returns to this toggle as a listener and repaints it. No copy of the mode is kept:
 * paint reads it from the player afresh.
 */
#include "ui/deck/PlayModeToggle.h"

#include "sampler/BarArithmetic.h"
#include "ui/deck/PlayerStateIcon.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Frame of the toggle. */
constexpr float frameThickness = 1.5f, frameCorner = 4.0f;
constexpr juce::uint8 frameAlpha = 0x80;
/** The label's font height and the strip it is centred in. */
constexpr float labelFontHeight = 12.0f;
constexpr int labelStripHeight = 20;
/** The one-shot arrow: line thickness, head width and length. */
constexpr float arrowThickness = 4.0f, arrowHead = 10.0f;
/** The gated glyph: line thickness, inset from the sides and half the height of its end ticks. */
constexpr float gatedThickness = 2.5f, gatedInset = 7.0f, gatedTick = 5.0f;
/** Skin icons of the loop and track glyphs. */
constexpr int loopIcon = 23, trackIcon = 38;
} // namespace

PlayModeToggle::PlayModeToggle (SamplePlayer* p) : player (p)
{
    setTooltip ("Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
    if (p != nullptr)
        p->addChangeListener (this);
}

PlayModeToggle::~PlayModeToggle()
{
    // The player holds plain pointers to its listeners, so a toggle that goes first must take
    // itself off the list. If the player went first, the weak reference is null and nothing is
    // left to do.
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

double PlayModeToggle::loopThreshold() const
{
    const auto measure = BarArithmetic::measureLength (sharedData->getSampleRate(),
                                                       sharedData->playHead.getStoredPosition());
    // A fraction of a sample is cut before the share is taken: a measure of 88200.6 counts as
    // 88200 and gives a threshold of 70560.
    return (double) (int) measure * loopShareOfMeasure;
}

int PlayModeToggle::nextMode (int mode, int clipLength, double threshold) noexcept
{
    switch (mode)
    {
        case SamplePlayer::loopMode:    return SamplePlayer::oneShotMode;
        case SamplePlayer::oneShotMode: return SamplePlayer::gatedMode;
        // The comparison is inclusive: with a threshold of 70560, a clip of 70560 samples goes to
        // loop and one of 70559 to one-shot.
        case SamplePlayer::gatedMode:   return (double) clipLength >= threshold ? SamplePlayer::loopMode : SamplePlayer::oneShotMode;
        default:                        return mode;
    }
}

void PlayModeToggle::mouseDown (const juce::MouseEvent&)
{
    auto* p = player.get();
    if (p == nullptr)
        return;

    const int mode = p->playMode;
    // A clip that is loading or missing counts as empty.
    const int length = p->clip != nullptr && ! p->clip->isLoading() ? p->getClipLength() : 0;
    // Length 0 is below a positive threshold, so an empty gated player goes to one-shot and is not
    // set looping.
    const int next = nextMode (mode, length, loopThreshold());

    if (mode == SamplePlayer::loopMode || mode == SamplePlayer::oneShotMode)
    {
        if (p->isLooping())
            p->setLooping (false);
        p->playMode = next;
    }
    else if (mode == SamplePlayer::gatedMode)
    {
        if (next == SamplePlayer::loopMode)
            p->setLooping (true);
        p->playMode = next;
    }

    // Track mode skips both branches but still gets here, so a click refreshes and announces the
    // player without the toggle writing its mode.
    p->refreshMode();
    p->sendChangeMessage();
    repaint();
}

void PlayModeToggle::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (skinColour20).withAlpha (frameAlpha));
    // Inset by one pixel because the line is centred on this edge: at 1.5 thick it covers 0.25 to
    // 1.75 and is not clipped.
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, frameCorner, frameThickness);

    g.setColour (findColour (skinColour06));
    g.setFont (juce::Font (labelFontHeight, juce::Font::italic));
    g.drawText ("mode", 0, 0, w, labelStripHeight, juce::Justification::centred, false);

    if (auto* p = player.get())
        paintGlyph (g, p->playMode);
}

void PlayModeToggle::paintGlyph (juce::Graphics& g, int mode)
{
    const int w = getWidth(), h = getHeight();
    // Two thirds of the height serves as both the height of the glyph band and the y of its
    // middle: at h = 60 the band runs from 20 to 60 with its middle at 40, and the icon box from
    // 24 to 56.
    const int gy = (2 * h) / 3;
    const float y = (float) gy;
    const juce::Rectangle<int> box (4, h - gy + 4, juce::jmax (w - 8, 0), juce::jmax (gy - 8, 0));

    g.setColour (findColour (skinColour06));
    switch (mode)
    {
        case SamplePlayer::loopMode:
        case SamplePlayer::trackMode:
        {
            auto icon = PlayerStateIcon::copyIcon (*this, mode == SamplePlayer::loopMode ? loopIcon : trackIcon);
            if (! box.isEmpty() && ! icon->getDrawableBounds().isEmpty())
                icon->drawWithin (g, box.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
            break;
        }
        case SamplePlayer::oneShotMode:
        {
            juce::Path arrow;
            arrow.addArrow ({ 5.0f, y, (float) w - 10.0f, y }, arrowThickness, arrowHead, arrowHead);
            g.fillPath (arrow);
            break;
        }
        case SamplePlayer::gatedMode:
        {
            const float right = (float) w - gatedInset;
            g.drawLine (gatedInset, y, right, y, gatedThickness);
            g.drawLine (gatedInset, y - gatedTick, gatedInset, y + gatedTick, gatedThickness);
            g.drawLine (right, y - gatedTick, right, y + gatedTick, gatedThickness);
            break;
        }
        default:
            break;
    }
}
