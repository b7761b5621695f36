#pragma once

#include "framework/UnitPanels.h"
#include "ui/editor/AutomationList.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

#include <functional>

/** The automation panel of one unit: the list of its parameters that run their own LFO, with an
    add button, and for the selected one a wave graph and sliders for depth, rate, skew, phase and
    the parameter's own (base) value.

    The sliders edit the selected automator directly: the panel's own parameters are switched to
    view its value objects. With no automator selected they view value objects of the panel's
    own. The graph's generator and the base slider's parameter live in the unit: when the
    automator goes (its unit deleted, its slot emptied) the panel lets go of both before they are
    used again. When the unit itself goes (its teardown), the panel lets go of it and of its
    rows; a panel on an overlay of its own (the main menu's "Automation") closes with it. Message
    thread only; linkToAP may be called from any thread. */
class AutomationControl : public ColorShiftingComponent,
                          public juce::ChangeListener,
                          public juce::TooltipClient,
                          public juce::DeletedAtShutdown,
                          private UnitPanels::Panel
{
public:
    AutomationControl();
    ~AutomationControl() override;

    /** Shows the automated parameters of unit (null: none). */
    void linkToAP (InternalPlugin* unit);
    /** Binds the sliders and the graph to the list's selected automator, or unbinds them. */
    void refreshUI();

    juce::String getTooltip() override { return "Automation Control\nAutomate this parameter"; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A slider that asks its owner to check its parameter before each paint, tick and press. */
    class GuardedSlider : public QV_Slider
    {
    public:
        GuardedSlider (MidiParam* p, std::function<void()> check) : QV_Slider (p), beforeUse (std::move (check)) {}
        void paint (juce::Graphics& g) override { beforeUse(); QV_Slider::paint (g); }
        void timerCallback() override { beforeUse(); QV_Slider::timerCallback(); }
        void mouseDown (const juce::MouseEvent& e) override { beforeUse(); QV_Slider::mouseDown (e); }

    private:
        std::function<void()> beforeUse;
    };

    WaveGeneratorGraph waveGraph { nullptr };
    juce::WeakReference<InternalPlugin> unitRef;
    MidiParam baseParam { "Base", { 0.0f, 1.0f } };
    MidiParam freqParam { "Freq", { 0.1f, 10.0f } };
    MidiParam skewParam { "Skew", { -100.0f, 100.0f } };
    MidiParam phaseParam { "Phase", { -180.0f, 180.0f } };
    MidiParam rangeParam { "Range", { 0.0f, 100.0f } };
    GuardedSlider baseSlider { &baseParam, [this] { releaseGoneAutomator(); } };
    QV_Slider rangeSlider { &rangeParam };
    QV_Slider freqSlider { &freqParam };
    QV_Slider skewSlider { &skewParam };
    QV_Slider phaseSlider { &phaseParam };
    AutomationList automationList;
    /** Draw the background and outline; an owner that frames the panel itself clears it. */
    bool drawFrame = true;

    /** The panel's own value objects, viewed while no automator is bound. */
    ParameterValueObject::Ptr ownFreq, ownSkew, ownPhase, ownRange;

    static constexpr int panelWidth = 620, panelHeight = 320;
    /** The panel is never taller than this share of its width. */
    static constexpr float maxAspect = 0.66f;

private:
    /** The unit is going (see UnitPanels): nothing of it is shown again, and an overlay closes. */
    void unitGoing() override;
    /** Lets go of the bound automator's generator and owner once it has gone. */
    void releaseGoneAutomator();
    void unbind();

    /** The automator the sliders and graph are bound to, while bound. */
    juce::WeakReference<ParameterAutomator> boundAutomator;
    bool bound = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationControl)
};
