#pragma once

#include "effects/filters/FFTProcessor.h"
#include "effects/filters/FilterDesign.h"
#include "effects/filters/FilterParamMailbox.h"
#include "effects/filters/SmoothedFilter.h"
#include "framework/InternalPlugin.h"
#include "realtime/RealtimeHandover.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

/** Runs any design of the filter-design table over a stereo signal, with three controls, Freq,
    Gain and Res, that reach whichever of the design's parameters fits them (by kind) and take
    that parameter's name and range.

    The design can be exchanged while audio runs: the new two-channel filter is built whole off
    the audio thread and handed over in one swap; control moves reach the running filter through
    a lock-free mailbox and glide there. The audio thread never takes `filterLock`, which only
    keeps installers on other threads from overlapping. Displays read a copy of the design.

    The design's family and type are part of the saved scene, so a reload brings the same design
    back with the controls' values. */
class DynFilterProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 14;
    /** Samples a control move takes to arrive at the design. */
    static constexpr int defaultGlideSamples = 1024;
    /** The design of a new unit: RBJ band-pass with a constant 0 dB peak. */
    static constexpr int startFamily = (int) FilterFamily::rbj;
    static constexpr int startType = FilterType::bandPass;

    enum ParamIndex { mixIndex = 0, freqIndex, gainIndex, resIndex };

    DynFilterProcessor();
    ~DynFilterProcessor() override;

    const juce::String getName() const override { return "Dynamic Filter"; }
    void releaseResources() override {}
    void reset() override;
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    /** A new `DynAutoFilterUI` on this unit, owned by the caller. */
    juce::Component* createNativeUI() override;
    /** The design's family and type ("filterFamily", "filterType"); absent: the start design. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    // Installing designs (any thread but the audio thread)

    /** Installs the table's design for a family and type, carrying over every value the
        installed design shares with it (the rest take their defaults). False, and nothing
        changes, when the pair has no design. */
    bool selectDesign (int family, int type);
    /** Installs a design as given (its sample rate replaced by the unit's once prepared), with
        control moves gliding over glideSamples. Before the first prepare the unit's parameters
        are not relabelled and no change message is sent. */
    void setFilter (const FilterDesign& design, int glideSamples = defaultGlideSamples);
    /** Sets one kind of the installed design (the last position of that kind); false when the
        design lacks it. */
    bool setDesignParam (FilterParamKind kind, double value);
    /** Gives Gain and Res the name, range and units of the design parameter they reach. */
    void refreshParameters();
    /** Sends a control's (Freq, Gain, Res) value to the design, as its move does; false when
        the design has no place for it. Waits for an installer on another thread. */
    bool applyControl (int control);

    /** A copy of the installed design with the latest control values: what displays evaluate. */
    FilterDesign getDesign() const;
    int getFamily() const noexcept { return family.load(); }
    int getType() const noexcept { return type.load(); }
    /** The sample rate of the last prepare, 0 before it. */
    double getPreparedRate() const noexcept { return sampleRate.load(); }

    /** Owners that show no spectrum switch the analyser off. */
    std::atomic<bool> runAnalyser { true };
    FFTProcessor analyser;

private:
    /** The design position a control reaches, -1 for none. */
    int routedPosition (int control) const noexcept;
    void pickUpFilter() noexcept;
    /** applyControl's work, with filterLock held. */
    bool postControl (int control) noexcept;
    /** Sends the control moves waiting in pendingControls when filterLock is free; otherwise
        its holder sends them as it lets go. Never waits, so control moves on the audio thread
        reach the design at once. */
    void applyPendingControls() noexcept;
    struct InstallerLock;

    RealtimeHandover<SmoothedFilter> filter;
    FilterParamMailbox mailbox;
    juce::CriticalSection filterLock;
    /** Glide of the installed design (guarded by filterLock). */
    int glide = defaultGlideSamples;
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<bool> resetRequested { false };
    /** Controls moved while filterLock was held elsewhere, one bit per control index. */
    std::atomic<int> pendingControls { 0 };
    std::atomic<int> family { startFamily }, type { startType };

    // Audio thread only.
    SmoothedFilter* running = nullptr;
    std::uint32_t seenVersion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterProcessor)
};
