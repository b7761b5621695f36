#pragma once

#include "online/API_Adaptor.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/** Sends players' clip files to the web API's audio-clip upload on a thread of its own.

    Saving a player's scene must never wait for the network: a host that saves its state (or a
    song with five players) would otherwise stall for the upload's whole time-out per player when
    the service is slow or unreachable. The saver posts the file and returns; this worker sends one
    file at a time. A file that is already queued, or that the service took unchanged (same size
    and modification time) earlier in this process, is not sent again; one that got no answer is
    sent again by a later save.

    Shared by every player of the process (reach it through juce::SharedResourcePointer); the last
    holder's destruction waits for an upload in flight (at most its connection time-out). */
class ClipUploader : private juce::Thread
{
public:
    ClipUploader();
    ~ClipUploader() override;

    /** What became of an upload: empty when the service took the file, else what went wrong. */
    using Outcome = std::function<void (const juce::String& problem)>;

    /** Queues `file` for upload under `pack`. Returns false (and queues nothing) when nobody is
        signed in, for a path that is not an existing file, a file queued or taken unchanged before,
        or a full queue. `outcome`, when given, is told once on the upload thread what became of the
        upload (also when it is dropped at shutdown); a file already on its way takes it too, and
        the call then returns true. Any thread. */
    bool post (const juce::File& file, const juce::String& pack, Outcome outcome = {});

    /** The problem of an upload's answer: empty when it names the clip the service stored. */
    static juce::String problemOf (const juce::ValueTree& reply, const juce::File& file);

    /** The pack an upload is filed under: the asset's "pack", else the metadata's "pack", else "User". */
    static juce::String packFor (const juce::ValueTree& meta);

    /** Waits until nothing is queued or being sent; true when idle in time (tests, shutdown). */
    bool waitUntilIdle (int timeoutMs);

    /** At most this many files wait at once; further posts are dropped with a log line. */
    static constexpr int maxQueued = 32;

private:
    struct Job
    {
        juce::File file;
        juce::String pack;
        juce::String key;
        std::vector<Outcome> outcomes;
    };

    void run() override;
    static juce::String keyFor (const juce::File& file);

    juce::CriticalSection lock;
    juce::Array<Job> queue;
    juce::StringArray sentKeys;
    juce::String runningKey;
    /** Callers told of the running upload that posted the same file while it was on its way. */
    std::vector<Outcome> runningOutcomes;
    juce::WaitableEvent wake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipUploader)
};
