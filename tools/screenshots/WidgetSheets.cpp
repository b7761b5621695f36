// The parameter widgets of the kit (sliders, buttons, meters) in their states.

#include "Sheets.h"

#include "framework/AudioNode.h"
#include "params/ParameterAutomator.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

namespace
{
// The constructor builds and places the whole gallery, so an instance is ready for a snapshot as
// soon as it exists. There is no resized() here: a widget added later needs its own bounds and
// room inside the fixed size.
struct Gallery : public ColorShiftingComponent
{
    Gallery()
    {
        auto* plain = param ("Gain", 0.3f);
        auto* lfo = param ("LFO", 0.7f);
        // Value and base are set apart on purpose: the parameter holds 0.7 while its automator's
        // base is 0.35, so a widget that mixed up the two would show it.
        lfo->getOrCreateAutomator().baseValue = 0.35f;
        lfo->getOrCreateAutomator().setAutomating (true);
        auto* narrowed = param ("Range", 0.5f);
        // The parameter's full range stays 0 to 1 and just the current range shrinks to 0.2 to
        // 0.8. The value 0.5 is the middle of both.
        narrowed->pvo->getActiveProps().currentRange = juce::NormalisableRange<float> (0.2f, 0.8f);
        auto* learning = param ("Learn", 0.6f);
        learning->mapNextMidi();
        auto* muted = param ("Mute", 0.4f);
        muted->pvo->accentColour = juce::Colours::yellow;

        slider (plain, { 10, 30, 60, 70 });
        slider (lfo, { 80, 30, 60, 70 });
        slider (narrowed, { 150, 30, 60, 70 });
        slider (learning, { 220, 30, 60, 70 });
        slider (muted, { 290, 30, 60, 70 });
        slider (param ("small", 0.8f), { 360, 50, 30, 30 });

        slider (param ("Fader", 0.6f), { 10, 130, 160, 30 }, QV_Slider::faderStyle);
        slider (param ("Vertical", 0.3f), { 180, 120, 30, 130 }, QV_Slider::faderStyle);
        // No style is passed here, so the bars share knobStyle with the knobs above. Their long,
        // thin bounds are what sets them apart, so keep those proportions when moving them.
        slider (param ("Bar", 0.45f), { 10, 180, 160, 22 });
        slider (lfo, { 10, 215, 160, 22 });
        slider (param ("Vbar", 0.65f), { 220, 120, 24, 130 });

        auto* enabled = param ("Enabled", 1.0f);
        enabled->pvo->setIconPath (StyleSheet::get()->skinIcon00.getPath());
        enabled->pvo->accentColour = juce::Colours::gold;
        auto* live = param ("Live", 0.0f);
        live->pvo->setIconPath (StyleSheet::get()->skinIcon02.getPath());
        live->pvo->accentColour = juce::Colours::lightblue;
        auto* play = param ("Play", 1.0f);
        play->pvo->setIconPath (StyleSheet::get()->skinIcon08.getPath());
        button (enabled, { 260, 120, 40, 30 });
        button (live, { 310, 120, 40, 30 });
        button (play, { 360, 120, 40, 30 });
        button (param ("Sync", 0.0f), { 260, 160, 60, 26 });
        button (param ("Slip", 1.0f), { 330, 160, 60, 26 })->setConnectedEdges (3);

        // One loud and one quiet channel, so that swapped or merged channels would be noticed.
        node.outputPeak.set (0, 0.9f);
        node.outputPeak.set (1, 0.2f);
        auto* withFader = meters.add (new AudioLevelIndicator (&node, "Out", true));
        addAndMakeVisible (withFader);
        withFader->setBounds (420, 30, 30, 200);
        left = 0.5f;
        right = 0.05f;
        // This meter gets the addresses of two plain floats instead of a node, so both must live
        // as long as it does.
        auto* bare = meters.add (new AudioLevelIndicator (&left, &right));
        addAndMakeVisible (bare);
        bare->setBounds (460, 30, 10, 200);

        light = std::make_unique<MidiLevelIndicator> (&activity);
        addAndMakeVisible (*light);
        light->setBounds (480, 30, 5, 20);

        // Knobs show their names; faders and bars keep showing their values.
        for (int i = 0; i < 6; ++i)
            if (auto* label = sliders[i]->getLabel())
                label->timerCallback();
        // Must cover the children placed above: the furthest right ends at 485 (480 + 5) and the
        // lowest at 250 (120 + 130).
        setSize (500, 260);
    }

    // The array owns the parameter and the caller gets a plain pointer. With a linear range of 0
    // to 1, a value equals its own normalised position.
    MidiParam* param (const juce::String& name, float value)
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setParamValue (value);
        return p;
    }

    /** A slider built as the product's screens build theirs: its style set before its layout. */
    QV_Slider* slider (MidiParam* p, juce::Rectangle<int> bounds, int style = QV_Slider::knobStyle)
    {
        auto* s = sliders.add (new QV_Slider (p));
        // setBounds() runs resized() at once when the size changes, so a style set after it would
        // come too late for that first layout.
        s->displayStyle = style;
        addAndMakeVisible (s);
        s->setBounds (bounds);
        return s;
    }

    QV_Button* button (MidiParam* p, juce::Rectangle<int> bounds)
    {
        auto* b = buttons.add (new QV_Button (p));
        addAndMakeVisible (b);
        b->setBounds (bounds);
        return b;
    }

    void paint (juce::Graphics& g) override
    {
        refreshColors();
        g.fillAll (findColour (skinColour00));
        caption (g, "knobs: plain, LFO, narrowed range, learning, coloured, small", { 10, 4, 420, 20 });
    }

    // Members are destroyed in reverse order, so the widgets below go before the node, levels and
    // parameters they point to. Keep the widget arrays after these.
    AudioNode node;
    float left = 0.0f, right = 0.0f;
    std::atomic<float> activity { 0.6f };
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<QV_Slider> sliders;
    juce::OwnedArray<QV_Button> buttons;
    juce::OwnedArray<AudioLevelIndicator> meters;
    std::unique_ptr<MidiLevelIndicator> light;
};

juce::Image gallery (juce::Colour seed, float sat)
{
    // The skin is built before the gallery, so the widgets' constructors and first layout already
    // meet the new colours. StyleSheet is shared and is not put back here.
    StyleSheet::get()->buildColors (seed, sat, 0.0f);
    juce::Component root;
    root.setBounds (0, 0, 1920, 1080);
    Gallery g;
    root.addAndMakeVisible (g);
    g.setTopLeftPosition (700, 400);
    // Twice the size, so the small widgets can be judged.
    return snapshot (g, 2.0f);
}
} // namespace

// The entries hold lambdas, so making the list draws nothing; a skin is built when its sheet is
// asked for.
std::vector<Sheet> widgetSheets()
{
    return {
        { "widgets-dark.png", [] { return gallery (StyleSheet::defaultSeed(), 1.0f); } },
        { "widgets-seagreen.png", [] { return gallery (juce::Colours::seagreen.withBrightness (0.12f), 1.0f); } },
        { "widgets-light.png", [] { return gallery (juce::Colour (0xffd8c8a8), 0.2f); } },
    };
}
