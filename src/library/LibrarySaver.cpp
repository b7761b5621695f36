/*
 * Turns value trees into bytes in short steps and passes the bytes of each finished tree to a
 * background thread that puts them on disk. begin() makes a Part for each valid tree; step() runs
 * the current Part until the time is spent, moves its Chunks to the Writer and goes on to the next
 * Part. The trees stay on the calling thread: what crosses over is a file and bytes the Writer
 * then owns, queued under a lock. A failed write comes back through one atomic flag that both
 * sides share.
 */
#include "library/LibrarySaver.h"

#include "framework/ThreadStopping.h"
#include "framework/ValueTreeFiles.h"
#include "library/BackgroundWork.h"
#include "library/StepBudget.h"

#include <condition_variable>
#include <deque>

//==============================================================================
/** Bytes in fixed-size chunks: a growing single block would copy everything written so far
    each time it grows, which for a large library is a long step. */
class LibrarySaver::Chunks : public juce::OutputStream
{
public:
    static constexpr size_t chunkSize = 256 * 1024;

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64) total; }

    // Fills the last chunk before opening another: 300 KB written to an empty stream becomes one
    // full chunk of 256 KB and one holding 44 KB.
    bool write (const void* data, size_t numBytes) override
    {
        auto* from = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            if (chunks.empty() || chunks.back().size() == chunkSize)
            {
                chunks.emplace_back();
                // Reserved in full, so the inserts below never reallocate; when the outer vector
                // grows, the chunks are moved, not copied.
                chunks.back().reserve (chunkSize);
            }
            auto& chunk = chunks.back();
            const auto n = juce::jmin (numBytes, chunkSize - chunk.size());
            chunk.insert (chunk.end(), from, from + n);
            from += n;
            numBytes -= n;
            total += n;
        }
        return true;
    }

    // Stops at the first chunk the target refuses; that false is how a write error reaches the
    // atomic file writer.
    bool writeTo (juce::OutputStream& out) const
    {
        for (const auto& chunk : chunks)
            if (! out.write (chunk.data(), chunk.size()))
                return false;
        return true;
    }

private:
    std::vector<std::vector<char>> chunks;
    size_t total = 0;
};

//==============================================================================
/** One tree being serialised: the nodes still to visit, and the bytes written so far. */
class LibrarySaver::Part : private juce::ValueTree::Listener
{
public:
    // The listener is attached to this very `tree` member, so a Part must stay at one address;
    // LibrarySaver keeps its Parts behind unique_ptrs for that.
    Part (juce::ValueTree treeToSave, juce::File target) : tree (std::move (treeToSave)), file (std::move (target)) {}
    ~Part() override { tree.removeListener (this); }

    /** Writes nodes until `timeIsUp`; true once the whole tree is written. */
    template <typename TimeIsUp>
    bool serialise (TimeIsUp&& timeIsUp)
    {
        // Changes arrive between two calls, so looking at the flag on entry is enough. The first
        // three changes each start the tree over; the fourth takes the one-go branch.
        if (! started || changed)
        {
            if (changed && ++restarts > maxRestarts)
            {
                // It keeps changing: written in one go rather than never.
                openStream();
                tree.writeToStream (*stream);
                stack.clear();
                return true;
            }
            openStream();
            started = true;
            changed = false;
            if (restarts == 0)
                tree.addListener (this);
            // A node is written before its frame is pushed, so each frame on the stack stands for
            // a node whose own bytes are already out.
            writeNode (tree);
            stack.assign (1, { tree, 0 });
        }

        while (! stack.empty())
        {
            auto& top = stack.back();
            if (top.next < top.node.getNumChildren())
            {
                // `next` moves on before push_back, which may reallocate the stack and leave `top`
                // dangling. For a root with children A (holding a1) and B the order is root, A,
                // a1, B, the depth-first order a reader of the format expects.
                const auto child = top.node.getChild (top.next++);
                writeNode (child);
                if (child.getNumChildren() > 0)
                    stack.push_back ({ child, 0 });
            }
            else
            {
                stack.pop_back();
            }
            // Every node: one whose rows have left the processor's caches can be slow to write.
            if (! stack.empty() && timeIsUp())
                return false;
        }
        return true;
    }

    std::unique_ptr<Chunks> takeBytes()
    {
        // Stops listening first: from here on the bytes are final and later changes belong to the
        // next save.
        tree.removeListener (this);
        return std::move (stream);
    }

    juce::ValueTree tree;
    const juce::File file;

private:
    struct Frame
    {
        juce::ValueTree node;
        // Index of the first child not yet written; it survives between steps and is where the
        // next one resumes.
        int next = 0;
    };

    // Replaces any half-written stream, so a restart never appends to stale bytes.
    void openStream() { stream = std::make_unique<Chunks>(); }

