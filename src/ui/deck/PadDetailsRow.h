#pragma once

#include "ui/deck/CollapsingRow.h"
#include "ui/deck/DynamicControl.h"

/** The editor's panel for the focused item: the rows of whichever deck or player has the focus,
    in a horizontally scrolling viewport, plus a lock button that freezes the panel on the chain
    it shows. It accepts dropped plug-in identifiers for the focused chain and can itself be
    dragged. A click never folds it and Delete never removes it. Message thread only.
*/
class PadDetailsRow : public DynamicControl,
                      public juce::ChangeListener,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener,
                      public juce::DragAndDropTarget
{
public:
    /** A press must travel further than this before the panel is dragged. */
    static constexpr int dragThreshold = 20;

    /** Follows the given focus referencer; null gives an empty panel. */
    explicit PadDetailsRow (EffectsReferencer::Ptr focus);
    ~PadDetailsRow() override;

    EffectsHost* getEffectsHost() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails&) override;
    void buttonClicked (juce::Button*) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return true; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Viewport viewport { "prop view viewport" };
    CollapsingRowUI collapsingRow;
    juce::DrawableButton lockButton { "lock", juce::DrawableButton::ImageFitted };

protected:
    /** Starts dragging the panel; the default hands it to the drag-and-drop machinery. */
    virtual void startPanelDrag();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadDetailsRow)
};
