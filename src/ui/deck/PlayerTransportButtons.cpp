/*
 * Draws a player's transport buttons from its live state. The four small buttons share one paint,
 * whose face and icon are settled by each subclass's isLit and showsOnIcon. The launch button
 * builds its own outline, colour and icon, and uses a timer for changes that come without a
 * message: change messages or faceColour start it, and timerCallback stops it once faceMoves is
 * false. Players are held weakly and listened to, so replacing one goes through listenToPlayer.
 */
#include "ui/deck/PlayerTransportButtons.h"

#include "ui/deck/PlayerStateIcon.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** The launch face's gradient ends are the colours scaled by this in red, green and blue. */
constexpr float shadeFactor = 5.0f / 7.0f;
/** Outline thickness of the launch button. */
constexpr float launchOutline = 1.5f;
/** Brightness lift of a hovered launch button. */
constexpr float launchHoverLift = 1.2f;
/** Blink colours: recording, and waiting for a synced start or stop. */
constexpr juce::uint8 recordingBlinkAlpha = 0xb2, waitingBlinkAlpha = 0x80;

juce::Colour scaledRgb (juce::Colour c, float factor)
{
    // Factors from 0 to 1 keep a channel within 0 to 255; 210 at 5/7 becomes 150. Alpha is left
    // alone, so a translucent blink colour stays as translucent when shaded.
    auto channel = [factor] (juce::uint8 v) { return (juce::uint8) juce::roundToInt ((float) v * factor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

/** Moves a button's listening from the player it held to the next one. */
void listenToPlayer (juce::WeakReference<SamplePlayer>& held, SamplePlayer* next, juce::ChangeListener& listener)
{
    // The old registration goes first, so handing in the same player again leaves just one, and
    // null only detaches.
    if (auto* p = held.get())
        p->removeChangeListener (&listener);
    held = next;
    if (next != nullptr)
        next->addChangeListener (&listener);
}

/** Draws an icon into an area: centred keeping its proportions, or stretched to fill it. */
void drawIcon (juce::Graphics& g, juce::Drawable* icon, juce::Rectangle<int> area, bool stretch)
{
    if (icon == nullptr || area.isEmpty() || icon->getDrawableBounds().isEmpty())
        return;
    icon->drawWithin (g, area.toFloat(),
                      stretch ? juce::RectanglePlacement::stretchToFit : juce::RectanglePlacement::centred, 1.0f);
}
} // namespace

//==============================================================================
PlayerStateButton::~PlayerStateButton()
{
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

void PlayerStateButton::setPlayer (SamplePlayer* newPlayer)
{
    listenToPlayer (player, newPlayer, *this);
    repaint();
}

bool PlayerStateButton::playerIsPlaying()
{
    auto* p = player.get();
    return p != nullptr && p->isPlaying();
}

bool PlayerStateButton::playerIsRecording() const
{
    auto* p = player.get();
    return p != nullptr && p->recording;
}

bool PlayerStateButton::playerPassesThrough() const
{
    auto* p = player.get();
    return p != nullptr && p->playerState == SamplePlayer::stackingState;
}

void PlayerStateButton::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The face always shows the button's normal colour: the lit rule, not the press, tells on from off.
    paintAsButton (g, *this, isMouseOver (false), false, isLit());

    auto* shared = getMidiParam()->getSharedValue();
    const auto icon = showsOnIcon() ? shared->getOnIcon() : shared->getIcon();
    // The smaller fifth is the margin on all four sides: 50 by 30 gives 6, leaving 38 by 18 for
    // the icon.
    const int d = juce::jmin (w / 5, h / 5);
    drawIcon (g, icon.get(), { d, d, w - 2 * d, h - 2 * d }, false);
}

//==============================================================================
LaunchButton::LaunchButton (MidiParam* launchParameter) : QV_Button (launchParameter) {}

LaunchButton::~LaunchButton()
{
    stopTimer();
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

void LaunchButton::setPlayer (SamplePlayer* newPlayer)
{
    listenToPlayer (player, newPlayer, *this);
    repaint();
}

void LaunchButton::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    QV_Button::changeListenerCallback (source);
    // A playing clip needs the timer started here, since faceColour starts it only for the two
    // waiting states.
    if (faceMoves() && ! isTimerRunning())
        startTimer (blinkTimerMs);
}

bool LaunchButton::faceMoves()
{
    auto* p = player.get();
    return p != nullptr && (p->playerState == SamplePlayer::changingState || p->isPlaying());
}

juce::Path LaunchButton::shape() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> area (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    juce::Path p;
    if (area.isEmpty())
        return p;

    // The smallest bound keeps neighbouring corners from overlapping: 60 by 60 has an area of 58
    // and r = 29, a full circle, while 100 by 60 keeps 29 and gets straight top and bottom sides.
    const float r = juce::jmin ((float) (getWidth() / 2), area.getWidth() / 2.0f, area.getHeight() / 2.0f);
    // Corner centres and the angle each corner's quarter turn starts at (clockwise from the top left).
    const juce::Point<float> centres[] = { { area.getX() + r, area.getY() + r }, { area.getRight() - r, area.getY() + r },
                                           { area.getRight() - r, area.getBottom() - r }, { area.getX() + r, area.getBottom() - r } };
    const float starts[] = { juce::MathConstants<float>::pi, 1.5f * juce::MathConstants<float>::pi, 0.0f,
                             0.5f * juce::MathConstants<float>::pi };
    bool first = true;
    for (int corner = 0; corner < 4; ++corner)
    {
        const float end = starts[corner] + juce::MathConstants<float>::halfPi;
        for (float a = starts[corner];; a += cornerStep)
        {
            // The last step is cut to the exact end angle: a quarter turn is about 1.571, so the
            // offsets run 0, 0.05 and so on to 1.55, then 1.571 instead of 1.6. The line to the
            // next corner's first point forms the side.
            const float angle = juce::jmin (a, end);
            const juce::Point<float> point (centres[corner].x + r * std::cos (angle), centres[corner].y + r * std::sin (angle));
            if (first)
                p.startNewSubPath (point);
            else
                p.lineTo (point);
            first = false;
            if (angle >= end)
                break;
        }
    }
    p.closeSubPath();
    return p;
}

int LaunchButton::blinkPhase() const
{
    auto* p = player.get();
    if (p != nullptr && p->getPlayHead() != nullptr)
    {
        // Whole quarter notes decide, odd ones being lit: 5.7 gives 1 and 6.2 gives 0. fmod keeps
        // the sign, so abs turns the -1 of position -3.2 into 1.
        const double q = sharedData->playHead.getStoredPosition().getPpqPosition().orFallback (0.0);
        return std::isfinite (q) ? (int) std::abs (std::fmod (std::trunc (q), 2.0)) : 0;
    }
    // An elapsed 0 to 299 ms gives 0 and 300 to 599 gives 1. The unsigned subtraction stays right
    // when the millisecond counter wraps.
    return (int) (((clock() - blinkStart) / blinkHalfPeriodMs) % 2);
}

juce::Colour LaunchButton::faceColour (juce::Colour base)
{
    auto* p = player.get();
    if (p == nullptr)
        return base;

    const int state = p->playerState;
    if (state != SamplePlayer::changingState && state != SamplePlayer::waitingToStopState)
        return p->getStateColour();

    // The blink's origin is taken only when this call starts the timer; one already running keeps
    // the earlier origin, so repaints do not restart the phase.
    if (! isTimerRunning())
    {
        startTimer (blinkTimerMs);
        blinkStart = clock();
    }
    if (blinkPhase() != 1)
        return base;
    return p->recording ? juce::Colours::darkred.withAlpha (recordingBlinkAlpha)
                        : juce::Colours::lightgreen.withAlpha (waitingBlinkAlpha);
}

int LaunchButton::iconIndex()
{
    auto* p = player.get();
    if (p == nullptr)
        return emptyIcon;
    const bool empty = PlayerStateIcon::showsEmpty (*p);
    // Marked before paint copies the icon, since the copy takes the outline as it is at that
    // moment.
    if (! empty && PlayerStateIcon::isPassThroughOneShot (*p))
        PlayerStateIcon::markPassThrough (*this);
    return PlayerStateIcon::choose (*p, empty, emptyIcon);
}

void LaunchButton::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const auto outline = shape();

    const auto k = findColour (skinColour01);
    auto e = faceColour (k);
    if (isMouseOverOrDragging())
        e = e.withMultipliedBrightness (launchHoverLift);

    g.setGradientFill (juce::ColourGradient (e, 0.0f, 0.0f, scaledRgb (k, shadeFactor), (float) w, (float) h, false));
    g.fillPath (outline);
    // The outline is one shade darker than the face at both ends: a base channel of 98 ends at 70
    // in the face and at 50 in the outline.
    g.setGradientFill (juce::ColourGradient (scaledRgb (e, shadeFactor), 0.0f, 0.0f,
                                             scaledRgb (k, shadeFactor * shadeFactor), (float) w, (float) h, false));
    g.strokePath (outline, juce::PathStrokeType (launchOutline));

    auto icon = PlayerStateIcon::copyIcon (*this, iconIndex());
    drawIcon (g, icon.get(), { w / 5, h / 5, 3 * w / 5, 3 * h / 5 }, true);
}

void LaunchButton::timerCallback()
{
    if (! faceMoves())
        stopTimer();
    // Repaints even on the tick that stops the timer, so that the settled face is shown.
    repaint();
}
