/*
 * Switches one unit's picker between two states, a grid of group buttons and a single owned panel,
 * with view being null or not deciding which one holds. A press on a group button asks the
 * followed chain for the panel at that button's index and passes it to setControlToView(), and
 * clearUI() drops it again. Both end in resized(), which lays out the current state and may itself
 * call setSize(), so the widths it asks for have to settle. The buttons are made once, in the
 * constructor, so their order must go on matching the chain's control list.
 */
#include "ui/deck/ControlsContainer.h"

#include "framework/MessageThreadLock.h"
#include "ui/deck/CollapsingRow.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Resize limits and first size of a container. */
constexpr int minWidth = 200, minHeight = 120, maxWidth = 600, maxHeight = 400;
constexpr int initialWidth = 120, initialHeight = 150;
/** Icon of the close button. */
constexpr int closeIconIndex = 21;
constexpr int closeSize = 12;
/** Rows of buttons are at most this high, and 20 when they would be smaller than 21. */
constexpr int maxRowHeight = 25, minRowHeight = 21, smallRowHeight = 20;
/** Room above and below the button columns. */
constexpr int verticalRoom = 24;
/** The group buttons share one muted tint that turns a little from button to button. */
constexpr float buttonSaturation = 0.2f, hueStepPerButton = 0.02f, offBrightness = 0.8f;
} // namespace

const juce::String ControlsContainer::noGroupName { "Control" };

ControlsContainer::ControlsContainer (EffectsHost* host)
    : DynamicControl ("Controls")
{
    const MessageThreadLock mml;

    for (int i = 0; i < numMetaParams; ++i)
        referencer->addParam (new MidiParam ("FXmeta" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
    referencer->setEffectsHost (host);

    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setName (noGroupName);
    saturationMultiplier = 1.06f;
    hueOffset = 0.1f;

    addAndMakeVisible (closeButton);
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                   | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    closeButton.addListener (this);
    setButtonIcons (closeButton, closeIconIndex, closeIconIndex);
    closeButton.toFront (false);
    closeButton.setWantsKeyboardFocus (false);
    storedWidth = initialWidth;

    if (host != nullptr)
    {
        auto* colourSource = getParentComponent() != nullptr ? getParentComponent() : static_cast<juce::Component*> (this);
        const auto base = colourSource->findColour (skinColour20).withSaturation (buttonSaturation);
        const auto names = host->getListOfControls();
        for (int i = 0; i < names.size(); ++i)
        {
            auto* button = groupButtons.add (new juce::TextButton (names[i]));
            button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
            button->addListener (this);
            button->setWantsKeyboardFocus (false);
            // The hue turn is a fraction of the colour wheel: button 5 gets 5 * 0.02 = 0.1 of a
            // full turn from the first button's tint.
            const auto tint = base.withRotatedHue ((float) i * hueStepPerButton);
            button->setColour (juce::TextButton::buttonColourId, tint.withMultipliedBrightness (offBrightness));
            button->setColour (juce::TextButton::buttonOnColourId, tint);
            addAndMakeVisible (button);
        }
    }

    referencer->addChangeListener (this);
    // Sized last, because the resized() this triggers lays out the buttons made above.
    setSize (initialWidth, initialHeight);
}

ControlsContainer::~ControlsContainer()
{
    referencer->removeChangeListener (this);
    // Deletes the panel while the container is still whole, rather than later among its members.
    view.reset();
}

//==============================================================================
void ControlsContainer::setControlToView (juce::Component* newView, const juce::String& group)
{
    if (newView == nullptr)
        return;

    shownGroup = group;

    setComponentID (newView->getName());
    newView->setWantsKeyboardFocus (true);
    newView->setFocusContainerType (FocusContainerType::focusContainer);
    setName (newView->getName());
    // Deletes the panel shown before, so newView has to be a different component from the one on
    // show.
    view.reset (newView);
    addAndMakeVisible (*view);
    // A panel 350 wide makes the container 375 wide, and resized() then gives the panel 375 - 30 =
    // 345.
    setSize (view->getWidth() + 25, getHeight());
    copyAllExplicitColoursTo (*view);
    // Called directly as well, since setSize() triggers no layout when the size stays the same.
    resized();
}

void ControlsContainer::clearUI()
{
    view.reset();
    shownGroup.clear();
    setName (noGroupName);
    resized();
    repaint();
}

void ControlsContainer::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        clearUI();
        resized();
        return;
    }
    auto* chain = referencer->getEffectsHost();
    // The pointer is just compared, so a button outside the group list gives -1 and is ignored.
    const int index = groupButtons.indexOf (static_cast<juce::TextButton*> (button));
    if (chain != nullptr && index >= 0)
        setControlToView (chain->createCustomControl (index), button->getButtonText());
}

juce::String ControlsContainer::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (view.get()))
        return client->getTooltip();
    return defaultTooltip;
}

// Delete works in two steps: it first drops the panel, and with no panel it removes the container,
// unless that sits directly in a CollapsingRowUI. The key counts as handled in all three cases.
bool ControlsContainer::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (originatingComponent != this || ! isPlainDeleteKey (key))
        return false;
    if (view != nullptr)
        clearUI();
    else if (dynamic_cast<CollapsingRowUI*> (getParentComponent()) == nullptr)
        removeAndDelete();
    return true;
}

//==============================================================================
void ControlsContainer::resized()
{
    DynamicControl::resized();
    const int w = getWidth(), h = getHeight();

    if (view != nullptr)
    {
        closeButton.setBounds (w - closeSize - 2, 2, closeSize, closeSize);
        view->setBounds (margin, margin, w - 30, h - 25);
        // Holds when the panel answered setBounds() with a larger width of its own. If it insists
        // on 300 in a container of 310, the container goes to 320; the nested pass asks for 320
        // again, which changes nothing, and the recursion ends.
        if (w >= minWidthForButtons && w < view->getWidth() + 25)
            setSize (view->getWidth() + margin, h);
        for (auto* button : groupButtons)
            button->setVisible (false);
        return;
    }
    if (! groupButtons.isEmpty())
        layOutButtons();
}

// Needs at least one button, as it divides by n and uses the last one. With h = 150 and 8 buttons,
// 150 / 8 = 18 is under 21, so rows count as 20; 126 / 20 gives 6 per column, each 21 high, and
// buttons 6 and 7 start a second column at x = 90.
void ControlsContainer::layOutButtons()
{
    const int w = getWidth(), h = getHeight(), n = groupButtons.size();
    closeButton.setSize (0, 0);

    int rowHeight = juce::jmin (h / n, maxRowHeight);
    if (rowHeight < minRowHeight)
        rowHeight = smallRowHeight;
    const int usable = juce::jmax (0, h - verticalRoom);
    const int perColumn = juce::jmax (1, usable / rowHeight);
    const int buttonHeight = usable / perColumn;

    for (int i = 0; i < n; ++i)
    {
        auto* button = groupButtons.getUnchecked (i);
        button->setBounds ((i / perColumn) * buttonWidth + margin, (i % perColumn) * usable / perColumn + margin,
                           buttonWidth, buttonHeight);
        button->setVisible (w >= minWidthForButtons);
    }
    // The width follows from h and n alone, so the nested layout asks for the same width and
    // stops. A strip of 25 or less keeps its width.
    if (w > 25)
        setSize (groupButtons.getLast()->getRight() + margin, h);
}