    /** A node without its children, exactly as ValueTree::writeToStream lays it out; the
        children follow, each in the same form. */
    void writeNode (const juce::ValueTree& node)
    {
        auto& out = *stream;
        out.writeString (node.getType().toString());
        out.writeCompressedInt (node.getNumProperties());
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            out.writeString (name.toString());
            node.getProperty (name).writeToStream (out);
        }
        out.writeCompressedInt (node.getNumChildren());
    }

    // A listener on the root also hears of changes deeper in the tree. If a node went out with a
    // child count of 3 and a fourth child then appeared, four would follow that count and the rest
    // of the file would be misread.
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed = true; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed = true; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed = true; }
    void valueTreeRedirected (juce::ValueTree&) override { changed = true; }

    std::unique_ptr<Chunks> stream;
    std::vector<Frame> stack;
    bool started = false, changed = false;
    int restarts = 0;
};

//==============================================================================
/** Writes the files it is given, in order, each atomically. */
class LibrarySaver::Writer : private juce::Thread
{
public:
    // The thread starts in the constructor's body, once the lock, the queue and the counter it
    // uses exist.
    explicit Writer (std::atomic<bool>& failedFlag) : juce::Thread ("Library Writer"), failed (failedFlag) { startThread(); }

    void run() override
    {
        BackgroundWork::yieldToInteractiveThreads();
        writeQueued();
    }

    ~Writer() override
    {
        // Waiting comes before the exit signal, because the loop in writeQueued() tests that
        // signal before taking a job and would leave queued files unwritten. notify() then wakes
        // the thread from its endless wait.
        waitUntilIdle();
        signalThreadShouldExit();
        notify();
        stopThreadPatiently (*this, 10000);
    }

    void add (juce::File file, std::unique_ptr<Chunks> bytes)
    {
        if (! isThreadRunning())
        {
            // No writer thread: written here, late rather than lost.
            if (! ValueTreeFiles::writeFileAtomically (file, [&bytes] (juce::OutputStream& out) { return bytes->writeTo (out); }))
                failed = true;
            return;
        }
        {
            const std::lock_guard<std::mutex> g (lock);
            queue.emplace_back (std::move (file), std::move (bytes));
            // Counted under the same lock as the push, so busy() cannot miss a queued file.
            ++outstanding;
        }
        notify();
    }

    bool busy() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return outstanding > 0;
    }

    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> l (lock);
        idle.wait (l, [this] { return outstanding == 0; });
    }

private:
    void writeQueued()
    {
        while (! threadShouldExit())
        {
            std::pair<juce::File, std::unique_ptr<Chunks>> job;
            {
                // Held just long enough to take one job, so add() on the message thread never
                // waits for the disk.
                const std::lock_guard<std::mutex> g (lock);
                if (queue.empty())
                    job.first = juce::File();
                else
                {
                    job = std::move (queue.front());
                    queue.pop_front();
                }
            }
            if (job.first == juce::File())
            {
                // A notify() that comes between the empty check and this wait is not lost: the
                // thread's event stays signalled and the wait returns at once.
                wait (-1);
                continue;
            }
            if (! ValueTreeFiles::writeFileAtomically (job.first, [&job] (juce::OutputStream& out) { return job.second->writeTo (out); }))
                failed = true;
            job.second.reset();   // freed here, not on the message thread
            {
                const std::lock_guard<std::mutex> g (lock);
                // Lowered after the write, not when the job is taken, so the file in progress
                // still counts as busy and `failed` is already set when a waiter wakes.
                --outstanding;
            }
            idle.notify_all();
        }
    }

    std::atomic<bool>& failed;
    mutable std::mutex lock;
    std::condition_variable idle;
    std::deque<std::pair<juce::File, std::unique_ptr<Chunks>>> queue;
    int outstanding = 0;
};

//==============================================================================
LibrarySaver::LibrarySaver() : writer (std::make_unique<Writer> (writeFailed)) {}

// Defined here because destroying the unique_ptrs needs the complete Part and Writer types.
LibrarySaver::~LibrarySaver() = default;

// Invalid trees are skipped, which leaves their files as they are.
void LibrarySaver::begin (std::vector<std::pair<juce::ValueTree, juce::File>> treesAndFiles)
{
    parts.clear();
    current = 0;
    for (auto& [tree, file] : treesAndFiles)
        if (tree.isValid())
            parts.push_back (std::make_unique<Part> (std::move (tree), std::move (file)));
}

// The time is checked after a node, not before, so even a budget of 0 makes progress on each call.
bool LibrarySaver::step (double budgetMs)
{
    // Only the time: serialising frees next to nothing, so there is nothing to settle.
    const StepBudget budget (budgetMs);
    const auto timeIsUp = [&budget, budgetMs] { return budget.elapsedMs() >= budgetMs; };

    while (current < parts.size())
    {
        auto& part = *parts[current];
        if (! part.serialise (timeIsUp))
            return false;
        writer->add (part.file, part.takeBytes());
        ++current;
        // serialise() returns true however late it is, so the time is checked again between trees.
        // After the last one the check is skipped and the caller learns of the end in this same
        // call.
        if (current < parts.size() && timeIsUp())
            return false;
    }
    parts.clear();
    current = 0;
    return true;
}

void LibrarySaver::finishWrites()
{
    // With five trees and `current` at 2, the first two are with the writer and get written; the
    // other three are dropped.
    parts.clear();
    current = 0;
    writer->waitUntilIdle();
}

bool LibrarySaver::isBusy() const
{
    return current < parts.size() || writer->busy();
}
