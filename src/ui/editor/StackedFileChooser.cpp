#include "ui/editor/StackedFileChooser.h"

#include "ui/style/DisplayInfo.h"

StackedFileChooser::StackedFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns)
    : filter (patterns, {}, title),
      browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, start, &filter, nullptr),
      dialog (title, {}, browser, false, browser.findColour (juce::AlertWindow::backgroundColourId))
{
}

StackedFileChooser::~StackedFileChooser()
{
    alive.reset();
    dialog.exitModalState (0);
}

void StackedFileChooser::launch (std::function<void (const juce::File&)> chosen)
{
    DisplayInfo::centreWithSize (dialog, defaultWidth, defaultHeight);
    // Made again as a window of the overlays' kind: the manager then leaves its place in the
    // stack to the program, which puts it on top.
    if (DisplayInfo::hasRealDisplays())
        dialog.addToDesktop (dialog.getDesktopWindowStyleFlags(), nullptr);
    dialog.setAlwaysOnTop (true);
    dialog.setVisible (true);
    dialog.toFront (true);

    std::weak_ptr<bool> token (alive);
    auto* browserPtr = &browser;
    dialog.enterModalState (true, juce::ModalCallbackFunction::create ([token, browserPtr, chosen] (int result)
    {
        if (token.expired() || ! chosen)
            return;
        chosen (result != 0 ? browserPtr->getSelectedFile (0) : juce::File());
    }), false);
}
