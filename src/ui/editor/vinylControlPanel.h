#pragma once

#include "framework/AudioDevices.h"
#include "framework/MySharedData.h"
#include "framework/UnitPanels.h"
#include "ui/deck/VinylSetupLayout.h"
#include "ui/style/ColorShiftingComponent.h"

#include <atomic>
#include <memory>
#include <vector>

class RondivoProcessor;
class VinylAdaptor;

/** "Vinyl Control": which timecode vinyl the deck reads and, where the program picks its own
    audio device (standalone), from which pair of inputs; "Advanced" reveals the decoder's fine
    controls (VinylSetupLayout) by growing the panel.

    The settings live in the deck's vinyl adaptor, so reopening shows them again. A type change
    goes through the adaptor's setTimecodeType, whose lock the audio thread only tries; the
    enabled flag and the pair are atomics. The panel closes as its processor goes (its overlay
    outlives the editor, up to the app's shutdown). Message thread only. */
class RV_VinylControlPanel : public ColorShiftingComponent,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener,
                             public juce::ChangeListener,
                             private AudioDevices::Borrower,
                             private UnitPanels::Panel
{
public:
    explicit RV_VinylControlPanel (RondivoProcessor& processor);
    ~RV_VinylControlPanel() override;

    /** Builds the panel for the processor's deck and shows it in an overlay titled "Vinyl Control"
        (what the main editor's "Vinyl" button does). Returns the panel, owned by its overlay. */
    static RV_VinylControlPanel* show (RondivoProcessor& processor);

    /** One item of the input pair box. */
    struct InputPair
    {
        juce::String name;
        bool available = false;
    };
    /** The input pairs of a device: channels taken two by two, item k named after channels 2k-1
        and 2k (the second name empty for an odd count), available when both are active. */
    static std::vector<InputPair> inputPairs (const juce::StringArray& channelNames, const juce::BigInteger& activeChannels);

    
    /** Shows the reader's current type and, where the device is chosen here, the pairs and the
        chosen pair. */
    void refreshUI();

    /** True where the program picks its own audio device (standalone, or no wrapper at all):
        only there are the pair box and the audio button offered. */
    bool choosesInputs() const noexcept;

    /** The help text the panel shows above the boxes. */
    juce::String helpText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The timecode types in menu order; item id = type code + 1. */
    static constexpr int numTypes = 8;
    static constexpr int openingWidth = 500, openingHeight = 320;
    static constexpr int panelWidth = 500, advancedPanelHeight = 270, plainPanelHeight = 220;

    juce::ComboBox typeBox, pairBox;
    RondivoProcessor& processor;
    std::unique_ptr<VinylSetupLayout> setupLayout;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** The manager whose device plays the audio (the Standalone app's own there), until it goes. */
    juce::AudioDeviceManager* devices = nullptr;
    juce::DrawableButton audioButton { "Audio Settings", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton advancedButton { "Advanced" };

private:
    VinylAdaptor* adaptor() const noexcept;
    std::vector<InputPair> currentPairs() const;
    /** The current device's active input channels; empty without one. */
    juce::BigInteger activeInputs() const;
    void fillPairBox();
    void devicesTakenBack (juce::AudioDeviceManager& going) override;
    void unitGoing() override;

    const juce::AudioProcessor::WrapperType wrapper;
    /** Set as the processor goes: from then on the panel never reaches it. */
    std::atomic<bool> processorGone { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RV_VinylControlPanel)
};
