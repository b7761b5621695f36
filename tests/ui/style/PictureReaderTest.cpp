// The picture reader: pictures are decoded on its own thread and handed back on the message
// thread to whoever still waits for them, and its end at shutdown is bounded.

#include "support/ScopedHook.h"
#include "support/TestPictures.h"
#include "support/TestSupport.h"
#include "support/HeldPictureDecodes.h"
#include "ui/style/PictureReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using rondivo::test::pumpUntil;

namespace
{
juce::File pictureFile (const rondivo::test::TempFolder& folder, const char* name, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 30, 20, true);
    juce::Graphics (image).fillAll (colour);
    const auto file = folder / name;
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** What happened, in the order it happened, from any thread. */
struct Events
{
    void add (const juce::String& e)
    {
        const std::lock_guard<std::mutex> g (lock);
        seen.add (e);
    }
    juce::StringArray get()
    {
        const std::lock_guard<std::mutex> g (lock);
        return seen;
    }
    std::mutex lock;
    juce::StringArray seen;
};
} // namespace

TEST (PictureReader, DecodesOffTheMessageThreadAndHandsBackOnlyWhatIsStillWanted)
{
    rondivo::test::TempFolder folder;
    const auto red = pictureFile (folder, "red.png", juce::Colours::red);
    const auto blue = pictureFile (folder, "blue.png", juce::Colours::blue);

    rondivo::test::HeldPictureDecodes held (true);
    auto& decodes = held.decodes;
    auto& onMessageThread = held.onMessageThread;

    // Two requests; the first is withdrawn (its ticket let go of) while the reader holds it.
    juce::StringArray answered;
    auto first = PictureReader::read ({ red, {}, 1 << 20, 0, {} }, [&] (const LoadedPicture& p)
                                      { answered.add ("red " + juce::String ((int) p.image.isValid())); });
    auto second = PictureReader::read ({ blue, {}, 1 << 20, 0, [] (const juce::Image& i) { return i.rescaled (3, 2); } },
                                       [&] (const LoadedPicture& p)
                                       {
                                           answered.add ("blue " + juce::String (p.image.getWidth()) + "x" + juce::String (p.image.getHeight())
                                                         + (p.image.getPixelAt (1, 1).getBlue() > 200 ? " blue" : " other"));
                                       });
    ASSERT_TRUE (pumpUntil ([&] { return decodes.load() == 1; }, 20000));
    EXPECT_EQ (PictureReader::numPending(), 2);
    first.reset();
    held.release();
    ASSERT_TRUE (pumpUntil ([&] { return answered.size() == 1 && PictureReader::numPending() == 0; }, 20000));
    rondivo::test::pumpMessages (20);
    EXPECT_EQ (answered, juce::StringArray ("blue 3x2 blue")) << "the withdrawn request's picture never arrives";
    EXPECT_EQ (onMessageThread.load(), 0);
}

TEST (PictureReader, AtTheEndTheReaderIsToldToStopAndWaitedForNoLongerThanItsBound)
{
    rondivo::test::TempFolder folder;
    const auto red = pictureFile (folder, "red.png", juce::Colours::red);
    Events events;
    std::atomic<bool> answered { false };

    // A decode that ends as soon as its thread is told to stop, as the decoders do.
    {
        rondivo::test::ScopedHook<std::function<void()>> hook { PictureReader::setDecodeHookForTesting, [&]
        {
            events.add ("decode began");
            while (! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (1);
            events.add ("told to stop");
        } };
        auto ticket = PictureReader::read ({ red, {}, 1 << 20, 0, {} }, [&] (const LoadedPicture&) { answered = true; });
        ASSERT_TRUE (pumpUntil ([&] { return events.get().contains ("decode began"); }, 20000));
        // The wait is far longer than the reader needs: only a hung run reaches it.
        EXPECT_TRUE (PictureReader::stop (30000));
        events.add ("stop returned");
        EXPECT_EQ (events.get(), juce::StringArray ({ "decode began", "told to stop", "stop returned" }));
    }

    // A worker that does not end when told: the wait ends at its bound all the same, with the
    // worker still at work, and a later read is served by a new reader.
    {
        juce::WaitableEvent letGo (true);
        rondivo::test::ScopedHook<std::function<void()>> hook { PictureReader::setDecodeHookForTesting, [&]
        {
            events.add ("stuck decode began");
            letGo.wait (30000);
            events.add ("stuck decode ended");
        } };
        auto ticket = PictureReader::read ({ red, {}, 1 << 20, 0, {} }, [&] (const LoadedPicture&) { answered = true; });
        ASSERT_TRUE (pumpUntil ([&] { return events.get().contains ("stuck decode began"); }, 20000));
        EXPECT_FALSE (PictureReader::stop (50));
        events.add ("bounded stop returned");
        letGo.signal();
        EXPECT_TRUE (PictureReader::stop (30000));
        const auto seen = events.get();
        EXPECT_LT (seen.indexOf ("bounded stop returned"), seen.indexOf ("stuck decode ended")) << seen.joinIntoString ("|");
    }
    rondivo::test::pumpMessages (20);
    EXPECT_FALSE (answered.load()) << "a stopped reader hands nothing back";

    std::atomic<bool> again { false };
    auto ticket = PictureReader::read ({ red, {}, 1 << 20, 0, {} }, [&] (const LoadedPicture& p) { again = p.image.isValid(); });
    EXPECT_TRUE (pumpUntil ([&] { return again.load(); }, 20000));
}
