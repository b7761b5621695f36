#pragma once

#include "framework/EffectHost.h"
#include "framework/MySharedData.h"
#include "framework/PluginEffects.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"

#include <functional>
#include <memory>

/** The name field of an effect slot: shows the slot's effect and opens the effect menu (every
    known effect in the shared sort order, "Manage Plugins" and "Sort By"). Message thread only. */
class EffectSelector : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit EffectSelector (PluginReferencer::Ptr slotToShow);
    ~EffectSelector() override;

    /** Follows another slot (or none), moving the change-listener registration with it. */
    void setSlot (PluginReferencer::Ptr newSlot);

    /** What the field reads: " - " without a slot, "<load>" without an effect object, the
        hosted instance's name, or "Effect" while the slot is empty. */
    juce::String getShownText() const;
    /** True when the text is an effect's (or the empty slot's) name, drawn in italics. */
    bool showsEffectName() const;
    /** The height a selector of this width needs to show its name whole: the given one-line
        height, or two lines where the name does not fit on one. */
    int heightFor (int width, int oneLineHeight) const;

    /** Where the effect menu's choice goes: it holds the slot (and the chain, when known) weakly,
        so a choice made after the slot was released or its chain deleted does nothing. */
    std::function<void (int)> menuResultHandler() const;

    /** Tells the selector which chain owns its slot (the rack does), so that a menu choice made
        after that chain has gone is dropped rather than loaded into an orphaned slot. */
    void setOwningChain (EffectsHost* chain);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    PluginReferencer::Ptr plugRef;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    juce::WeakReference<EffectsHost> owningChain;
    bool hasOwningChain = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};

/** Carries out a choice of a selector's effect menu for a slot (null: nothing but the sort order). */
void myMenuCallback (int result, PluginReferencer* slot);

//==============================================================================
/** Two parameters of a slot on one surface: across is X (parameter 0), up is Y (parameter 1).
    Either may be null (a slot with fewer parameters): the pad then moves only the other one.
    It does not own the parameters. Message thread only. */
class XY_EffectPad : public ColorShiftingComponent
{
public:
    XY_EffectPad (MidiParam* x, MidiParam* y);

    void setParams (MidiParam* x, MidiParam* y);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    MidiParam* paramX = nullptr;
    MidiParam* paramY = nullptr;

private:
    void setFromMouse (juce::Point<float> position);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_EffectPad)
};

//==============================================================================
/** The face of one effect slot in the effects rack: the selector, the enable, view and presets
    buttons, and the effect's first parameters on sliders or on an XY pad, laid out by size:
    compact (below 100 px high: selector over one knob), XY (roughly square) or sliders (tall
    or wide). Takes dropped plug-in identifiers.

    Every control belongs to the slot `plugRef` names; the rack rebinds the whole panel with
    setSlot when the chain's slot at its index changes. Message thread only.
*/
class EffectPanel : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::DragAndDropTarget
{
public:
    enum class Layout { compact, xy, sliders };

    /** Below this height the panel is compact. */
    static constexpr int compactBelowHeight = 100;
    /** Most sliders the slider layout shows. */
    static constexpr int maxSliders = 4;
    /** Width over height between these (inclusive) gives the XY layout. */
    static constexpr float xyMinAspect = 0.5f, xyMaxAspect = 1.5f;

    explicit EffectPanel (PluginReferencer::Ptr slotToShow);
    ~EffectPanel() override;

    /** Binds the panel and every control to another slot and refreshes. */
    void setSlot (PluginReferencer::Ptr newSlot);
    /** Brings the children in line with the slot's current effect. */
    void refreshUI();

    /** The layout the panel's size gives. */
    Layout getLayout() const { return layoutFor (getWidth(), getHeight()); }
    static Layout layoutFor (int width, int height);
    /** Whether the face is painted at this size, and in which colour. */
    bool paintsFace() const;
    juce::Colour faceColour() const;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void buttonClicked (juce::Button*) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override { setDragActive (true); }
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override { setDragActive (false); }
    void itemDropped (const SourceDetails&) override;

    PluginReferencer::Ptr plugRef;
    std::unique_ptr<EffectSelector> selector;
    juce::OwnedArray<QV_Slider> sliders;
    std::unique_ptr<QV_Button> enableButton;
    std::unique_ptr<juce::DrawableButton> viewButton, presetsButton;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<XY_EffectPad> xyPad;

private:
    /** The slot's instance, or null. */
    juce::AudioPluginInstance* instance() const;
    MidiParam* slotParam (int index) const;
    MidiParam* enabledParam() const;
    /** Makes sliders 0 .. count-1 that are missing, each refreshed for the slot. */
    void ensureSliders (int count);
    void refreshSlider (QV_Slider& slider);
    void setDragActive (bool active);
    /** The plug-in a drag names by its identifier string, when the known list holds it. */
    std::unique_ptr<juce::PluginDescription> describedPlugin (const SourceDetails&) const;

    void layOutCompact (int w);
    void layOutXY (int w, int h);
    void layOutSliders (int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
