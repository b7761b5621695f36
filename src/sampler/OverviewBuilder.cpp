#include "sampler/OverviewBuilder.h"

#include <cmath>

OverviewBuilder::OverviewBuilder (AudioClip& clipToBuild)
    : juce::Thread ("Clip Overview"), clip (clipToBuild)
{
}

OverviewBuilder::~OverviewBuilder()
{
    // A build cannot be interrupted, but it only reads the clip, which outlives this: waiting
    // for it is safe, killing the thread (a time-out) would not be.
    stopThread (-1);
    cancelPendingUpdate();
}

float OverviewBuilder::finestPromised() const noexcept
{
    float finest = clip.cacheResolution;
    for (const float r : { wanted, building, ready.resolution })
        if (r > 0.0f && (finest <= 0.0f || r < finest))
            finest = r;
    return finest;
}

void OverviewBuilder::request (float samplesPerPoint)
{
    if (! (samplesPerPoint > 0.0f) || ! std::isfinite (samplesPerPoint))
        return;
    {
        const juce::ScopedLock sl (lock);
        const float finest = finestPromised();
        if (finest > 0.0f && finest <= samplesPerPoint)
            return;
        wanted = samplesPerPoint;
    }
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
    notify();
}

bool OverviewBuilder::isPending() const
{
    const juce::ScopedLock sl (lock);
    return wanted > 0.0f || building > 0.0f || ready.resolution > 0.0f;
}

void OverviewBuilder::run()
{
    while (! threadShouldExit())
    {
        float resolution = 0.0f;
        {
            const juce::ScopedLock sl (lock);
            std::swap (resolution, wanted);
            building = resolution;
        }
        if (resolution <= 0.0f)
        {
            wait (-1);
            continue;
        }

        const auto version = clip.getContentVersion();
        auto overview = clip.computeOverview (resolution);
        const bool made = overview.resolution > 0.0f;
        {
            const juce::ScopedLock sl (lock);
            // A newer build is always finer: an undelivered older one comes back and is freed here.
            if (made)
            {
                std::swap (ready, overview);
                readyVersion = version;
            }
            building = 0.0f;
        }
        if (made)
            triggerAsyncUpdate();
    }
}

void OverviewBuilder::handleAsyncUpdate()
{
    AudioClip::Overview overview;
    juce::uint32 version = 0;
    {
        const juce::ScopedLock sl (lock);
        std::swap (overview, ready);
        version = readyVersion;
    }

    // New audio arrived while this one was read: the load builds its own overview.
    if (overview.resolution <= 0.0f || version != clip.getContentVersion())
        return;
    if (clip.cacheResolution > 0.0f && clip.cacheResolution <= overview.resolution)
        return;

    clip.installOverview (overview); // the arrays replaced come back and are freed here
    clip.sendChangeMessage();
}
