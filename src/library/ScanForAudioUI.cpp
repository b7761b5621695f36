/*
 * Lets the user edit the folders to scan for audio and start a rescan, with a veil over the panel
 * while the library is scanning. The window owns the panel, and both hold the library weakly and
 * poll it by timer: the panel's timer runs only around a scan, the window's from its construction
 * on. Closing deletes the window and the panel with it.
 */
#include "library/ScanForAudioUI.h"

#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"

ScanForAudioUI::ScanForAudioUI (LibraryManager& lib)
    : library (&lib)
{
    // The list starts from the library's folders; edits reach the library only when the button
    // passes the path to rescanFolders().
    folderList.setPath (lib.scanFolders);
    folderList.setColour (juce::TextEditor::highlightColourId, findColour (skinColour01));
    addAndMakeVisible (folderList);
    addAndMakeVisible (scanButton);
    scanButton.addListener (this);
    setSize (panelWidth, panelHeight);

    // A scan that is running already shows its veil.
    if (lib.isScanning())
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
    auto* lib = library.get();
    if (lib == nullptr || ! lib->isScanning())
        return;
    const auto veil = juce::Colours::black.withAlpha ((juce::uint8) 0xA8);
    g.setColour (veil);
    g.fillAll();
    // The text colour is chosen against the ground as darkened by the veil, not the bare panel.
    g.setColour (readableOn (findColour (skinColour06), groundUnder (*this).overlaidWith (veil), *this));
    g.setFont (juce::Font (15.0f));
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred);
}

void ScanForAudioUI::resized()
{
    // The list ends 40 px above the bottom, which leaves 10 px above and below the 20 px button.
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton)
        return;
    auto* lib = library.get();
    if (lib == nullptr)
        return closeWindow();
    lib->rescanFolders (folderList.getPath());
    startTimer (pollMs);
    repaint();
}

void ScanForAudioUI::timerCallback()
{
    auto* lib = library.get();
    if (lib == nullptr)
        return closeWindow();
    // The last tick must repaint too, or the veil would stay after the scan has ended.
    repaint();
    if (! lib->isScanning())
        stopTimer();
}

void ScanForAudioUI::closeWindow()
{
    stopTimer();
    setEnabled (false);
    juce::Component::SafePointer<ScanForAudioWindow> window (findParentComponentOfClass<ScanForAudioWindow>());
    if (window == nullptr)
        return;
    // closeButtonPressed() deletes the window and this panel, so it is posted rather than called
    // from within the panel's own button or timer callback.
    juce::MessageManager::callAsync ([window]
    {
        if (auto* w = window.getComponent())
            w->closeButtonPressed();
    });
}

//==============================================================================
ScanForAudioWindow::ScanForAudioWindow (LibraryManager& lib)
    : juce::DocumentWindow ("Scan for Audio",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour00),
                            juce::DocumentWindow::closeButton),
      library (&lib)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleHeight);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);
    setColour (juce::DocumentWindow::textColourId, juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour05));
    setContentOwned (new ScanForAudioUI (lib), true);
    setAlwaysOnTop (true);
    // setContentOwned() has already fitted the window to the panel, so the margin is added to that
    // size.
    centreWithSize (getWidth() + frameMargin, getHeight() + frameMargin);
    startTimer (ScanForAudioUI::pollMs);
}

void ScanForAudioWindow::timerCallback()
{
    // Always on top and free-standing, it would outlive the library with the last unit.
    if (library == nullptr)
        closeButtonPressed();
}

// The window owns itself: the caller must not delete it, and the returned pointer is good only
// until it closes.
ScanForAudioWindow* ScanForAudioWindow::show (LibraryManager& library)
{
    auto* window = new ScanForAudioWindow (library);
    window->setVisible (true);
    return window;
}

void ScanForAudioWindow::closeButtonPressed()
{
    // This needs a window made with new, as in show(), and nothing may touch its members
    // afterwards.
    delete this;
}

ScanForAudioUI& ScanForAudioWindow::getPanel() const
{
    // The cast holds because the constructor sets a ScanForAudioUI as content; other content would
    // break it.
    return *static_cast<ScanForAudioUI*> (getContentComponent());
}
