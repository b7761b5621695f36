#include "library/ScanForAudioUI.h"

#include "library/LibraryManager.h"
#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"

ScanForAudioUI::ScanForAudioUI (LibraryManager& lib)
    : library (lib)
{
    folderList.setPath (library.scanFolders);
    folderList.setColour (juce::TextEditor::highlightColourId, findColour (skinColour01));
    addAndMakeVisible (folderList);
    addAndMakeVisible (scanButton);
    scanButton.addListener (this);
    setSize (panelWidth, panelHeight);

    // A scan that is running already shows its veil.
    if (library.isScanning())
        startTimer (pollMs);
}

ScanForAudioUI::~ScanForAudioUI()
{
    scanButton.removeListener (this);
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    refreshColors();
    g.setColour (captionColour (*this));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Folders to Scan", juce::Rectangle<int> (10, 10, getWidth() - 20, 15), juce::Justification::centred);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (! library.isScanning())
        return;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xA8));
    g.fillAll();
    g.setColour (findColour (skinColour06));
    g.setFont (juce::Font (15.0f));
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred);
}

void ScanForAudioUI::resized()
{
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton)
        return;
    library.rescanFolders (folderList.getPath());
    startTimer (pollMs);
    repaint();
}

void ScanForAudioUI::timerCallback()
{
    repaint();
    if (! library.isScanning())
        stopTimer();
}

//==============================================================================
ScanForAudioWindow::ScanForAudioWindow (LibraryManager& library)
    : juce::DocumentWindow ("Scan for Audio",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour00),
                            juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleHeight);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);
    setColour (juce::DocumentWindow::textColourId, juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour05));
    setContentOwned (new ScanForAudioUI (library), true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + frameMargin, getHeight() + frameMargin);
}

ScanForAudioWindow* ScanForAudioWindow::show (LibraryManager& library)
{
    auto* window = new ScanForAudioWindow (library);
    window->setVisible (true);
    return window;
}

void ScanForAudioWindow::closeButtonPressed()
{
    delete this;
}

ScanForAudioUI& ScanForAudioWindow::getPanel() const
{
    return *static_cast<ScanForAudioUI*> (getContentComponent());
}
