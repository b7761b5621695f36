/*
 * Frames one owned panel and keeps the frame's size and the panel's size in step: fitToContent()
 * and childBoundsChanged() derive the frame from the panel, and resized() hands the panel the same
 * size back. The "Desktop" button and a press on the title bar both go through placeOnDesktop(),
 * which leaves the parent, joins the desktop and enters the shared list that
 * closeActiveSettingsWindows() empties. Closing is "delete this" in each case, so nothing may
 * touch a member afterwards.
 */
#include "ui/editor/SettingsWindow.h"

#include "ui/style/DisplayInfo.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/PanelPainting.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"
#include "realtime/MessageThreadCheck.h"

juce::Array<SettingsWindow*> activeSettingsWindows;

namespace
{
constexpr float cornerSize = 4.0f;
constexpr float titleFontHeight = 20.0f;
constexpr int buttonSize = 20, buttonInset = 5, buttonGap = 22;
constexpr juce::uint8 titleBarAlpha = 0x99;

/** The rectangle with sizes below zero taken as zero. */
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}
} // namespace

SettingsWindow::SettingsWindow (const juce::String& windowTitle, juce::Component* newContent)
    : title (windowTitle), content (newContent)
{
    if (content != nullptr)
    {
        content->setVisible (true);
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (closeButton);
    // Nothing of the button is touched once the window has gone.
    closeButton.onClick = [this] { delete this; };

    // The skin's icon is rebuilt as a local path; setImages() makes its own copy, so the local may
    // go out of scope. Without a style sheet the button has no picture but still works.
    if (auto* skin = StyleSheet::get())
    {
        juce::DrawablePath icon;
        icon.setPath (skin->skinIcon37.getPath());
        icon.setFill (skin->skinIcon37.getFill());
        icon.setStrokeFill (skin->skinIcon37.getStrokeFill());
        icon.setStrokeType (skin->skinIcon37.getStrokeType());
        desktopButton.setImages (&icon);
    }
    addAndMakeVisible (desktopButton);
    desktopButton.onClick = [this] { placeOnDesktop(); };

    setOpaque (false);
    fitToContent();
}

SettingsWindow::~SettingsWindow()
{
    activeSettingsWindows.removeAllInstancesOf (this);
    if (content != nullptr)
    {
        // Unhooked first, otherwise deleting the content would call componentBeingDeleted() and
        // start a second deletion of this window.
        content->removeComponentListener (this);
        content.reset();
    }
}

void SettingsWindow::fitToContent()
{
    // A content of 300 x 410 gives a window of 320 x 450; null content gives the bare 20 x 40
    // margins.
    const int w = (content != nullptr ? content->getWidth() : 0) + extraWidth;
    const int h = (content != nullptr ? content->getHeight() : 0) + extraHeight;
    setSize (w, h);
}

//==============================================================================
void SettingsWindow::placeOnDesktop()
{
    auto* parent = getParentComponent();
    if (onDesktop || parent == nullptr)
        return;

    // The window stays where it is on the screen; its parent (a Screen) lets it go and closes.
    const auto screenBounds = getScreenBounds();
    onDesktop = true;
    // A parent Screen deletes itself inside this call, through its childrenChanged(), so parent
    // must not be used below. The screen bounds were read beforehand because they depend on the
    // parent.
    parent->removeChildComponent (this);
    setBounds (screenBounds);
    if (DisplayInfo::hasRealDisplays())
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
    activeSettingsWindows.add (this);
    tooltips = std::make_unique<InWindowTooltip> (*this);
    // Called by hand because the size has not changed, yet the "Desktop" button has to disappear
    // now that onDesktop is set.
    resized();
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.y >= titleBarHeight)
        return;
    // Does nothing for a window already on the desktop, so one press can tear the window off and
    // begin the drag. The dragger starts afterwards, when the window is at its final place.
    placeOnDesktop();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (onDesktop && e.eventComponent == this)
        dragger.dragComponent (this, e, nullptr);
}

//==============================================================================
void SettingsWindow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto surface = findColour (skinColour01);

    paintRaisedSurface (g, w, h, surface);

    const auto bar = findColour (skinColour20).withAlpha (titleBarAlpha);
    g.setColour (bar);
    g.fillRoundedRectangle (nonNegative (0.0f, 0.0f, w, (float) titleBarHeight), cornerSize);

    // The bar is translucent (0x99 of 0xff is 0.6), so the title's contrast is judged against the
    // bar laid over the surface, the colour really behind the text.
    g.setColour (readableOn (findColour (skinColour05), surface.overlaidWith (bar), *this));
    g.setFont (juce::Font (titleFontHeight));
    g.drawText (title, juce::Rectangle<int> (0, 0, getWidth(), titleBarHeight), juce::Justification::centred, true);
}

void SettingsWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    if (content != nullptr)
        content->setBounds (10, titleBarHeight, juce::jmax (0, w - extraWidth), juce::jmax (0, h - extraHeight));

    // At a width of 320 the "X" starts at 295 and "Desktop" at 273, which leaves 2 px between the
    // two 20 px buttons.
    closeButton.setBounds (w - buttonSize - buttonInset, buttonInset, buttonSize, buttonSize);
    desktopButton.setVisible (! onDesktop);
    if (! onDesktop)
        desktopButton.setBounds (closeButton.getX() - buttonGap, buttonInset, buttonSize, buttonSize);
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != content.get())
        return;

    // Reverses the subtraction in resized(), so the content receives the size it already has and
    // the exchange ends. The window is centred anew in its parent, or on its display when it has
    // none.
    const int w = content->getWidth() + extraWidth, h = content->getHeight() + extraHeight;
    const auto area = getParentComponent() != nullptr ? getParentComponent()->getLocalBounds()
                                                      : DisplayInfo::getUserAreaFor (*this);
    setBounds (area.withSizeKeepingCentre (w, h));
}

void SettingsWindow::componentVisibilityChanged (juce::Component& c)
{
    // Being shown is ignored; hiding closes the window, and the destructor deletes the content,
    // which is still owned.
    if (&c == content.get() && ! c.isVisible())
        delete this;
}

void SettingsWindow::componentBeingDeleted (juce::Component& c)
{
    // Deleted by someone else: forget it (it must not be deleted twice) and close.
    if (&c != content.get())
        return;
    c.removeComponentListener (this);
    content.release();
    delete this;
}

//==============================================================================
void closeActiveSettingsWindows()
{
    auto deleteListed = []
    {
        // Each destructor removes its window from activeSettingsWindows, so the list is copied
        // before the deleting starts. The safe pointers turn null for a window that goes along
        // with an earlier one.
        juce::Array<juce::Component::SafePointer<SettingsWindow>> windows;
        for (auto* w : activeSettingsWindows)
            windows.add (w);
        for (auto& w : windows)
            delete w.getComponent();
        activeSettingsWindows.clear();
    };

    // The list is read when the lambda runs, so a posted call deletes the windows listed at that
    // later moment.
    if (isMessageThread())
        deleteListed();
    else
        juce::MessageManager::callAsync (deleteListed);
}
