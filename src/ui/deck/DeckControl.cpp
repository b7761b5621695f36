/*
 * Builds one deck's panel: a track box that polls the deck for what is sounding, a self-drawn play
 * button, a joined sync and slip pair, the platter and the speed graph. The constructor creates
 * the children from the deck and its parameters, adds them, and sets the size last, because that
 * triggers the layout that uses them. The track box works out its texts in one method, which its
 * timer calls to look for a change and its paint calls to draw. Presses on children come back to
 * the panel through its own mouse listener and focus the deck. The free functions hold the set-up
 * that deck panels have in common.
 */
#include "ui/deck/DeckControl.h"

#include "processor/Turntable.h"
#include "processor/TurntableManager.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/TT_FreqGraph.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <cmath>

namespace
{
constexpr const char* tooltipText = "Deck Control \nControl some aspects of turntable play";
constexpr const char* syncTooltip = "Sync\nResync this turntables pitch, tempo and position";
constexpr const char* slipTooltip = "Slip Mode\nAutomatically resync this turntable whenever not scratching or looping";
/** "Play" flips on each learned MIDI press instead of following the key. */
constexpr int toggleMode = 1;
constexpr int playSide = 30, syncWidth = 40, pairHeight = 20, slipWidth = 20;
/** Gap between the play button and the sync pair, and the pair's drop below the box. */
constexpr int pairGap = 10, pairDrop = 5;
/** Half-turn share of the hue drift the state colour takes. */
constexpr float stateHueShare = 0.5f;
/** Step of the traced corner arcs, radians. */
constexpr float arcStep = 0.05f;
/** The skin's play triangle and pause bars. The face shows the deck's state, like the pads'
    state icons: the pause bars while the deck stands, the play triangle while it plays. */
constexpr int playIcon = 8, pauseIcon = 9;

MidiParam* deckParam (Turntable* deck, int index) { return deck != nullptr ? deck->param (index) : nullptr; }

StyleSheet* skinOf (juce::Component& c) { return dynamic_cast<StyleSheet*> (&c.getLookAndFeel()); }
} // namespace

void focusDeck (Turntable* deck)
{
    // Both the deck and its focus callback may be unset; a press then does nothing.
    if (deck != nullptr && deck->deckLink.focusEffects)
        deck->deckLink.focusEffects();
}

juce::String deckPanelId (const juce::String& prefix, Turntable* deck)
{
    // Without a deck the number is 0, so the prefix "DeckControl" gives "DeckControl0".
    return prefix + juce::String (deck != nullptr ? deck->deckNumber() : 0);
}

void setUpDeckPanel (juce::Component& panel)
{
    panel.setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    panel.setWantsKeyboardFocus (true);
    panel.setRepaintsOnMouseActivity (true);
    panel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // With true, presses on nested children also reach the panel's own handlers. A press on the
    // panel itself arrives twice, once directly and once through this registration, so those
    // handlers must bear being repeated. The panel has to remove the registration when it is
    // destroyed.
    panel.addMouseListener (&panel, true);
}

void configureSyncPair (QV_Button& sync, QV_Button& slip)
{
    sync.setName ("sync");
    sync.setTooltip (syncTooltip);
    sync.setColour (juce::TextButton::textColourOnId, juce::Colours::goldenrod);
    // The connected edges only square off the touching corners; the layout must still put slip
    // directly at sync's right edge.
    sync.setConnectedEdges (juce::Button::ConnectedOnRight);
    slip.setTooltip (slipTooltip);
    slip.setConnectedEdges (juce::Button::ConnectedOnLeft);
}

//==============================================================================
TT_Info::TT_Info (Turntable* d) : deck (d)
{
    startTimer (repaintMs);
}

juce::StringArray TT_Info::bandTexts() const
{
    SamplePlayer* playing = nullptr;
    if (deck != nullptr)
    {
        // List order decides when several linked players sound at once; later ones are ignored.
        for (auto* p : deck->linkedPlayers)
            if (p != nullptr && p->isLoaded() && p->isPlaying())
            {
                playing = p;
                break;
            }
        // The focused player is loaded from the atomic once, so the null check and the calls after
        // it use the same pointer even if the focus moves meanwhile.
        if (auto* focused = deck->currentPlayer.load(); playing == nullptr && focused != nullptr && focused->isLoaded() && focused->isPlaying())
            playing = focused;
    }
    if (playing == nullptr)
        return { "-", "-", "- 0:0:0" };

    // The name shown falls back from the track title to the clip's file name without extension,
    // then to a dash, so the top band is never blank while something plays.
    auto title = playing->getTrackTitle();
    if (title.isEmpty())
        title = playing->clip->getClipFile().getFileNameWithoutExtension();
    if (title.isEmpty())
        title = "-";

    const double rate = playing->getSampleRate();
    // Samples left divided by the rate: 441000 long at position 132300 and 44100 Hz leaves 7
    // seconds. A position past the end counts as 0, and so does a rate of 0, which would otherwise
    // be divided by.
    const double left = rate > 0.0 ? juce::jmax (0.0, ((double) playing->getClipLength() - (double) playing->shifter.playPosition) / rate) : 0.0;
    // Converting an infinite or NaN double to int is undefined, so such a value becomes 0 first.
    const int seconds = std::isfinite (left) ? (int) left : 0;
    // The parts are not padded with zeros: 3725 seconds reads "- 1:2:5".
    const auto time = "- " + juce::String (seconds / 3600) + ":" + juce::String (seconds / 60 % 60) + ":" + juce::String (seconds % 60);
    const double bpm = playing->getBPM();
    return { title, std::isfinite (bpm) ? juce::String (bpm, 1) + " bpm" : juce::String ("-"), time };
}

