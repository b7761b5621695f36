#pragma once

// Picture decodes held on the picture reader's thread while a test looks at what shows meanwhile.

#include "support/ScopedHook.h"
#include "ui/style/PictureReader.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace rondivo::test
{
/** For its life, every decode the picture reader begins is counted (and those begun on the message
    thread, which must be none), and while holding it waits at its start until released. */
struct HeldPictureDecodes
{
    explicit HeldPictureDecodes (bool holdFromTheStart = false) : holding (holdFromTheStart) {}

    /** The next decodes wait at their start until release(). */
    void holdNext()
    {
        letGo.reset();
        holding = true;
    }

    /** Lets every held decode go on, and those after it. */
    void release()
    {
        holding = false;
        letGo.signal();
    }

    std::atomic<int> decodes { 0 }, onMessageThread { 0 };

private:
    std::atomic<bool> holding;
    juce::WaitableEvent letGo { true };
    ScopedHook<std::function<void()>> hook { PictureReader::setDecodeHookForTesting, [this]
    {
        onMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 1 : 0;
        ++decodes;
        if (holding)
            letGo.wait (30000);   // only ends a hung run
    } };
};
} // namespace rondivo::test
