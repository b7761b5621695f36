#pragma once

#include "ui/style/ColorShiftingComponent.h"

#include "framework/InternalPlugin.h"
#include "ui/style/SharedTimer.h"

/** A translucent veil over the editor while its unit loads or its web client downloads, with an
    animated caption and, during a download, a progress bar. Takes no clicks, so the controls
    below keep working. It reads the web client only through its locked and atomic queries and
    holds the unit weakly, so a unit deleted while the veil shows leaves it inert. */
class NotificationScreen : public ColorShiftingComponent,
                           private SharedTimer
{
public:
    explicit NotificationScreen (InternalPlugin* unit);
    ~NotificationScreen() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    /** One animation step: shows (advancing the dots) or hides the veil. Public for tests. */
    void timerCallback() override;

    int getPhase() const noexcept { return phase; }
    /** Width of the progress bar's fill for a download percentage (18 px at 0, 116 px at 100). */
    static int progressFillWidth (int percent) noexcept;

    static constexpr int refreshIntervalMs = 100;
    /** The caption box never grows beyond this, however large the editor. */
    static constexpr int maxBoxWidth = 210, maxBoxHeight = 90;

private:
    bool isDownloading (InternalPlugin&) const;

    juce::WeakReference<InternalPlugin> unit;
    int phase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
