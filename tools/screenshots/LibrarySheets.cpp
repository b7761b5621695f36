// The "Scan for Audio" window: idle over a list of folders, and while the library scans.

#include "Sheets.h"

#include "framework/MySharedData.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "library/ScanForAudioUI.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

namespace
{
/** A few short silent files in two folders, to list and to scan. They live in a folder of the same
    name in every run (the private home's name would change the listed paths from run to run), and
    stay there for the next: each file is written under a name of its own and then renamed into
    place, so runs side by side never read one half written. */
juce::FileSearchPath exampleFolders()
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rondivo-example-audio");
    juce::FileSearchPath folders;
    for (auto* name : { "Breaks", "Field Recordings" })
    {
        const auto folder = root.getChildFile (name);
        folder.createDirectory();
        for (int i = 0; i < 40; ++i)
        {
            const auto file = folder.getChildFile ("take " + juce::String (i) + ".wav");
            if (file.existsAsFile())
                continue;
            const auto draft = folder.getChildFile ("draft of process " + juce::String ((int) getpid()) + ".tmp");
            {
                auto stream = std::make_unique<juce::FileOutputStream> (draft);
                std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 8000.0, 1, 16, {}, 0));
                if (writer == nullptr)
                    continue;
                stream.release();
                juce::AudioBuffer<float> silence (1, 800);
                silence.clear();
                writer->writeFromAudioSampleBuffer (silence, 0, 800);
            }
            if (! draft.moveFileTo (file))
                draft.deleteFile();
        }
        folders.add (folder);
    }
    return folders;
}

juce::Image scanWindowSheet (bool scanning)
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto& library = *shared->getLibrary();
    while (library.isScanning())
        letMessagesRun();
    library.scanFolders = exampleFolders();

    auto* window = ScanForAudioWindow::show (library);
    auto& panel = window->getPanel();
    if (scanning)
    {
        // Until its rows have been handed over on this (message) thread the scan counts as running.
        library.rescanFolders (panel.folderList.getPath());
    }
    auto image = snapshot (*window);
    delete window;
    while (library.isScanning())
        letMessagesRun();
    return image;
}
} // namespace

std::vector<Sheet> librarySheets()
{
    return {
        { "scan-window.png", [] { return scanWindowSheet (false); } },
        { "scan-window-scanning.png", [] { return scanWindowSheet (true); } },
    };
}
