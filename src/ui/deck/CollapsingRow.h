#pragma once

#include "framework/EffectHost.h"
#include "framework/MySharedData.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The row components of whichever chain has the focus, side by side: the unit's output stage,
    its control picker and one row per effect slot, as the chain builds them.

    It follows the focus through a shared referencer and rebuilds only when that points at
    another chain or the chain's slot count changes. Each row's width and shown control group
    are kept in the chain's "UIState" tree. Effect rows can be dragged to reorder the chain's
    slots, dropped plug-in identifiers load into the chain, and the add button appends a slot.

    Message thread only.
*/
class CollapsingRowUI : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::DragAndDropTarget,
                        public juce::DragAndDropContainer,
                        public juce::ValueTree::Listener
{
public:
    /** Gap between neighbouring items. */
    static constexpr int itemGap = 2;
    /** Room around the add button. */
    static constexpr int addMargin = 14;
    static constexpr int addSize = 20;
    /** Height given up for the scroll bar when the row is wider than its parent and no
        viewport shows it; inside a viewport the room is that viewport's scroll bar. */
    static constexpr int scrollBarRoom = 8;
    /** The first item stands this far down; it ends where the others end. */
    static constexpr int firstItemTop = 2;
    /** A press must travel this far before it becomes a row drag. */
    static constexpr int dragThreshold = 15;

    explicit CollapsingRowUI (EffectsReferencer::Ptr referencerToFollow);
    ~CollapsingRowUI() override;

    /** Builds the items of the followed chain again when the chain or its slot count changed. */
    void rebuildRowItems();

    //==============================================================================
    void buttonClicked (juce::Button*) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override { repaint(); }
    void itemDragMove (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override { repaint(); }
    bool shouldDrawDragImageWhenOver() override { return true; }
    void dragOperationStarted (const SourceDetails&) override {}
    void dragOperationEnded (const SourceDetails&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void mouseDown (const juce::MouseEvent&) override;
    /** Hears its children's wheel as a listener too: only a wheel over itself goes on to what
        holds it, or a wheel a child's own scrolling view kept would scroll the row as well. */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    //==============================================================================
    const juce::OwnedArray<juce::Component>& getItems() const noexcept { return items; }
    EffectsHost* getBuiltChain() const { return builtChain.get(); }
    juce::Component* getPressedChild() const { return pressedChild.getComponent(); }
    juce::Point<int> getDragPosition() const noexcept { return dragPosition; }
    /** The swap thresholds recorded at the last press on an effect row (shared by all rows). */
    static juce::Array<float>& swapPoints();

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree uiStateTree;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    EffectsReferencer::Ptr referencer;

protected:
    /** Starts dragging a row; the default hands it to the drag-and-drop machinery. */
    virtual void startRowDrag (juce::Component* source);

private:
    /** Loads a plug-in named by its identifier string into the followed chain. */
    void loadDroppedPlugin (const juce::String& identifier);
    void recordSwapPoints (juce::Component& pressedRow);
    void saveUIState();
    void deleteItems();

    juce::WeakReference<EffectsHost> builtChain;
    int builtSlotCount = 0;
    juce::OwnedArray<juce::Component> items;
    juce::Component::SafePointer<juce::Component> pressedChild;
    juce::Point<int> dragPosition;
    bool laying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollapsingRowUI)
};
