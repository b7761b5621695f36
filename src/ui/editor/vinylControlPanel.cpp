/*
 * Lets the user pick the timecode type and, where the program chooses its own inputs, the input
 * pair. User choices go from comboBoxChanged() to the first deck's adaptor or the processor's
 * input pair; refreshUI() carries the state back into the boxes without notifications, so the two
 * directions do not feed each other. The panel can outlive both the processor and the device
 * manager: unitGoing() and devicesTakenBack() mark each as gone, and adaptor() and currentDevice()
 * then return null, which the other methods check for.
 */
#include "ui/editor/vinylControlPanel.h"

#include "processor/PluginProcessor.h"
#include "processor/TimecodeReader.h"
#include "processor/Turntable.h"
#include "processor/VinylAdaptor.h"
#include "processor/VinylInputPair.h"
#include "ui/editor/AudioSettingsLayout.h"
#include "ui/editor/Screen.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "realtime/MessageThreadCheck.h"

namespace
{
constexpr int boxX = 20, boxY = 120, boxWidth = 120, boxHeight = 20, boxGap = 2;
constexpr int audioButtonSize = 20;
constexpr int captionHeight = 25;
constexpr int helpX = 20, helpBaseline = 30;
/** The help text keeps clear of the meter in the right half. */
constexpr int helpRightRoom = 50;
constexpr float textHeight = 14.0f;
constexpr int switchX = 20, switchWidth = 70, switchHeight = 20;
/** The switch keeps this far from the bottom, plus the revealed strip while it is on. */
constexpr int switchBottomRoom = 4, revealedStrip = 50;
/** The setup layout ends where the grown panel does, so its filter row shows whole. */
constexpr int layoutInset = 4, layoutTop = 30, layoutHeight = RV_VinylControlPanel::advancedPanelHeight - layoutTop;
constexpr int audioSettingsIcon = 52;

const char* const standaloneHelp = "To scratch with timecoded vinyl,\nSimply select the type of timecode signal and input channels below";
const char* const pluginHelp = "This plugin uses incoming audio channels 1 & 2 for vinyl control\n\nSimply select the type of timecoded vinyl below";

// Accepts null because the panel may start without a manager or lose it in devicesTakenBack().
juce::AudioIODevice* currentDevice (juce::AudioDeviceManager* devices)
{
    return devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
}
} // namespace

RV_VinylControlPanel::RV_VinylControlPanel (RondivoProcessor& p) : processor (p), wrapper (p.wrapperType)
{
    UnitPanels::add (p, *this);
    // The pointer is remembered so that the listener is later removed from the very manager it was
    // added to, even if another one is in use by then.
    devices = AudioDevices::inUse (*sharedData);
    if (devices != nullptr)
        devices->addChangeListener (this);
    AudioDevices::addBorrower (*this);

    addAndMakeVisible (typeBox);
    // Item ids start at 1, as a combo box reserves 0 for "nothing selected". The item index
    // therefore equals the type, which refreshUI() and comboBoxChanged() rely on.
    for (int t = 0; t < numTypes; ++t)
        typeBox.addItem (TimecodeReader::nameForType (t), t + 1);
    typeBox.addListener (this);

    addAndMakeVisible (pairBox);
    if (choosesInputs())
        fillPairBox();
    pairBox.addListener (this);

    addAndMakeVisible (audioButton);
    if (auto* skin = StyleSheet::get())
        if (auto* icon = skin->getIcon (audioSettingsIcon))
        {
            // The button copies the images it is given, so the local copy may end with this block.
            auto image = icon->createCopy();
            audioButton.setImages (image.get(), nullptr, nullptr, nullptr, image.get());
        }
    audioButton.addListener (this);
    audioButton.setTooltip ("Audio/Midi Preferences");
    audioButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    if (auto* a = adaptor())
    {
        // Without a deck or adaptor there is no layout, hence the null check in resized().
        setupLayout = std::make_unique<VinylSetupLayout> (*a);
        // The layout lies over the boxes added before it. Letting clicks through its own area
        // keeps those usable, while its child controls still receive theirs.
        setupLayout->setInterceptsMouseClicks (false, true);
        addAndMakeVisible (*setupLayout);
    }

    addAndMakeVisible (advancedButton);
    advancedButton.setClickingTogglesState (true);
    advancedButton.addListener (this);
    advancedButton.setColour (skinColour20, juce::Colours::green);
}

RV_VinylControlPanel::~RV_VinylControlPanel()
{
    UnitPanels::remove (*this);
    // Once the unit has gone the reference to the processor must not be used, not even for this
    // message.
    if (! processorGone)
        processor.sendChangeMessage(); // the main editor's "Vinyl" button shows the new state
    AudioDevices::removeBorrower (*this);
    if (devices != nullptr)
        devices->removeChangeListener (this);
    typeBox.removeListener (this);
    pairBox.removeListener (this);
}

