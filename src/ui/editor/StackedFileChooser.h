#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A chooser for a file to open, made as a window of the same kind as the program's overlays
    (the "My Account" and update windows): it opens above them, and a press in it is no press
    outside them.

    JUCE's own chooser on Linux is a window the window manager stacks (or another program's,
    zenity or kdialog): a manager such as openbox keeps it under an overlay, which is no managed
    window, and a press on what shows of it closes the overlay and the chooser with it.

    The chooser is modal while shown; deleting it closes it and its callback never runs.
    Message thread only. */
class StackedFileChooser
{
public:
    /** `patterns` as for juce::WildcardFileFilter ("*.png;*.jpg"). */
    StackedFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns);
    ~StackedFileChooser();

    /** Shows the chooser; `chosen` runs once, with the chosen file or, when cancelled, none. */
    void launch (std::function<void (const juce::File&)> chosen);

    juce::FileChooserDialogBox& getDialog() noexcept { return dialog; }
    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }

    static constexpr int defaultWidth = 600, defaultHeight = 500;

private:
    /** JUCE's dialog, kept a window of the overlays' kind whenever it makes its window again
        (it does on a change of look and feel). */
    struct Dialog : juce::FileChooserDialogBox
    {
        using juce::FileChooserDialogBox::FileChooserDialogBox;
        int getDesktopWindowStyleFlags() const override
        {
            return juce::FileChooserDialogBox::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIsTemporary;
        }
    };

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    Dialog dialog;
    /** Expires with the chooser, so a late modal callback knows it has gone. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (StackedFileChooser)
};
