// The scan window, the load menu's "Scan for Audio" and folders dropped on the deck, on a
// real display, with the process's library and the real master processor.

#include "library/AudioScanner.h"
#include "library/LibraryTestSupport.h"
#include "library/LibraryManager.h"
#include "library/ScanForAudioUI.h"
#include "processor/ProcessorFixture.h"
#include "support/TestSupport.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/style/SkinColours.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

namespace
{
using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;
using rondivo::test::TempFolder;

bool writeShortWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 8000.0, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> silence (1, 800);
    silence.clear();
    return writer->writeFromAudioSampleBuffer (silence, 0, 800);
}

ScanForAudioWindow* openScanWindow()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<ScanForAudioWindow*> (juce::Desktop::getInstance().getComponent (i)))
            return w;
    return nullptr;
}

class ScanWindowTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        library = shared->getLibrary();
        ASSERT_TRUE (pumpUntil ([this] { return library->hasLoaded() && ! library->isScanning(); }, 20000));
        savedFolders = library->scanFolders;
        library->samples.removeAllChildren (nullptr);
        library->tracks.removeAllChildren (nullptr);
    }

    void TearDown() override
    {
        while (auto* w = openScanWindow())
            delete w;
        pumpUntil ([this] { return ! library->isScanning(); }, 20000);
        library->scanFolders = savedFolders;
        library->samples.removeAllChildren (nullptr);
        library->tracks.removeAllChildren (nullptr);
        ProcessorFixture::TearDown();
    }

    /** Whether the dark veil covers the panel (its corner is bare otherwise). */
    static bool veiled (ScanForAudioUI& panel)
    {
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        const auto corner = image.getPixelAt (3, 3);
        return corner.getAlpha() > 0x80 && corner.getBrightness() < 0.1f;
    }

    SamplePlayer& player (int i) { return *processor->player (i); }

    LibraryManager* library = nullptr;
    juce::FileSearchPath savedFolders;
    TempFolder music;
};
} // namespace

TEST_F (ScanWindowTest, LoadMenuOpensTheWindowOnTheLibrarysFolders)
{
    library->scanFolders = juce::FileSearchPath (music.get().getFullPathName());
    ASSERT_EQ (openScanWindow(), nullptr);
    player (0).loadMenuCallback (SamplePlayer::scanForAudioItem);
    auto* window = openScanWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    // The window is the panel's 350 x 420 enlarged by 20 each way, and the panel fills it.
    auto& panel = window->getPanel();
    EXPECT_EQ (panel.getWidth(), ScanForAudioUI::panelWidth + ScanForAudioWindow::frameMargin);
    EXPECT_EQ (panel.getHeight(), ScanForAudioUI::panelHeight + ScanForAudioWindow::frameMargin);
    EXPECT_EQ (panel.folderList.getPath().toString(), music.get().getFullPathName());
    EXPECT_EQ (panel.folderList.getBounds(), juce::Rectangle<int> (10, 30, panel.getWidth() - 20, panel.getHeight() - 70));
    EXPECT_EQ (panel.scanButton.getBounds(), juce::Rectangle<int> (panel.getWidth() / 2 - 25, panel.getHeight() - 30, 50, 20));

    // Edits stay in the window until "Scan"; a second window has its own copy.
    auto edited = panel.folderList.getPath();
    edited.add (music.get().getChildFile ("More"));
    panel.folderList.setPath (edited);
    EXPECT_EQ (library->scanFolders.getNumPaths(), 1);
    player (1).loadMenuCallback (SamplePlayer::scanForAudioItem);
    EXPECT_EQ (openScanWindow()->getPanel().folderList.getPath().getNumPaths(), 1);

    window->closeButtonPressed();
    EXPECT_NE (openScanWindow(), window);
}

