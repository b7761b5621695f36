#include "ui/deck/SamplePlayerUI.h"

#include "ui/deck/WaveformViewer.h"
#include "ui/style/SkinColours.h"

namespace
{
template <typename Button>
std::unique_ptr<Button> makeButton (SamplePlayer* player, int index, const juce::String& tooltip)
{
    auto b = std::make_unique<Button> (player != nullptr ? player->param (index) : nullptr);
    b->setPlayer (player);
    b->setTooltip (tooltip);
    return b;
}
} // namespace

SamplePlayerUI::SamplePlayerUI (SamplePlayer* p) : ColorShiftingComponent ("Transport"), player (p)
{
    waveform = std::make_unique<WaveformViewer> (p);
    playMode = std::make_unique<PlayModeToggle> (p);

    // The performer holds these: each acts only while pressed.
    for (int index : { SamplePlayer::launchIndex, SamplePlayer::stopIndex })
        if (p != nullptr)
            if (auto* param = p->param (index))
                param->buttonMode = 2;
    launch = std::make_unique<LaunchButton> (p != nullptr ? p->param (SamplePlayer::launchIndex) : nullptr);
    launch->setPlayer (p);
    launch->setTooltip ("Launch the current default action on the player");

    addAndMakeVisible (*waveform);
    addAndMakeVisible (*launch);

    stopButton = makeButton<StopButton> (p, SamplePlayer::stopIndex, "Stop");
    playButton = makeButton<PlayButton> (p, SamplePlayer::playIndex, "Play");
    recButton = makeButton<RecButton> (p, SamplePlayer::recordIndex, "Record");
    stackButton = makeButton<StackButton> (p, SamplePlayer::stackIndex, "Stack - record new audio layer");
    for (juce::Component* b : { (juce::Component*) stopButton.get(), (juce::Component*) playButton.get(),
                                (juce::Component*) recButton.get(), (juce::Component*) stackButton.get() })
        addAndMakeVisible (b);

    addAndMakeVisible (*playMode);
    if (p != nullptr)
        p->addChangeListener (this);
    setRepaintsOnMouseActivity (true);
    setSize (300, 180);
}

SamplePlayerUI::~SamplePlayerUI()
{
    if (auto* p = player.get())
        p->removeChangeListener (this);
    stackButton.reset();
    recButton.reset();
    stopButton.reset();
    playButton.reset();
    launch.reset();
    playMode.reset();
    waveform.reset();
}

juce::String SamplePlayerUI::getTooltip()
{
    return "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops and tracks";
}

void SamplePlayerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int c = (4 * h) / 5;

    if (w >= narrowWidth)
    {
        waveform->setVisible (true);
        waveform->setBounds (0, 0, w, h / 2 + 10);
        playMode->setBounds ((3 * w) / 4, c - 10, w / 4, h / 5);
    }
    else
    {
        waveform->setVisible (false);
    }

    // Below 150 pixels the two rows would run past the bottom edge: they move up to end on it,
    // and in a panel lower than both rows the buttons shrink. In a narrow panel the launch
    // square gives up width so the Stop and Stack column stays inside.
    const int side = juce::jmin (smallButton, h / 2);
    const int launchSide = juce::jmax (0, juce::jmin (h / 3, w - 2 * side));
    launch->setBounds (0, (2 * h) / 3, launchSide, launchSide);
    const int x = launch->getRight();
    const int top = juce::jmax (0, juce::jmin (c - 10, h - 2 * side));
    playButton->setBounds (x, top, side, side);
    stopButton->setBounds (playButton->getRight(), top, side, side);
    recButton->setBounds (x, top + side, side, side);
    stackButton->setBounds (recButton->getRight(), top + side, side, side);

    for (juce::Component* b : { (juce::Component*) launch.get(), (juce::Component*) playButton.get(), (juce::Component*) stopButton.get(),
                                (juce::Component*) recButton.get(), (juce::Component*) stackButton.get() })
        b->setVisible (true);
}

void SamplePlayerUI::paint (juce::Graphics&)
{
    // The play-mode toggle writes its own "mode" caption; the panel adds none of its own.
    refreshColors();
}