void RV_VinylControlPanel::devicesTakenBack (juce::AudioDeviceManager& going)
{
    // Another manager's going is no concern of this panel. For its own, the null pointer set below
    // makes the pair list come out empty and stops the destructor from removing the listener
    // again.
    if (&going != devices)
        return;
    going.removeChangeListener (this);
    devices = nullptr;
}

void RV_VinylControlPanel::unitGoing()
{
    // Set before any closing, so that adaptor() already returns null if a callback arrives while
    // the posted close is still waiting.
    processorGone = true;
    auto close = [] (RV_VinylControlPanel& panel)
    {
        // Its own overlay closes, and this panel with it; a panel owned elsewhere stays, inert.
        if (auto* screen = panel.findParentComponentOfClass<Screen>())
        {
            // Destroys this panel too, through the screen's SettingsWindow, so nothing of the
            // panel may be used after it. A panel torn off onto the desktop has no Screen above it
            // and takes the path below.
            delete screen;
            return;
        }
        panel.setupLayout.reset();
        panel.setEnabled (false);
    };
    // The lambda captures nothing and takes the panel as an argument, so it can be copied into the
    // posted call, where the safe pointer tells whether the panel still exists.
    if (isMessageThread())
        close (*this);
    else
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RV_VinylControlPanel> (this), close]
                                         {
                                             if (safe != nullptr)
                                                 close (*safe);
                                         });
}

RV_VinylControlPanel* RV_VinylControlPanel::show (RondivoProcessor& p)
{
    auto* panel = new RV_VinylControlPanel (p);
    // A size is needed before Screen::show(), because the SettingsWindow built there fits itself
    // to the panel.
    DisplayInfo::centreWithSize (*panel, openingWidth, openingHeight);
    panel->setVisible (true);
    panel->setAlwaysOnTop (true);
    panel->refreshUI();
    Screen::show (panel, "Vinyl Control");
    // For use, not for keeping: the frame made by Screen::show() owns the panel and deletes it on
    // closing.
    return panel;
}

VinylAdaptor* RV_VinylControlPanel::adaptor() const noexcept
{
    if (processorGone)
        return nullptr;
    auto* deck = processor.firstDeck();
    return deck != nullptr ? deck->vinylAdaptor.get() : nullptr;
}

bool RV_VinylControlPanel::choosesInputs() const noexcept
{
    // Uses the copy of the wrapper type taken at construction, so the answer stays available after
    // the processor has gone. An undefined wrapper is treated like the standalone program.
    return wrapper == juce::AudioProcessor::wrapperType_Standalone
           || wrapper == juce::AudioProcessor::wrapperType_Undefined;
}

//==============================================================================
std::vector<RV_VinylControlPanel::InputPair> RV_VinylControlPanel::inputPairs (const juce::StringArray& names,
                                                                               const juce::BigInteger& active)
{
    std::vector<InputPair> pairs;
    for (int first = 0; first < names.size(); first += 2)
    {
        const juce::String second = first + 1 < names.size() ? names[first + 1] : juce::String();
        // A pair is available when both of its channels are active. With inputs A, B and C, all
        // active, the result is "A & B", available, and "C & ", unavailable because bit 3 is not
        // set.
        pairs.push_back ({ names[first] + " & " + second, active[first] && active[first + 1] });
    }
    return pairs;
}

juce::BigInteger RV_VinylControlPanel::activeInputs() const
{
    if (auto* device = currentDevice (devices))
        return device->getActiveInputChannels();
    return {};
}

std::vector<RV_VinylControlPanel::InputPair> RV_VinylControlPanel::currentPairs() const
{
    if (auto* device = currentDevice (devices))
        return inputPairs (device->getInputChannelNames(), device->getActiveInputChannels());
    return {};
}

void RV_VinylControlPanel::fillPairBox()
{
    // Clearing also drops the selection, and silently, so that comboBoxChanged() does not take it
    // for a user's choice; refreshUI() selects a pair again afterwards.
    pairBox.clear (juce::dontSendNotification);
    const auto pairs = currentPairs();
    for (size_t k = 0; k < pairs.size(); ++k)
        pairBox.addItem (pairs[k].name, (int) k + 1);
    for (size_t k = 0; k < pairs.size(); ++k)
        pairBox.setItemEnabled ((int) k + 1, pairs[k].available);
}

void RV_VinylControlPanel::refreshUI()
{
    auto* a = adaptor();
    // Falls back to type 0 when there is no adaptor or reader, which in turn hides the pair box
    // and the audio button below.
    const int type = a != nullptr && a->timecodeReader != nullptr ? a->timecodeReader->getTimecodeType() : 0;
    typeBox.setSelectedItemIndex (type, juce::dontSendNotification);

    if (choosesInputs())
    {
        const bool reading = typeBox.getSelectedItemIndex() > 0;
        pairBox.setVisible (reading);
        audioButton.setVisible (reading);
        fillPairBox();
    }

    // The adaptor check also guards the processor: after unitGoing() it is null, so
    // processor.vinylInputPair() is not reached.
    if (pairBox.isVisible() && a != nullptr)
    {
        // The pair chosen, while the device has it; else the pair the decoder reads instead.
        const auto active = activeInputs();
        const int first = a->inputChannel.load();
        // Starting guess, kept if no enabled pair matches: channel 4 gives pair 2.
        int shown = first / 2;
        auto* pair = processor.vinylInputPair();
        // The item id is the pair number plus one. An id the box does not hold counts as disabled,
        // so a chosen pair beyond the present device's inputs leads to the search below.
        if (pair != nullptr && pairBox.isItemEnabled (pair->chosen() + 1))
            shown = pair->chosen();
        else
            for (int k = 0; k < pairBox.getNumItems(); ++k)
                if (pairBox.isItemEnabled (k + 1) && VinylInputPair::processorChannelOf (active, k) == first)
                {
                    shown = k;
                    break;
                }
        pairBox.setSelectedItemIndex (shown, juce::dontSendNotification);
    }
}

