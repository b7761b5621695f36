#pragma once

// Picture decodes held on the picture reader's thread while a test looks at what shows meanwhile.

#include "support/ScopedHook.h"
#include "ui/style/PictureReader.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace rondivo::test
{
/** For its life, every decode the picture reader begins is counted (and those begun on the message
    thread, which must be none), and while holding it waits at its start until released. */
struct HeldPictureDecodes
{
private:
    // Shared with the hook: the reader may still be inside it, or about to call a copy of it,
    // once this has gone.
    struct State
    {
        explicit State (bool holdFromTheStart) : holding (holdFromTheStart) {}
        std::atomic<int> decodes { 0 }, onMessageThread { 0 };
        std::atomic<bool> holding;
        juce::WaitableEvent letGo { true };
    };
    std::shared_ptr<State> state;

public:
    explicit HeldPictureDecodes (bool holdFromTheStart = false) : state (std::make_shared<State> (holdFromTheStart)) {}

    /** The next decodes wait at their start until release(). */
    void holdNext()
    {
        state->letGo.reset();
        state->holding = true;
    }

    /** Lets every held decode go on, and those after it. */
    void release()
    {
        state->holding = false;
        state->letGo.signal();
    }

    std::atomic<int>& decodes = state->decodes;
    std::atomic<int>& onMessageThread = state->onMessageThread;

private:
    ScopedHook<std::function<void()>> hook { PictureReader::setDecodeHookForTesting, [s = state]
    {
        s->onMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 1 : 0;
        ++s->decodes;
        if (s->holding)
            s->letGo.wait (30000);   // only ends a hung run
    } };
};
} // namespace rondivo::test
