/*
 * Shows the effects of one chain side by side, with an add button after the last, and lets plug-in
 * rows be reordered by dragging. The items come from the chain and are built again when the
 * referencer reports another chain or another number of slots; their state is saved to the old
 * chain before they go. Layout runs from left to right and sets the row's own width, so a flag
 * keeps the callbacks it causes from starting it again. A drag relies on edges recorded at the
 * mouse press, and each swap changes the items and the chain together.
 */
#include "ui/deck/CollapsingRow.h"

#include "framework/MessageThreadLock.h"
#include "ui/deck/DynamicControl.h"
#include "ui/deck/PluginRow.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <optional>

namespace
{
/** Icon of the add button. */
constexpr int addIconIndex = 54;
constexpr float frameCornerRadius = 4.0f;
} // namespace

// One list shared by all rows: a press on a plug-in row overwrites it, and itemDragMove reads it
// during the drag that follows.
juce::Array<float>& CollapsingRowUI::swapPoints()
{
    static juce::Array<float> points;
    return points;
}

CollapsingRowUI::CollapsingRowUI (EffectsReferencer::Ptr referencerToFollow)
    : referencer (std::move (referencerToFollow))
{
    const MessageThreadLock mml;

    setName ("collapsing row");
    addAndMakeVisible (addButton);
    setButtonIcons (addButton, addIconIndex, addIconIndex);
    addButton.setTooltip ("Add\nAdd another effect to this chain");
    addButton.addListener (this);
    addButton.setWantsKeyboardFocus (false);

    setInterceptsMouseClicks (false, true);
    setMouseClickGrabsKeyboardFocus (false);
    // Listening to nested children too is how mouseDown and mouseDrag hear of presses on the
    // items, since the row itself takes no clicks.
    addMouseListener (this, true);
    if (referencer != nullptr)
        referencer->addChangeListener (this);

    rebuildRowItems();
}

CollapsingRowUI::~CollapsingRowUI()
{
    if (referencer != nullptr)
        referencer->removeChangeListener (this);
    uiStateTree.removeListener (this);
    removeMouseListener (this);
    deleteItems();
}

//==============================================================================
void CollapsingRowUI::deleteItems()
{
    // It may point at one of the items about to go.
    pressedChild = nullptr;
    for (auto* item : items)
        removeChildComponent (item);
    items.clear();
}

void CollapsingRowUI::saveUIState()
{
    // Once the chain has been deleted there is nowhere to save to, and this does nothing.
    if (auto* chain = builtChain.get())
        chain->saveUIState (juce::Array<juce::Component*> (items.begin(), items.size()));
}

void CollapsingRowUI::rebuildRowItems()
{
    auto* chain = referencer != nullptr ? referencer->getEffectsHost() : nullptr;
    if (chain == nullptr)
    {
        // The items of a chain that has been deleted stand for nothing any more.
        if (builtChain.get() == nullptr && ! items.isEmpty())
            deleteItems();
        return;
    }
    // A reorder leaves the slot count as it was, so the change it may announce does not rebuild
    // the items under the mouse.
    if (chain == builtChain.get() && chain->getNumSlots() == builtSlotCount)
        return;

    builtSlotCount = chain->getNumSlots();
    // Has to run while builtChain and items still belong together; after the next lines the old
    // items' state would be lost.
    saveUIState();

    uiStateTree.removeListener (this);
    builtChain = chain;
    deleteItems();

    const auto built = chain->buildUIArray();
    chain->reloadUIState (built);
    // The chain may hand over null entries, which are left out, so items holds no nulls and the
    // loops over it need no check.
    for (auto* item : built)
        if (item != nullptr)
            items.add (item);
    for (auto* item : items)
        addAndMakeVisible (item);

    uiStateTree = chain->uiState;
    uiStateTree.addListener (this);

    chain->reloadUIState (juce::Array<juce::Component*> (items.begin(), items.size()));
    resized();
}

//==============================================================================
void CollapsingRowUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (referencer != nullptr && source == referencer.get())
        rebuildRowItems();
}