TEST_F (ScanWindowTest, ScanRebuildsTheRowsUnderAVeilWhileTheScannerRuns)
{
    ASSERT_TRUE (writeShortWav (music / "Kit/kick.wav"));
    ASSERT_TRUE (writeShortWav (music / "Kit/snare.wav"));
    juce::ValueTree stale ("Sample");
    stale.setProperty ("path", "/gone/old.wav", nullptr);
    library->samples.appendChild (stale, nullptr);
    auto clip = library->getClip (424242);

    auto* window = ScanForAudioWindow::show (*library);
    auto& panel = window->getPanel();
    EXPECT_FALSE (veiled (panel));

    panel.folderList.setPath (juce::FileSearchPath (music.get().getFullPathName()));
    panel.buttonClicked (&panel.scanButton);
    EXPECT_EQ (library->scanFolders.toString(), music.get().getFullPathName());
    EXPECT_FALSE (stale.getParent().isValid()) << "scanned rows are cleared";
    EXPECT_EQ (clip.getParent(), library->samples) << "clip rows stay";

    // Until its last rows are in, the scan counts as running: the veil covers the panel.
    ASSERT_TRUE (library->isScanning());
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_TRUE (veiled (panel));

    ASSERT_TRUE (pumpUntil ([&] { return ! library->isScanning() && ! panel.isTimerRunning(); }, 20000));
    EXPECT_FALSE (veiled (panel));
    EXPECT_EQ (library->samples.getNumChildren(), 3);
    EXPECT_TRUE (library->samples.getChildWithProperty ("path", (music / "Kit/kick.wav").getFullPathName()).isValid());
}

TEST_F (ScanWindowTest, AFolderDroppedOnTheDeckIsScanned)
{
    EXPECT_EQ (deck().library, library);
    ASSERT_TRUE (writeShortWav (music / "Dropped/loop.wav"));
    TT_LinearWaveDisplay strip (deck());
    strip.setBounds (0, 0, 900, 150);
    strip.filesDropped ({ (music / "Dropped").getFullPathName() }, 10, 10);
    ASSERT_TRUE (pumpUntil ([&] {
        return ! library->isScanning()
               && library->samples.getChildWithProperty ("path", (music / "Dropped/loop.wav").getFullPathName()).isValid();
    }, 20000));

    // The load menu lists it under its folder and loads it by its UID.
    const auto row = library->samples.getChildWithProperty ("path", (music / "Dropped/loop.wav").getFullPathName());
    player (0).loadMenuCallback (SamplePlayer::libraryItemOffset + (int) row["UID"]);
    EXPECT_TRUE (pumpUntil ([&] { return player (0).getPresetMetaData()["path"].toString() == row["path"].toString(); }, 10000));
}

namespace
{
/** The scan window alone with the process's library, which goes with the shared data. */
class ScanWindowOwner : public rondivo::test::LibraryTest {};
} // namespace

TEST_F (ScanWindowOwner, TheWindowClosesAndDoesNothingOnceTheLibraryHasGone)
{
    enum class GoneOn { messageThread, hostThread };
    for (auto goneOn : { GoneOn::messageThread, GoneOn::hostThread })
    {
        const auto what = goneOn == GoneOn::messageThread ? "library gone on the message thread" : "library gone on a host thread";
        auto& library = open();
        TempFolder music;
        ASSERT_TRUE (writeShortWav (music / "Kit/kick.wav"));
        juce::Component::SafePointer<ScanForAudioWindow> window (ScanForAudioWindow::show (library));
        ASSERT_NE (window, nullptr);
        juce::Component::SafePointer<ScanForAudioUI> panel (&window->getPanel());
        panel->folderList.setPath (juce::FileSearchPath (music.get().getFullPathName()));
        panel->buttonClicked (&panel->scanButton);   // a scan runs, so the panel's timer runs too

        if (goneOn == GoneOn::messageThread)
        {
            close();
        }
        else
        {
            // The library's teardown waits for the message thread to come round: it keeps turning.
            // The window's own timer may close it while it turns, before the teardown is over (it
            // goes on for as long as a scan takes to stop): then there is no panel left to drive.
            std::atomic<bool> done { false };
            std::thread host ([&] { close(); done = true; });
            EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 20000)) << what;
            host.join();
        }

        // Driven before its close comes round: no veil from a library that has gone, and "Scan"
        // scans nothing.
        if (panel != nullptr)
        {
            panel->timerCallback();
            const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
            const auto corner = image.getPixelAt (3, 3);
            EXPECT_FALSE (corner.getAlpha() > 0x80 && corner.getBrightness() < 0.1f) << what << ": the veil of a scan still shows";
            panel->buttonClicked (&panel->scanButton);
        }
        else
        {
            EXPECT_EQ (goneOn, GoneOn::hostThread) << "the panel went with the library before it was driven";
        }
        if (window != nullptr)
            window->timerCallback();

        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }, 5000)) << what << ": the window stayed open";
    }
}
