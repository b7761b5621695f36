#pragma once

#include "effects/modulation/CircleScope.h"
#include "framework/InternalPlugin.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

#include <array>

class RingModProcessor;

/** The ring modulator's editor (620 x 400): the circle scope as a pad on "Freq" across and "Mix"
    up, with the "Mix" bar on its left and the "Freq" bar under it; on the right the carrier's
    wave graph, the four carrier shape knobs, and a toggle and three knobs for each section
    (flanger, chorus, filter). A section's knobs are enabled while it is on.
    Message thread only; the unit outlives the editor. */
class RingModUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    explicit RingModUI (RingModProcessor* unit);
    ~RingModUI() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** The graph follows the generator's wave; each section's toggle and knobs its Enabled. */
    void refreshUI();

    static constexpr int editorWidth = 620, editorHeight = 400;

    RingModProcessor* unit;
    WaveGeneratorGraph graph;
    CircleScope scope;
    juce::TextButton flangerButton { "Flanger" }, chorusButton { "Chorus" }, filterButton { "Filter" };
    juce::OwnedArray<QV_Slider> sliders;

private:
    struct Section
    {
        juce::TextButton* button;
        InternalPlugin* unit;
        int firstSlider;
    };
    /** Flanger, chorus, filter. */
    std::array<Section, 3> sections() noexcept;
    void enableKnobs (const Section& section, bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
