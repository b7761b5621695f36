#pragma once

#include "params/MidiParam.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/ParamLinkableComponent.h"
#include "ui/style/ParameterValueAttachment.h"

/** The system's on/off button, bound to one MidiParam: the common button face, the parameter's
    icon (its on icon while on, when it has one) or else its name, and a glow while MIDI learn
    waits or the parameter's LFO runs.

    A press toggles the parameter (button mode other than 2) or holds it at 1 until release
    (mode 2, momentary). A right-click or ctrl-click hands over to the parameter's learner (the
    learn menu); while a learn is armed every click only shows the learner's notice.

    A null parameter binds a placeholder "button" (0..1) that the button owns. The button does
    not own a real parameter: destroy it before its parameter. Message thread only.
*/
class QV_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    explicit QV_Button (MidiParam* parameter);
    ~QV_Button() override;

    /** Rebinds the button (null gives the placeholder) and moves its value attachment; a
        parameter not in momentary mode is put in toggle mode. */
    void setMidiParam (MidiParam* parameter);
    /** The bound parameter; never null. */
    MidiParam* getMidiParam() const noexcept { return param; }

    /** Brings glow, colours and name up to date (also on learner changes). */
    void refreshUI();

    /** JUCE edge flags (1 left, 2 right, 4 top, 8 bottom); any flag makes the face square. */
    void setConnectedEdges (int edges);
    int getConnectedEdges() const noexcept { return connectedEdges; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    /** The outline colour of the icon as the button draws it now: a usable button's icon stands
        out from its face as readable text would, in every skin; a disabled one is drawn faint. */
    juce::Colour iconStrokeColour();

    /** The glow radius while learn waits or an LFO runs. */
    static constexpr float activeGlowRadius = 3.0f;

    /** The glow in force (radius 0 when none shows). */
    const juce::GlowEffect& getGlow() const noexcept { return glow; }
    float getGlowRadius() const noexcept { return glowRadius; }
    juce::Colour getGlowColour() const noexcept { return glowColour; }

private:
    void bind (MidiParam* parameter);
    bool isMomentary() const { return param->buttonMode == 2; }
    juce::Colour iconColour (const juce::Path& iconPath, juce::Colour iconStroke, bool on) const;

    MidiParam* param = nullptr;
    ParameterBinding binding { *this, "button", [this] { repaint(); } };
    juce::GlowEffect glow;
    float glowRadius = 2.0f;
    juce::Colour glowColour { juce::Colours::white };
    int connectedEdges = 12;
    bool pressHandledByLearner = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_Button)
};