//==============================================================================
void RV_VinylControlPanel::resized()
{
    // The switch decides the height, so any other size given from outside is replaced. The nested
    // call finds the wanted size and goes on to the layout.
    const int wantedHeight = advancedButton.getToggleState() ? advancedPanelHeight : plainPanelHeight;
    if (getWidth() != panelWidth || getHeight() != wantedHeight)
    {
        // Resizing lays the panel out again at the new size (and the framing window follows).
        DisplayInfo::centreWithSize (*this, panelWidth, wantedHeight);
        return;
    }

    typeBox.setBounds (boxX, boxY, boxWidth, boxHeight);
    pairBox.setBounds (boxX, typeBox.getBottom() + boxGap, boxWidth, boxHeight);
    audioButton.setBounds (pairBox.getRight(), pairBox.getY(), audioButtonSize, audioButtonSize);
    // The constructor made both controls visible, so they are hidden here when the host supplies
    // the inputs.
    if (! choosesInputs())
    {
        pairBox.setVisible (false);
        audioButton.setVisible (false);
    }

    const int H = getHeight();
    // The switch's top stands 24 px above the bottom edge when off and 74 px when on, which leaves
    // the revealed strip free beneath it.
    const int lift = switchBottomRoom + switchHeight + (advancedButton.getToggleState() ? revealedStrip : 0);
    advancedButton.setBounds (switchX, H - lift, switchWidth, switchHeight);
    advancedButton.toFront (false);

    if (setupLayout != nullptr)
    {
        // The height is the same in both states. In the plain state the panel's lower edge cuts
        // the layout off, so its controls do not move when the panel grows.
        setupLayout->setBounds (layoutInset, layoutTop, getWidth() - 2 * layoutInset, layoutHeight);
        setupLayout->setFilterRowShown (advancedButton.getToggleState());
    }
}

juce::String RV_VinylControlPanel::helpText() const
{
    return choosesInputs() ? standaloneHelp : pluginHelp;
}

void RV_VinylControlPanel::paint (juce::Graphics& g)
{
    refreshColors();
    g.setColour (findColour (skinColour06));
    g.setFont (textHeight);
    g.drawText ("Vinyl Type", juce::Rectangle<int> (typeBox.getX(), typeBox.getY() - captionHeight, typeBox.getWidth(), captionHeight),
                juce::Justification::centred, true);
    g.drawMultiLineText (helpText(), helpX, helpBaseline, getWidth() / 2 - helpRightRoom);
}

//==============================================================================
void RV_VinylControlPanel::buttonClicked (juce::Button* b)
{
    if (b == &audioButton)
    {
        if (choosesInputs())
            Screen::show (new AudioSettingsLayout (AudioDevices::inUse (*sharedData)), "Audio & Midi");
    }
    else if (b == &advancedButton)
    {
        // Called directly, since toggling the switch changes no bounds by itself; resized() reads
        // the toggle state and grows or shrinks the panel.
        resized();
    }
}

void RV_VinylControlPanel::comboBoxChanged (juce::ComboBox* box)
{
    auto* a = adaptor();
    if (a == nullptr)
        return;

    if (box == &typeBox)
    {
        const int type = typeBox.getSelectedItemIndex();
        // The index is -1 when nothing is selected, which is no type to pass on.
        if (type < 0)
            return;
        a->setTimecodeType (type); // the reader picks up its pilot and filters at its next block
        // Type 0 switches vinyl control off; any higher type switches it on.
        a->enabled = type > 0;
        // Shows or hides the pair box to suit the new type. It selects without notification, so
        // this does not call back into comboBoxChanged().
        refreshUI();
    }
    else if (box == &pairBox)
    {
        const int k = pairBox.getSelectedItemIndex();
        if (k < 0)
            return;
        // An input pair object is given the pair number itself. Without one, the number is
        // converted at once to a processor channel, based on the inputs active at this moment.
        if (auto* pair = processor.vinylInputPair())
            pair->choose (k);
        else
            a->inputChannel = VinylInputPair::processorChannelOf (activeInputs(), k);
    }
}

void RV_VinylControlPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Sent by the device manager: a different device can bring other channel names and active
    // inputs, so the pair list and its selection are built again.
    refreshUI();
}
