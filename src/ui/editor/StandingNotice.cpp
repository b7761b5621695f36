/*
 * Shows a titled, scrollable text in a window that frees itself. The constructor does all the
 * work: it fills the editor, derives the height from the number of lines, centres the notice on
 * the main display and joins the desktop if there is one. Each notice enters liveNotices on
 * construction and leaves it on destruction, and show() brings construction to the message thread.
 */
#include "ui/editor/StandingNotice.h"

#include "ui/style/DisplayInfo.h"
#include "ui/style/PanelPainting.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
juce::Array<StandingNotice*> liveNotices;
constexpr float titleFontHeight = 17.0f, bodyFontHeight = 14.0f;
} // namespace

StandingNotice::StandingNotice (const juce::String& noticeTitle, const juce::String& text)
    : ColorShiftingComponent ("StandingNotice"), title (noticeTitle)
{
    liveNotices.add (this);

    body.setMultiLine (true, true);
    body.setReadOnly (true);
    body.setScrollbarsShown (true);
    body.setCaretVisible (false);
    // Set before the text, because the editor applies its current font to text as it is added.
    body.setFont (juce::Font (bodyFontHeight));
    body.setText (text, false);
    addAndMakeVisible (body);

    addAndMakeVisible (okButton);
    // Nothing of the button is touched once the notice has gone.
    okButton.onClick = [this] { delete this; };

    // Counts line breaks, not wrapped lines, so a long wrapped line may need scrolling. Trailing
    // blank lines are dropped, and empty text still gets one line.
    const int lines = juce::jlimit (1, maxVisibleLines, juce::StringArray::fromLines (text.trimEnd()).size());
    const int bodyHeight = (int) std::ceil (lines * body.getFont().getHeight()) + 12;
    // Three lines at font height 14 give a bodyHeight of 54 and a window 142 high; resized() then
    // leaves the editor 64 of it.
    setSize (noticeWidth, titleHeight + bodyHeight + buttonHeight + 3 * margin);
    setBounds (DisplayInfo::getMainUserArea().withSizeKeepingCentre (getWidth(), getHeight()));
    setOpaque (true);
    setAlwaysOnTop (true);
    setVisible (true);
    // A window of the same kind as the overlays, so it stacks above them and a press in it is
    // no press outside them.
    if (DisplayInfo::hasRealDisplays())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
        toFront (true);
    }
}

StandingNotice::~StandingNotice()
{
    liveNotices.removeFirstMatchingValue (this);
}

void StandingNotice::show (const juce::String& title, const juce::String& text)
{
    // Both strings are captured by value, since a posted call runs after show() has returned.
    auto make = [title, text] { new StandingNotice (title, text); };
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        make();
    else
        juce::MessageManager::callAsync (make);
}

const juce::Array<StandingNotice*>& StandingNotice::getLiveNotices() noexcept { return liveNotices; }

void StandingNotice::paint (juce::Graphics& g)
{
    refreshColors();
    const auto surface = findColour (skinColour01);
    paintRaisedSurface (g, (float) getWidth(), (float) getHeight(), surface);
    g.setColour (readableOn (findColour (skinColour06), surface, *this));
    g.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    g.drawFittedText (title, margin, 0, getWidth() - 2 * margin, titleHeight, juce::Justification::centredLeft, 2, 0.8f);
}

void StandingNotice::resized()
{
    auto area = getLocalBounds().reduced (margin, 0);
    area.removeFromTop (titleHeight);
    // Takes the button row and the margin under it in one piece, then trims that margin off to
    // leave the row 24 px high.
    auto bottom = area.removeFromBottom (buttonHeight + margin).withTrimmedBottom (margin);
    okButton.setBounds (bottom.removeFromRight (80));
    body.setBounds (area.withTrimmedBottom (margin));
}
