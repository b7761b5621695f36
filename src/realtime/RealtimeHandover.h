#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/*  Hands a whole object built off the audio thread to the audio thread, and frees the object it
    replaces off the audio thread again.

    Use it wherever the audio thread works with something heavy that other threads rebuild
    (slot lists, clips, filter designs, resized rings):

        RealtimeHandover<FilterDesign> design;

        // message or worker thread: build, then publish (allocation and freeing happen here)
        design.publish (std::make_unique<FilterDesign> (newSettings));

        // audio thread, once per block: pick up the newest object; never blocks or allocates
        if (auto* d = design.acquire())
            d->process (buffer);

        // message thread, e.g. from a timer: free objects the audio thread has let go of
        design.collectGarbage();

    How it stays safe: the audio thread announces the object it works with (`inUse`) and checks
    that it is still the published one before using it; a replaced object is kept in a retire
    list by the publishing side and freed only once the audio thread has announced another one.
    The pointer returned by acquire() stays valid until the audio thread's next acquire().

    One audio-side reader; any number of publishing threads (they serialise on a mutex that the
    audio thread never touches). Destroy the handover only when the audio thread no longer
    uses it. */
template <typename Object>
class RealtimeHandover
{
public:
    RealtimeHandover() = default;
    explicit RealtimeHandover (std::unique_ptr<Object> initial) { publish (std::move (initial)); }

    ~RealtimeHandover()
    {
        delete live.exchange (nullptr);
        for (auto* o : retired)
            delete o;
    }

    /** Makes `next` (may be null) the object the audio thread picks up from its next acquire().
        The replaced object is freed here or by a later collectGarbage(), never on the audio thread. */
    void publish (std::unique_ptr<Object> next)
    {
        const std::lock_guard<std::mutex> sl (publishLock);
        if (auto* old = live.exchange (next.release(), std::memory_order_acq_rel))
            retired.push_back (old);
        freeUnused();
    }

    /** Audio thread: the newest published object (null when none), which stays valid until
        the next acquire(). Lock-free and allocation-free. */
    Object* acquire() noexcept
    {
        for (;;)
        {
            auto* current = live.load (std::memory_order_seq_cst);
            inUse.store (current, std::memory_order_seq_cst);
            if (live.load (std::memory_order_seq_cst) == current)
                return current;
        }
    }

    /** Audio thread: declares that it holds no object any more, so even the last replaced one
        can be freed (e.g. when processing stops). */
    void release() noexcept { inUse.store (nullptr, std::memory_order_seq_cst); }

    /** Any thread but the audio thread: frees replaced objects the audio thread no longer uses. */
    void collectGarbage()
    {
        const std::lock_guard<std::mutex> sl (publishLock);
        freeUnused();
    }

    /** Publishing side: the currently published object, for reading off the audio thread.
        Valid until the next publish() on this handover. */
    Object* getPublished() const noexcept { return live.load (std::memory_order_acquire); }

    /** Number of replaced objects still waiting to be freed. */
    size_t getNumRetired() const
    {
        const std::lock_guard<std::mutex> sl (publishLock);
        return retired.size();
    }

private:
    void freeUnused()
    {
        auto* held = inUse.load (std::memory_order_seq_cst);
        for (auto it = retired.begin(); it != retired.end();)
        {
            if (*it != held)
            {
                delete *it;
                it = retired.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    std::atomic<Object*> live { nullptr };
    std::atomic<Object*> inUse { nullptr };
    mutable std::mutex publishLock;
    std::vector<Object*> retired;

    RealtimeHandover (const RealtimeHandover&) = delete;
    RealtimeHandover& operator= (const RealtimeHandover&) = delete;
};
