#pragma once

#include <juce_events/juce_events.h>

#include <utility>

/** Calls `call (object)` on the message thread later, unless the object has been deleted by then.
    For work a worker or host thread finds it must leave to the message thread (anything that
    touches a unit's trees or their listeners). Object must carry JUCE's weak-reference master. */
template <typename Object, typename Call>
void laterOnMessageThread (Object* object, Call call)
{
    juce::MessageManager::callAsync ([self = juce::WeakReference<Object> (object), call = std::move (call)]() mutable
    {
        if (auto* alive = self.get())
            call (*alive);
    });
}
