#pragma once

// The market screens against the real service: the sample catalogue with real artwork (PNG and
// JPEG, one named in upper case, plus a text file and a cut-off PNG posing as pictures) and a
// free clip whose file is decodable audio; the preview player prepared; signed out, no staff.

#include "library/LibraryManager.h"
#include "sampler/AudioPlayer.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/online/AccountFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace rondivo::test
{
inline const juce::Colour artLeft { 0xffff0000 }, artRight { 0xff0000ff };

/** A picture whose left half is red and right half blue, encoded as the format names. */
inline juce::MemoryBlock encodedPicture (juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (artRight);
    g.setColour (artLeft);
    g.fillRect (0, 0, width / 2, height);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock pngPicture (int width = 200, int height = 100)
{
    juce::PNGImageFormat png;
    return encodedPicture (png, width, height);
}

/** A second of a 440 Hz tone as 16-bit WAV. */
inline juce::MemoryBlock toneWav()
{
    juce::MemoryBlock block;
    {
        auto* out = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> tone (1, 44100);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 44100.0f));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    return block;
}

/** The sample catalogue with the artwork packs 4 to 7 and real files. */
inline ServiceFixture::Options marketCatalogue (const juce::File& folder)
{
    ServiceFixture::writeSampleCatalogue (folder);
    const auto packs = folder.getChildFile ("packs.tsv");
    packs.replaceWithText (packs.loadFileAsString()
                           + "4\tpreset\tRondivo\tUpper Art\t\t0\tpacks/4/ART.PNG\t\n"
                           + "5\tpreset\tRondivo\tPhoto Art\t\t0\tpacks/5/art.jpg\t\n"
                           + "6\tpreset\tRondivo\tText Art\t\t0\tpacks/6/text.png\t\n"
                           + "7\tpreset\tRondivo\tCut Art\t\t0\tpacks/7/cut.png\t\n"
                           + "8\tpreset\tRondivo\tCut Photo\t\t0\tpacks/8/cut.jpg\t\n");
    const auto files = folder.getChildFile ("files");
    auto write = [&files] (const juce::String& path, const juce::MemoryBlock& data)
    {
        const auto f = files.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (data.getData(), data.getSize());
    };
    juce::JPEGImageFormat jpeg;
    const auto png = pngPicture();
    write ("packs/1/art.png", png);
    write ("packs/4/ART.PNG", png);
    write ("packs/5/art.jpg", encodedPicture (jpeg, 200, 100));
    write ("packs/6/text.png", juce::MemoryBlock ("just words", 10));
    write ("packs/7/cut.png", juce::MemoryBlock (png.getData(), png.getSize() / 3));
    const auto photo = encodedPicture (jpeg, 200, 100);
    write ("packs/8/cut.jpg", juce::MemoryBlock (photo.getData(), photo.getSize() / 3));
    write ("clips/21/snare.wav", toneWav());
    ServiceFixture::Options o;
    o.catalogue = folder;
    return o;
}
} // namespace rondivo::test

class MarketFixture : public AccountFixture
{
protected:
    explicit MarketFixture (CatalogueWriter writer = rondivo::test::marketCatalogue) : AccountFixture (writer) {}

    void SetUp() override
    {
        AccountFixture::SetUp();
        shared->settingsFile->setValue (MySharedData::staffListKey, "");
        preview()->prepareToPlay (512, 44100.0);
        preview()->previewPlaying = false;
        waitForLibraryIdle();
    }

    void TearDown() override
    {
        preview()->previewPlaying = false;
        preview()->unload();
        shared->settingsFile->setValue (MySharedData::staffListKey, "");
        AccountFixture::TearDown();
    }

    AudioPlayer* preview() { return shared->getPreviewPlayer(); }
    LibraryManager& library() { return *shared->getLibrary(); }

    void waitForLibraryIdle()
    {
        ASSERT_TRUE (waitFor ([this] { return ! library().webClient.isThreadRunning(); }));
    }

    /** The address of a file of the market's store. */
    juce::String storeAddress (const juce::String& path) const { return service.baseAddress() + "market-store/" + path; }

    /** A staff account, signed in, that the plug-in's staff list names. */
    void signInAsStaff()
    {
        makeStaff ("keeper@staff.example", "keeper", "staff password 1");
        signIn ("keeper@staff.example", "staff password 1");
        shared->settingsFile->setValue (MySharedData::staffListKey, "@staff.example");
        ASSERT_TRUE (shared->isUserAdmin());
    }

    void signInAsBuyer()
    {
        ASSERT_GT (makeAccount ("buyer@example.com", "buyer", "buyer password 1"), 0);
        signIn ("buyer@example.com", "buyer password 1");
    }

    double balance() { return (double) user().getChildWithName ("Crateyard")["balance"]; }
};
