#pragma once

#include "sampler/AudioClip.h"

/** Builds a clip's overview on a worker of its own and swaps it in on the message thread.

    A view that needs a finer overview asks for it and keeps drawing the one in use until the
    new one is installed (with the clip's change message): scanning a long clip takes far longer
    than a frame. Only the newest, finest request is built; a build whose clip got new audio
    meanwhile is dropped (the load installs its own). The worker holds only the clip's
    storageLock while it reads, never a lock the audio thread takes.

    Owned by its clip and destroyed before the clip's members: its destructor waits for a
    running build and cancels an undelivered one. */
class OverviewBuilder : private juce::Thread,
                        private juce::AsyncUpdater
{
public:
    explicit OverviewBuilder (AudioClip& clipToBuild);
    ~OverviewBuilder() override;

    /** Asks for an overview of at most samplesPerPoint; returns at once. Does nothing when the
        clip's overview, or one on its way, is already that fine. Message thread. */
    void request (float samplesPerPoint);

    /** True from a request until its overview is installed or dropped. */
    bool isPending() const;

private:
    void run() override;
    void handleAsyncUpdate() override;
    /** The finest resolution installed or on its way; 0 when none. Under lock. */
    float finestPromised() const noexcept;

    AudioClip& clip;
    /** Taken by the worker and the message thread only, and never while computing. */
    juce::CriticalSection lock;
    float wanted = 0.0f;   // asked for, not yet started
    float building = 0.0f; // in the worker's hands
    AudioClip::Overview ready;
    juce::uint32 readyVersion = 0; // the clip's content version the ready overview was read from

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewBuilder)
};
