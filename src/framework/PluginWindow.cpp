/*
 * Keeps a registry of open editor windows and ties each window's lifetime to it. getWindowFor
 * searches the registry before it builds and adds a window, and the destructor takes the entry out
 * again, whichever route deletes the window. The registry holds plain pointers, and a window's
 * editor refers to its instance, so the windows must be closed before the instance is deleted.
 */
#include "framework/PluginWindow.h"

namespace
{
constexpr int pluginTitleBarHeight = 15;
}

juce::Array<PluginWindow*> PluginWindow::activePluginWindows;

PluginWindow::PluginWindow (juce::AudioPluginInstance& shown, juce::AudioProcessorEditor* editor)
    : DocumentWindow (shown.getName(), juce::Colours::black,
                      juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      instance (&shown)
{
    setTitleBarHeight (pluginTitleBarHeight);
    editor->setName (shown.getName());
    // The window now owns the editor and takes its size.
    setContentOwned (editor, true);
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (true);
}

PluginWindow::~PluginWindow()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    activePluginWindows.removeFirstMatchingValue (this);
    // Deleting the editor makes the instance forget it (AudioProcessorEditor's destructor).
    clearContentComponent();
}

PluginWindow* PluginWindow::getWindowFor (juce::AudioPluginInstance* shown, bool)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (shown == nullptr)
        return nullptr;

    for (int i = activePluginWindows.size(); --i >= 0;)
    {
        if (activePluginWindows.getUnchecked (i)->instance == shown)
        {
            activePluginWindows.getUnchecked (i)->toFront (true);
            return activePluginWindows.getUnchecked (i);
        }
    }

    // An instance may claim an editor and still return null, so the generic one is chosen on the
    // result, not on hasEditor alone.
    juce::AudioProcessorEditor* editor = shown->hasEditor() ? shown->createEditorIfNeeded() : nullptr;
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*shown);

    auto* window = new PluginWindow (*shown, editor);
    activePluginWindows.add (window);
    return window;
}

void PluginWindow::closeWindowsFor (juce::AudioProcessor* shown)
{
    // Each delete shrinks the array through the destructor. Walking from the end keeps the lower
    // indexes valid, and the bounds test covers a delete that closes further windows.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    for (int i = activePluginWindows.size(); --i >= 0;)
        if (i < activePluginWindows.size() && activePluginWindows.getUnchecked (i)->instance == shown)
            delete activePluginWindows.getUnchecked (i);
}

void PluginWindow::closeAllWindows()
{
    // The loop ends only because the destructor removes the entry; otherwise getLast would return
    // the deleted window again.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    while (! activePluginWindows.isEmpty())
        delete activePluginWindows.getLast();
}

void PluginWindow::closeButtonPressed()
{
    delete this;
}
