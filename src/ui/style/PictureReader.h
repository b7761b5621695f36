#pragma once

#include "ui/style/PictureFiles.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/*  Reads and decodes picture files on one background thread of the process ("Picture Reader"),
    one picture at a time, and hands each one back on the message thread: no picture is decoded
    on the message thread, and a box shows that it is reading meanwhile.

    A request lives as long as its ticket: a box that asks for another picture, or goes, lets go
    of its ticket, and a request nobody holds any more is skipped, or its picture dropped.

    At shutdown the reader is told to stop (a decode ends at its next row or scan, see
    decodePicture) and waited for a bounded time, never longer: a reader that does not end in time
    is left to end with the process. */
class PictureReader
{
public:
    struct Request
    {
        juce::File file;
        /** The file opened already (the opening is checked at once, where the asker is); it is
            read from that opening rather than by its name. */
        std::shared_ptr<OpenPictureFile> opened;
        /** Longer files are not read (PictureBytes::tooLarge). */
        juce::int64 maxBytes = 0;
        /** Pictures wider or higher are not decoded (0: only the pixel limit). */
        int maxSide = 0;
        /** Made of the decoded picture on the reader's thread too (a crop, a smaller copy); none
            leaves the picture as decoded. */
        std::function<juce::Image (const juce::Image&)> shape;
    };

    /** Held by whoever waits for a picture; letting go of it withdraws the request. */
    using Ticket = std::shared_ptr<const void>;

    /** Queues a read. `done` runs on the message thread with what was read, as long as the ticket
        is still held then. Message thread. */
    static Ticket read (Request request, std::function<void (const LoadedPicture&)> done);

    /** Tells the reader to stop and waits for it at most `waitMs`; true when it has ended (or
        none ran). A later read starts a new reader. The process's end calls it with shutdownWaitMs. */
    static bool stop (int waitMs);

    /** Requests queued or being read. Any thread. */
    static int numPending();

    /** Called on the reader's thread before each decode; tests hold a decode there. Returns the
        hook it replaced. */
    static std::function<void()> setDecodeHookForTesting (std::function<void()> hook);

    /** Longest wait for the reader at the process's end. It and the wait for closed web clients
        (OwnedClient::shutdownWaitMs) run one after the other: the two together leave room for the rest of the
        teardown within the two seconds a closed window may take to end the app. */
    static constexpr int shutdownWaitMs = 700;
};
