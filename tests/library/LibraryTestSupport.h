#pragma once

// The library against the real web service: a private maker folder, the service with the
// sample catalogue plus a free pack's installer and hostile zips, and the library built and
// destroyed through the shared data as the plug-in does.

#include "framework/MySharedData.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "online/WebSettings.h"
#include "support/ServiceFixture.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace rondivo::test
{
/** Silence of exactly `samples` frames at `rate`, written in the format the extension names
    (".wav", ".aif"/".aiff" or ".flac"). */
inline bool writeSilence (const juce::File& file, double rate, juce::int64 samples)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else if (file.hasFileExtension ("aif;aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    juce::AudioBuffer<float> block (1, 4096);
    block.clear();
    for (juce::int64 done = 0; done < samples;)
    {
        const int n = (int) juce::jmin ((juce::int64) block.getNumSamples(), samples - done);
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
        done += n;
    }
    return true;
}

/** The sample catalogue, with an installer for the free pack and zips no market should send. */
inline ServiceFixture::Options libraryCatalogue (const juce::File& folder)
{
    ServiceFixture::writeSampleCatalogue (folder);
    // The service serves only files that a catalogue row names: the hostile zips are the
    // installers of free packs of a product of their own.
    const auto packs = folder.getChildFile ("packs.tsv");
    auto rows = packs.loadFileAsString().replace ("2\tpreset\tRondivo\tFree Pack\t\t0\t\t",
                                                  "2\tpreset\tRondivo\tFree Pack\t\t0\t\tpacks/2/Free Pack.zip");
    int id = 100;
    for (auto* name : { "UPPER.ZIP", "climb.zip", "absolute.zip", "user.zip", "outside.zip", "link.zip", "corrupt.zip" })
        rows << juce::String (id++) << "\tpreset\tHostile\t" << name << "\t\t0\t\thostile/" << name << "\n";
    packs.replaceWithText (rows);
    const auto files = folder.getChildFile ("files");
    writeZip (files.getChildFile ("packs/2/Free Pack.zip"),
              { { "Presets/", "" }, { "Presets/Rondivo/Free Pack/Free One.fx", "<preset name=\"Free One\"/>" },
                { "SampleBanks/Free/kit.txt", "kit" } });
    writeZip (files.getChildFile ("hostile/UPPER.ZIP"), { { "Presets/Rondivo/Upper/u.fx", "<preset/>" } });
    writeZip (files.getChildFile ("hostile/climb.zip"), { { "Presets/ok.fx", "ok" }, { "../climbed.txt", "evil" } });
    writeZip (files.getChildFile ("hostile/absolute.zip"), { { "Presets/ok.fx", "ok" }, { "/etc/rondivo-absolute.txt", "evil" } });
    writeZip (files.getChildFile ("hostile/user.zip"), { { "Presets/ok.fx", "ok" }, { "Settings/user", "evil" } });
    writeZip (files.getChildFile ("hostile/outside.zip"), { { "Presets/ok.fx", "ok" }, { "plugins.xml", "evil" } });
    writeZip (files.getChildFile ("hostile/link.zip"), { { "Presets/ok.fx", "ok" }, { "Presets/link", "/etc/passwd", true } });
    files.getChildFile ("hostile/corrupt.zip").replaceWithText ("PK this is not an archive");
    ServiceFixture::Options o;
    o.catalogue = folder;
    return o;
}

/** A private maker folder and the real service; the library is built and destroyed through
    the shared data. */
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning()) << service.problem();
        previousBase = apiBaseAddress();
        setApiBaseAddress (service.baseAddress());
        setMakerFolderRoots (folder.get().getChildFile ("Quorvel Software"), savedSystem);
        UserSession::setToken ({});
    }

    void TearDown() override
    {
        close();
        UserSession::setToken ({});
        setMakerFolderRoots (savedUser, savedSystem);
        setApiBaseAddress (previousBase);
    }

    /** Builds the shared data and its library, and waits for the saved trees and the first scan. */
    LibraryManager& open()
    {
        shared = std::make_unique<juce::SharedResourcePointer<MySharedData>>();
        auto* library = (*shared)->getLibrary();
        library->showMessage = [this] (const juce::String& text) { shown.add (text); };
        EXPECT_TRUE (pumpUntil ([library] { return library->hasLoaded() && ! library->isScanning(); }, rondivo::test::ServiceFixture::answerWaitMs));
        return *library;
    }

    /** Destroys the shared data, which saves the library. */
    void close() { shared.reset(); }

    MySharedData& data() { return **shared; }

    /** Lines of the service's request log for one path. */
    juce::StringArray logged (const juce::String& path) const { return service.requestLogLinesFor (path); }

    juce::URL storeFile (const juce::String& path) const
    {
        return juce::URL (service.baseAddress() + "market-store/" + path.replace (" ", "%20"));
    }

    juce::File savedUser = appDir, savedSystem = sysAppDir;
    TempFolder folder, catalogue;
    ServiceFixture service { libraryCatalogue (catalogue.get()) };
    juce::String previousBase;
    std::unique_ptr<juce::SharedResourcePointer<MySharedData>> shared;
    juce::StringArray shown;
};
} // namespace rondivo::test
