/*
 * Shows the focused chain in a scrolling row, with a lock button at its left, and accepts plug-ins
 * dropped on it. The referencer may be null, so its users test it first, and drops ask it for the
 * chain anew through getEffectsHost(). Lock clicks go into the referencer's locked flag, while a
 * long enough drag on the background starts dragging the whole panel.
 */
#include "ui/deck/PadDetailsRow.h"

#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
/** Icon of the lock button. */
constexpr int lockIcon = 58;
constexpr int initialWidth = 400, initialHeight = 120;
constexpr float textHeight = 12.0f;

/** The focus's name reduced to an identifier: letters, digits and underscore. */
juce::String idFrom (const juce::String& text)
{
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

// Greys a copy, so the icon held by the skin keeps its own colours. setImages() makes copies of
// what it is given, so the local drawable may be destroyed on return. Without a skin or icon the
// button is left as it was.
void setLockImages (juce::DrawableButton& button)
{
    auto* skin = StyleSheet::get();
    auto* icon = skin != nullptr ? skin->getIcon (lockIcon) : nullptr;
    if (icon == nullptr)
        return;
    auto normal = icon->createCopy();
    if (auto* path = dynamic_cast<juce::DrawablePath*> (normal.get()))
    {
        path->setFill (juce::Colours::grey);
        path->setStrokeFill (juce::Colours::transparentBlack);
    }
    button.setImages (normal.get(), nullptr, nullptr, icon);
}
} // namespace

PadDetailsRow::PadDetailsRow (EffectsReferencer::Ptr focus)
    : DynamicControl ("details row"),
      collapsingRow (focus)
{
    referencer = focus;

    addAndMakeVisible (lockButton);
    setLockImages (lockButton);
    lockButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::black);
    lockButton.setWantsKeyboardFocus (false);
    lockButton.setClickingTogglesState (true);
    lockButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    lockButton.addListener (this);
    lockButton.setTooltip ("Lock\nDon't change focus, continue viewing this item");
    lockButton.setColour (skinColour20, juce::Colours::transparentBlack);

    setName ("details row ");
    // A focus named "Pad 1: Reverb" gives the ID "Pad1ReverbPadDetailsRow"; names that differ only
    // in dropped characters share one.
    if (referencer != nullptr)
        setComponentID (idFrom (referencer->name.toString()) + "PadDetailsRow");

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    addAndMakeVisible (viewport);
    viewport.setWantsKeyboardFocus (false);
    if (referencer != nullptr)
    {
        collapsingRow.setVisible (true);
        // The false keeps ownership here: collapsingRow is a member, so the viewport must not
        // delete it.
        viewport.setViewedComponent (&collapsingRow, false);
    }
    viewport.setScrollBarsShown (false, true, false, false);

    resizer.toFront (false);
    setSize (initialWidth, initialHeight);
}

PadDetailsRow::~PadDetailsRow()
{
    // Makes the viewport let go of collapsingRow while both still exist.
    viewport.setViewedComponent (nullptr, false);
}

EffectsHost* PadDetailsRow::getEffectsHost()
{
    return referencer != nullptr ? referencer->getEffectsHost() : nullptr;
}

//==============================================================================
void PadDetailsRow::buttonClicked (juce::Button* button)
{
    // The button toggles itself before its listeners are called, so the state read here is already
    // the new one.
    if (button == &lockButton && referencer != nullptr)
        referencer->locked = lockButton.getToggleState();
}

void PadDetailsRow::itemDropped (const SourceDetails& details)
{
    auto* chain = getEffectsHost();
    const auto identifier = details.description.toString();
    if (chain == nullptr || identifier.isEmpty())
        return;
    // The lookup returns null for an identifier that no known plug-in matches, and the drop then
    // changes nothing.
    if (auto type = sharedData->knownPlugins.getTypeForIdentifierString (identifier))
        chain->loadEffect (std::move (type));
}

void PadDetailsRow::mouseDown (const juce::MouseEvent&)
{
    toFront (false);
}

void PadDetailsRow::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the mouse moves, so a running drag must not be started again;
    // the distance test keeps a slightly shaky click from starting one.
    if (isDragAndDropActive() || e.getDistanceFromDragStart() <= dragThreshold)
        return;
    if (e.originalComponent == this || e.originalComponent == &collapsingRow)
        startPanelDrag();
}

void PadDetailsRow::startPanelDrag()
{
    startDragging ("component", this, juce::ScaledImage(), true);
}

//==============================================================================
void PadDetailsRow::resized()
{
    DynamicControl::resized();
    const int w = getWidth(), h = getHeight();
    viewport.setBounds (20, 2, w - 22, h - 4);
    lockButton.setBounds (2, 4, 18, 18);
    collapsingRow.setBounds (11, 1, viewport.getWidth() - 12, viewport.getHeight());
}

void PadDetailsRow::paint (juce::Graphics& g)
{
    paintFadingPanel (g);
    if (referencer == nullptr)
        return;
    g.setColour (findColour (skinColour08));
    g.setFont (juce::Font (textHeight));
    drawRotatedText (g, referencer->name.toString());
}