void TT_Info::timerCallback()
{
    // paint() stores the texts it draws in the same member, so after a repaint from another cause
    // the timer finds nothing new and does not ask for a second one.
    if (auto texts = bandTexts(); texts != shownTexts)
    {
        shownTexts = std::move (texts);
        repaint();
    }
}

void TT_Info::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    // A band is a third of the height up to the limit, with 2 px of it left as a gap. For a box
    // 150 high r is 19, the bands are 17 high and start at y 49, 68 and 87, which centres them.
    const int r = juce::jmin (h / 3, maxBandHeight);
    // Keeps the font height positive when the bands get too thin for r - 4.
    g.setFont (juce::Font (r >= 5 ? (float) juce::jmin (r - 4, 10000) : 0.1f));
    const int y0 = (int) ((float) h / 2.0f - 1.5f * (float) (r - 2));
    shownTexts = bandTexts();
    const auto& texts = shownTexts;
    const int textX[] = { 2, 2, 0 };
    for (int band = 0; band < 3; ++band)
    {
        const int y = y0 + band * r;
        g.setColour (findColour (skinColour00));
        g.fillRect (0, y, w, r - 2);
        g.setColour (findColour (skinColour06));
        // Text stays within the left half, because the deck panel lays its platter over the right
        // half of the box.
        g.drawText (texts[band], textX[band], y + 1, w / 2, r - 2, juce::Justification::centred, true);
    }
}

//==============================================================================
juce::Path TT_PlayPauseButton::outline() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The largest radius that fits inside a 1 px border: a 30 by 30 button gets 14, so with no
    // joined edges its outline is a circle.
    const float radius = (float) juce::jmin (getWidth() / 2 - 1, getHeight() / 2 - 1);
    const int edges = getConnectedEdges();
    const bool left = edges & juce::Button::ConnectedOnLeft, right = edges & juce::Button::ConnectedOnRight;
    const bool top = edges & juce::Button::ConnectedOnTop, bottom = edges & juce::Button::ConnectedOnBottom;

    juce::Path p;
    // Corners clockwise from the top left; each is square when a joined edge meets it.
    struct Corner { float x, y, cx, cy, start; bool square; };
    // Angles grow clockwise on screen since y points down: the top left arc starts at pi, its
    // leftmost point, and a quarter turn later ends at its top. Each arc therefore ends where the
    // edge to the next corner begins, and the order of the entries matters.
    const Corner corners[] = {
        { 1.0f, 1.0f, 1.0f + radius, 1.0f + radius, juce::MathConstants<float>::pi, left || top },
        { w - 1.0f, 1.0f, w - 1.0f - radius, 1.0f + radius, 1.5f * juce::MathConstants<float>::pi, right || top },
        { w - 1.0f, h - 1.0f, w - 1.0f - radius, h - 1.0f - radius, 0.0f, right || bottom },
        { 1.0f, h - 1.0f, 1.0f + radius, h - 1.0f - radius, 0.5f * juce::MathConstants<float>::pi, left || bottom },
    };
    bool first = true;
    for (const auto& c : corners)
    {
        auto add = [&p, &first] (float x, float y)
        {
            if (first) p.startNewSubPath (x, y); else p.lineTo (x, y);
            first = false;
        };
        if (c.square || radius <= 0.0f)
        {
            add (c.x, c.y);
            continue;
        }
        // Steps of 0.05 run from 0 to 1.55; the line to the next corner bridges the small rest of
        // the quarter turn.
        for (float a = 0.0f; a <= juce::MathConstants<float>::halfPi + 1.0e-4f; a += arcStep)
            add (c.cx + radius * std::cos (c.start + a), c.cy + radius * std::sin (c.start + a));
    }
    p.closeSubPath();
    return p;
}