void CollapsingRowUI::childBoundsChanged (juce::Component*)
{
    // The layout's own setBounds calls arrive here as well. What passes is a change from
    // elsewhere, such as an item being resized, which is saved before its neighbours move up.
    if (laying)
        return;
    saveUIState();
    resized();
}

void CollapsingRowUI::resized()
{
    if (getWidth() == 0 || getHeight() == 0 || items.isEmpty() || laying)
        return;

    // layOut calls setSize, which calls resized() again; the flag turns that inner call away and
    // is restored on leaving.
    const juce::ScopedValueSetter<bool> guard (laying, true);
    // Every item ends above the scroll bar the viewport shows under a wide row (a thicker bar
    // than the usual room would hide the rows' bottom edges and resize corners), and the first,
    // which stands lower, ends with the others.
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    const int barRoom = viewport != nullptr ? juce::jmax (scrollBarRoom, viewport->getScrollBarThickness()) : scrollBarRoom;
    // Items that scroll their content are never wider than the room the view shows beside the
    // items before the first of them, so that all of one, scroll bars included, comes into sight
    // at once.
    const int shownWidth = viewport != nullptr ? viewport->getMaximumVisibleWidth() : getParentWidth();
    auto layOut = [this, barRoom, shownWidth] (bool widerThanParent)
    {
        // Room for the scroll bar is taken off just when the row is wider than its parent, as the
        // bar shows only then.
        const int h = juce::jmax (0, widerThanParent ? getHeight() - barRoom : getHeight());
        int right = 0;
        std::optional<int> room;
        for (int i = 0; i < items.size(); ++i)
        {
            auto* item = items.getUnchecked (i);
            if (i == 0)
            {
                item->setBounds (0, firstItemTop, item->getWidth(), juce::jmax (0, h - firstItemTop));
            }
            else
            {
                int width = item->getWidth();
                if (auto* control = dynamic_cast<DynamicControl*> (item); control != nullptr && shownWidth > 0)
                {
                    // The first control whose width is changed fixes the room for those after it.
                    // Without that, each would be offered less as `right` grows. With 800 px shown
                    // and the previous item ending at 200, the room is 600 less two gaps.
                    const int roomHere = room.value_or (shownWidth - right - 2 * itemGap);
                    width = control->widthInRoom (roomHere);
                    if (width != item->getWidth() && ! room.has_value())
                        room = roomHere;
                }
                item->setBounds (right + itemGap, 0, width, h);
            }
            right = item->getRight();
        }
        addButton.setBounds (right + addMargin, getHeight() / 2 - addSize / 2, addSize, addSize);
        setSize (addButton.getRight() + addMargin, getHeight());
    };

    auto wider = [this] { return getParentComponent() != nullptr && getWidth() > getParentWidth(); };
    // Read before the layout alters the width. In a parent of 800, a row growing from 700 to 900
    // is laid out at full height first, then once more with room for the bar. There is no third
    // pass, so it cannot swing back and forth.
    const bool before = wider();
    layOut (before);
    // The row's own width just changed; when that moved it across its parent's edge the item
    // height has to follow (room for the scroll bar, or not).
    if (wider() != before)
        layOut (! before);
}

void CollapsingRowUI::paint (juce::Graphics& g)
{
    // Repeated at each paint, so a colour changed on the row reaches the items with the next
    // repaint.
    for (auto* item : items)
        copyAllExplicitColoursTo (*item);
    if (! addButton.isVisible())
        return;
    g.setColour (findColour (skinColour20));
    g.drawRoundedRectangle ((float) (addButton.getX() - 10), 2.0f, (float) (addButton.getWidth() + 20),
                            (float) (getHeight() - 4), frameCornerRadius, 1.0f);
}

//==============================================================================
void CollapsingRowUI::buttonClicked (juce::Button* button)
{
    if (button != &addButton || referencer == nullptr)
        return;
    auto* chain = referencer->getEffectsHost();
    if (chain == nullptr)
        return;

    chain->addEffect();
    // The last slot is taken as the new one and its row is appended, which leaves the existing
    // items in place. Without a slot or a row, only the layout runs.
    if (auto slot = chain->getSlot (chain->getNumSlots() - 1))
        if (auto* row = slot->getEffectRowItem())
        {
            items.add (row);
            addAndMakeVisible (row);
        }
    resized();
}

