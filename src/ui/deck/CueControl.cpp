/*
 * Places a cue waveform above eight pairs of buttons, each button tied to one of the player's
 * parameters by index. The player's change messages drive the lights: refreshHighlights() reads
 * the cue list and marks both buttons of a pair, and CueButton::paint() then lays a tint over the
 * ordinary button. Without a player the layout is the same, with unbound and unlit buttons.
 */
#include "ui/deck/CueControl.h"

#include "sampler/SamplePlayer.h"
#include "ui/deck/CueWaveform.h"

namespace
{
constexpr int controlWidth = 350, controlHeight = 150;
constexpr int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                       | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;
constexpr const char* tooltipText = "Sampler Cues \nHot cues for this sampler, for beat juggling";
} // namespace

void CueButton::paint (juce::Graphics& g)
{
    QV_Button::paint (g);
    if (! cueSet)
        return;

    const auto c = findColour (juce::TextButton::buttonColourId).withBrightness (highlightBrightness)
                                                                  .withSaturation (highlightSaturation);
    // An alpha of 0x66 is 40 %, so the button painted underneath still shows through.
    g.setColour (c.withAlpha (highlightAlpha));
    g.fillAll();
    g.setColour (c.withAlpha (1.0f));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
CueControl::CueControl (SamplePlayer* p)
    : ColorShiftingComponent ("Sampler Cues"), player (p)
{
    cueWaveform = std::make_unique<CueWaveform> (player);
    addAndMakeVisible (*cueWaveform);

    auto makeButton = [this] (juce::OwnedArray<CueButton>& into, int index)
    {
        auto* b = into.add (new CueButton (player != nullptr ? player->param (index) : nullptr));
        b->setConnectedEdges (allEdges);
        addAndMakeVisible (b);
    };
    for (int n = 0; n < numPairs; ++n)
    {
        // Relies on the player's cue parameters, and likewise its clear parameters, having
        // consecutive indices in cue order.
        makeButton (cueButtons, SamplePlayer::cue1Index + n);
        makeButton (clearButtons, SamplePlayer::clearCue1Index + n);
    }

    if (player != nullptr)
        player->addChangeListener (this);
    // Shows cues that were set before this control existed, without waiting for a change message.
    refreshHighlights();
    setSize (controlWidth, controlHeight);
}

CueControl::~CueControl()
{
    // Comes before the deletions, since refreshHighlights() dereferences the buttons.
    if (player != nullptr)
        player->removeChangeListener (this);
    cueWaveform.reset();
    for (auto* list : { &clearButtons, &cueButtons })
        while (! list->isEmpty())
            list->removeLast();
}

juce::String CueControl::getTooltip()
{
    return tooltipText;
}

void CueControl::refreshHighlights()
{
    for (int n = 0; n < numPairs; ++n)
    {
        // A slot holding -1 is empty, and slots beyond the end of a shorter list count as empty
        // too.
        const bool set = player != nullptr && n < player->cuePoints.size() && player->cuePoints[n] != -1.0f;
        for (auto* b : { cueButtons[n], clearButtons[n] })
        {
            b->cueSet = set;
            b->repaint();
        }
    }
}

void CueControl::resized()
{
    const int w = getWidth(), h = getHeight();
    cueWaveform->setBounds (0, 0, w, 2 * h / 3);

    const int y = (int) (2.0f * (float) h / 3.0f + (float) gap);
    const int height = (int) ((float) h / 3.0f - (float) gap);
    // At 350 by 150 a pair takes s = 43 and e is 19.5, so the first pair's buttons are 19 wide at
    // x = 0 and 19, and the next pair starts at 43.
    const int s = w / numPairs;
    const float e = (float) (s - gap) / 2.0f;
    for (int n = 0; n < numPairs; ++n)
    {
        cueButtons[n]->setBounds ((int) ((float) (n * s)), y, (int) e, height);
        clearButtons[n]->setBounds ((int) ((float) (n * s) + e), y, (int) e, height);
    }
}