void TT_PlayPauseButton::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // At 2 px or less the inner outline's scale below would be zero or negative.
    if (w <= 2 || h <= 2)
        return;
    // The hue shifts with the button's x position in its parent; at x 0 there is no shift.
    const float e = (float) getX() * 1.3f / 15000.0f;
    const bool playing = getMidiParam()->getValue() != 0.0f;
    const auto state = (playing ? findColour (skinColour25) : juce::Colours::olive).withRotatedHue (stateHueShare * e);

    const auto path = outline();
    const auto a = findColour (skinColour02).withRotatedHue (e);
    const auto b = findColour (skinColour00).darker (0.4f).withRotatedHue (e);
    g.setColour (b);
    g.fillPath (path);
    g.strokePath (path, juce::PathStrokeType (0.7f));

    auto v = a.interpolatedWith (state, 0.5f), u = b.interpolatedWith (state, 0.5f);
    if (isMouseOverOrDragging (true))
    {
        v = v.withMultipliedBrightness (1.5f);
        u = u.withMultipliedBrightness (1.5f);
    }
    g.setGradientFill (juce::ColourGradient (v, 0.0f, 0.0f, u, 0.0f, (float) h, false));
    auto inner = path;
    // Shrinks the outline to sit about 1 px further in: at width 30 its sides move from 1 and 29
    // to 1.93 and 28.07, so the 1.7 px stroke stays within the filled shape.
    inner.applyTransform (juce::AffineTransform::scale (1.0f - 2.0f / (float) w, 1.0f - 2.0f / (float) h).translated (1.0f, 1.0f));
    g.strokePath (inner, juce::PathStrokeType (1.7f));

    // With another look and feel, or without a usable icon, the button keeps its body and border
    // and just shows no face.
    auto* skin = skinOf (*this);
    auto* icon = skin != nullptr ? skin->getIcon (playing ? playIcon : pauseIcon) : nullptr;
    if (icon == nullptr || icon->getPath().isEmpty())
        return;
    const int m = juce::jmax (w / 4, h / 4);
    // For 30 by 30 the margin m is 7 and the formula gives 2, so the lower limit makes the icon 10
    // px, centred from 10 to 20.
    const int s = juce::jlimit (minIconSide, maxIconSide, juce::jmin (h, w - 2 * m) - 2 * m);
    auto face = icon->getPath();
    // Works on a copy, so the skin's own path stays unscaled. Proportions are not kept: either
    // icon is stretched to fill the same square.
    face.applyTransform (face.getTransformToScaleToFit (juce::Rectangle<float> ((float) (w - s) / 2.0f, (float) (h - s) / 2.0f, (float) s, (float) s), false));
    g.setColour (state.withMultipliedBrightness (1.4f));
    g.fillPath (face);
    g.setColour (state.withMultipliedBrightness (0.7f));
    g.strokePath (face, juce::PathStrokeType (1.0f));
}

//==============================================================================
DeckControl::DeckControl (Turntable* d)
    : ColorShiftingComponent ("Deck Control"), deck (d)
{
    playButton = std::make_unique<TT_PlayPauseButton> (deckParam (deck, Turntable::playIndex));
    syncButton = std::make_unique<QV_Button> (deckParam (deck, Turntable::syncIndex));
    slipButton = std::make_unique<QV_Button> (deckParam (deck, Turntable::slipModeIndex));
    disc = std::make_unique<TT_DiscUI> (deck);
    info = std::make_unique<TT_Info> (deck);
    freqGraph = std::make_unique<TT_FreqGraph> (deck);

    setComponentID (deckPanelId ("DeckControl", deck));
    setUpDeckPanel (*this);

    for (juce::Component* c : { (juce::Component*) info.get(), (juce::Component*) disc.get(), freqGraph.get(), (juce::Component*) playButton.get() })
        addAndMakeVisible (c);
    if (auto* play = deckParam (deck, Turntable::playIndex))
        play->buttonMode = toggleMode;

    addAndMakeVisible (*syncButton);
    addAndMakeVisible (*slipButton);
    configureSyncPair (*syncButton, *slipButton);
    // Must come after all children exist, as setSize() calls resized(), which dereferences every
    // one of them.
    setSize (defaultWidth, defaultHeight);
}

DeckControl::~DeckControl()
{
    // Undoes the self-registration made by setUpDeckPanel().
    removeMouseListener (this);
}

juce::String DeckControl::getTooltip()
{
    return tooltipText;
}

void DeckControl::resized()
{
    // At the default 250 by 200 the box takes the top 150 px, the platter the square from x 125 to
    // 250, play sits at (0, 150), sync at (40, 155) and slip right against it at x 80.
    const int w = getWidth(), h = getHeight();
    info->setBounds (0, 0, w, 3 * h / 4);
    // The children overlap, so their stacking matters: the box goes behind the graph, and the
    // platter goes in front of both. Passing false raises the platter without taking keyboard
    // focus.
    info->toBack();
    freqGraph->setBounds (0, 0, w, graphHeight);
    disc->setBounds (w / 2, 0, w / 2, w / 2);
    disc->toFront (false);
    const int y0 = info->getBottom();
    playButton->setBounds (0, y0, playSide, playSide);
    syncButton->setBounds (playButton->getRight() + pairGap, y0 + pairDrop, syncWidth, pairHeight);
    slipButton->setBounds (syncButton->getRight(), y0 + pairDrop, slipWidth, pairHeight);
}