//==============================================================================
void CollapsingRowUI::recordSwapPoints (juce::Component& pressedRow)
{
    auto& points = swapPoints();
    points.clearQuick();
    const int px = pressedRow.getX();
    for (auto* item : items)
    {
        // Keeps the edge of each other plug-in row that faces the pressed one. Pressed at 300,
        // with rows ending at 140 and 290 and one starting at 450, the list is 140, 290, 450.
        // itemDragMove skips the same items and so counts through the list in step.
        if (item == &pressedRow || dynamic_cast<PluginRow*> (item) == nullptr)
            continue;
        const int right = item->getRight();
        if (px > right)
            points.add ((float) right);
        else if (px < right)
            points.add ((float) item->getX());
    }
}

void CollapsingRowUI::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.originalComponent;
    if (pressed == nullptr)
        return;
    // The edges are taken at the press and not renewed during the drag, so the swap positions do
    // not shift as rows move.
    if (dynamic_cast<PluginRow*> (pressed) != nullptr && items.contains (pressed))
        recordSwapPoints (*pressed);
    pressedChild = pressed->getParentComponent() == this ? pressed : nullptr;
}

void CollapsingRowUI::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedChild != nullptr)
        dragPosition = e.getScreenPosition();
    if (e.getDistanceFromDragStart() < dragThreshold || isDragAndDropActive())
        return;
    // The component pressed must itself be a DynamicControl, so dragging some other component
    // inside an item, such as a knob, does not move the row.
    if (auto* control = dynamic_cast<DynamicControl*> (e.originalComponent))
        startRowDrag (control);
}

void CollapsingRowUI::startRowDrag (juce::Component* source)
{
    // With an empty image JUCE drags a snapshot of the source; the last argument lets the drag
    // leave this window.
    startDragging ("component", source, juce::ScaledImage(), true);
}

void CollapsingRowUI::itemDragMove (const SourceDetails& details)
{
    auto* source = details.sourceComponent.get();
    // A source that has been deleted or belongs to another row is not in the list and gives -1.
    const int s = items.indexOf (source);
    if (s < 0 || dynamic_cast<PluginRow*> (source) == nullptr)
        return;
    pressedChild = source;

    auto* chain = referencer != nullptr ? referencer->getEffectsHost() : nullptr;
    if (chain == nullptr)
        return;

    const auto& points = swapPoints();
    const float x = (float) details.localPosition.x;
    int m = 0;
    for (int i = 0; i < items.size(); ++i)
    {
        if (i == s || dynamic_cast<PluginRow*> (items.getUnchecked (i)) == nullptr)
            continue;
        const float p = m < points.size() ? points.getUnchecked (m) : 0.0f;
        // A row to the left swaps once the pointer is at or before its right edge, one to the
        // right once it is at or past its left edge. With points 140 and 290 before the dragged
        // row, x = 280 passes over the first and swaps with the second. One move makes at most one
        // swap.
        if ((i < s && p >= x) || (i > s && x >= p))
        {
            // Items are matched to slots from the end: with 3 slots and 4 items, item 1 is slot 0
            // and item 3 is slot 2.
            const int k = chain->getNumSlots(), n = items.size();
            items.swap (i, s);
            chain->swapEffects (k - n + i, k - n + s);
            resized();
            return;
        }
        ++m;
    }
}

void CollapsingRowUI::itemDropped (const SourceDetails& details)
{
    loadDroppedPlugin (details.description.toString());
}

void CollapsingRowUI::loadDroppedPlugin (const juce::String& identifier)
{
    auto* chain = referencer != nullptr ? referencer->getEffectsHost() : nullptr;
    if (chain == nullptr || identifier.isEmpty())
        return;
    auto type = sharedData->knownPlugins.getTypeForIdentifierString (identifier);
    // Text that names no known plug-in, such as the "component" a row drag carries, loads nothing.
    if (type == nullptr)
        return;
    chain->loadEffect (std::move (type));
    rebuildRowItems();
}

void CollapsingRowUI::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // As a listener the row also hears wheel events of its children, which travel up through the
    // parents by themselves. Passing those on too would scroll twice.
    if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel);
}
