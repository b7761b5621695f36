#pragma once

#include "framework/EffectHost.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Base of the resizable, collapsible panels a unit's chain contributes to the row of the
    focused unit (control picker, effect rows, details row, sampler pads).

    It follows one chain through its own referencer; a press anywhere on it, its children
    included, asks that chain to take the focus. Inside a CollapsingRowUI a click on its left
    edge folds it to a strip of collapsedWidth pixels and a click on the strip unfolds it, both
    animated. A corner handle resizes it; the last unfolded size is remembered. Delete or
    Backspace removes it (see onRemoveRequest).

    Message thread only.
*/
class DynamicControl : public ColorShiftingComponent,
                       public juce::ChangeBroadcaster,
                       public juce::TooltipClient,
                       public juce::KeyListener
{
public:
    /** Width of a folded control: just its strip with the rotated name. */
    static constexpr int collapsedWidth = 20;
    /** A press and release further apart than this is a drag, never a click. */
    static constexpr int maxClickTravel = 14;
    /** Fold and unfold take this long. */
    static constexpr int animationMs = 100;
    /** Below this width or height the corner handle hides and the stored size stays put. */
    static constexpr int minSizeForHandle = 50;
    /** Side of the corner handle. */
    static constexpr int handleSize = 12;

    /** The name is both the component name and the component ID. */
    explicit DynamicControl (const juce::String& name);
    ~DynamicControl() override;

    //==============================================================================
    juce::String getTooltip() override;
    /** The chain this control stands for; subclasses answer with their own chain. */
    virtual EffectsHost* getEffectsHost();
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    /** Hooks for owners that keep settings and scenes of their controls; the base ignores them. */
    virtual void loadSettings (juce::ValueTree) {}
    virtual void saveSettings (juce::ValueTree) {}
    virtual void loadScene (juce::ValueTree) {}
    virtual void saveScene (juce::ValueTree) {}

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    /** Hears its children's wheel as a listener too: only a wheel over itself goes on to what
        holds it, or a wheel a child's own scrolling view kept would scroll the row as well. */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

    /** True while a fold or unfold of this control runs. */
    bool isAnimating() { return animator.isAnimating (this); }
    /** Where the running (or last) fold or unfold ends. */
    juce::Rectangle<int> getAnimationTarget() { return animator.getComponentDestination (this); }

    /** Removes the control from its parent and posts its deletion: an owner that keeps the
        control sets onRemoveRequest and drops it there, otherwise the control deletes itself.
        Nothing happens when the control is gone by the time the post runs. */
    void removeAndDelete();

    //==============================================================================
    EffectsReferencer::Ptr referencer;
    juce::ComponentAnimator animator;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };
    /** Optional widget in the top-left corner (an effect row's enable button). */
    std::unique_ptr<juce::Component> cornerWidget;
    int storedWidth = 400, storedHeight = 200;

    /** Called (posted) with the control when Delete removed it; the owner deletes it. */
    std::function<void (DynamicControl*)> onRemoveRequest;

    /** Default tooltip text. */
    static const juce::String defaultTooltip;

    /** Where an unfolded control writes its name, and in which font. */
    static constexpr int titleX = 20, titleY = 4, titleWidth = 100, titleHeight = 15;
    static juce::Font titleFont();
    /** The box of the name along the top; subclasses that carry widgets there may widen it. */
    virtual juce::Rectangle<int> titleArea() const { return { titleX, titleY, titleWidth, titleHeight }; }
    /** The width this control takes in a row that shows `room` pixels from its left edge on;
        a control whose content scrolls may take less than it wants. By default its own width. */
    virtual int widthInRoom (int room) { juce::ignoreUnused (room); return getWidth(); }

protected:
    /** Folds or unfolds the control to the target with the standard animation. */
    void animateTo (juce::Rectangle<int> target);
    /** True for plain Backspace or Delete, without Shift, Ctrl, Alt or Command. */
    static bool isPlainDeleteKey (const juce::KeyPress& key);
    /** The plain panel face without text: a gradient that darkens towards the right end. */
    void paintFadingPanel (juce::Graphics& g);
    /** Draws the text along the left strip, reading bottom to top. */
    void drawRotatedText (juce::Graphics& g, const juce::String& text) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicControl)
};
