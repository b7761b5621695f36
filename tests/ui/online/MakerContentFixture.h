#pragma once

// News and update tests against the real service: the sample catalogue plus a further catalogue
// imported into the running service (a free pack with a real installer, news with a real PNG,
// product versions with small package files), and the system hand-over hooks recording what
// would have reached the installer, the file manager or the browser.

#include "online/SystemHandOver.h"
#include "support/ScopedHook.h"
#include "support/ZipWriter.h"
#include "ui/online/AccountFixture.h"
#include "ui/style/StyleSheet.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>

class MakerContentFixture : public AccountFixture
{
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        StyleSheet::installIfNeeded();
        updateDir.deleteRecursively();
        opened.clear();
        revealed.clear();
        pages.clear();
        openHook.emplace (SystemHandOver::setOpenDocumentHook, [this] (const juce::File& f) { opened.add (f); return handOverWorks; });
        revealHook.emplace (SystemHandOver::setRevealHook, [this] (const juce::File& f) { revealed.add (f); return handOverWorks; });
        browserHook.emplace (SystemHandOver::setBrowserHook, [this] (const juce::URL& u) { pages.add (u.toString (true)); return true; });
    }

    void TearDown() override
    {
        openHook.reset();
        revealHook.reset();
        browserHook.reset();
        if (updateDir.existsAsFile())
            updateDir.deleteFile();
        updateDir.deleteRecursively();
        AccountFixture::TearDown();
    }

    /** A small real PNG, solid red. */
    static juce::MemoryBlock redPng (int w = 40, int h = 30)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics (image).fillAll (juce::Colours::red);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    static juce::String sha256Of (const juce::String& text)
    {
        return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    }

    /** Imports tables (file name -> lines, header first) and store files into the running service. */
    void importCatalogue (const std::map<juce::String, juce::StringArray>& tables,
                          const std::map<juce::String, juce::MemoryBlock>& files = {})
    {
        rondivo::test::TempFolder extra;
        for (auto& [name, lines] : tables)
            (extra / name).replaceWithText (lines.joinIntoString ("\n") + "\n");
        for (auto& [path, data] : files)
        {
            const auto f = extra.get().getChildFile ("files").getChildFile (path);
            f.getParentDirectory().createDirectory();
            f.replaceWithData (data.getData(), data.getSize());
        }
        ASSERT_EQ (service.runCommand ({ "import", "--data", service.dataFolder().getFullPathName(),
                                         "--catalogue", extra.get().getFullPathName() }), 0);
    }

    static juce::MemoryBlock bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

    /** The free pack 4 "News Pack" of Rondivo with a real installer holding one preset. */
    void importFreePack()
    {
        rondivo::test::TempFolder zipFolder;
        rondivo::test::writeZip (zipFolder / "pack.zip", { { "Presets/Rondivo/News Pack/Gift.fx", "<preset name=\"Gift\"/>" } });
        juce::MemoryBlock zip;
        (zipFolder / "pack.zip").loadFileAsData (zip);
        importCatalogue ({ { "packs.tsv", { "id\tkind\tproduct\tname\tproducer\tprice\timage\tinstaller",
                                            "4\tpreset\tRondivo\tNews Pack\t\t0\t\tpacks/4/News Pack.zip" } } },
                         { { "packs/4/News Pack.zip", zip } });
    }

    /** The store address of a catalogue file, as the service hands it out. */
    juce::String storeAddress (const juce::String& path) const
    {
        return service.baseAddress() + "market-store/" + path.replace (" ", "%20");
    }

    /** Every file below a folder with its size, to show that nothing else changed. */
    static juce::StringArray listing (const juce::File& folder, const juce::File& except = {})
    {
        juce::StringArray lines;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto f = entry.getFile();
            if (except != juce::File() && (f == except || f.isAChildOf (except)))
                continue;
            lines.add (f.getFullPathName() + " " + juce::String (f.isDirectory() ? -1 : f.getSize()));
        }
        lines.sort (false);
        return lines;
    }

    juce::Array<juce::File> opened, revealed;
    juce::StringArray pages;
    bool handOverWorks = true;
    std::optional<rondivo::test::ScopedHook<SystemHandOver::FileHook>> openHook, revealHook;
    std::optional<rondivo::test::ScopedHook<SystemHandOver::PageHook>> browserHook;
};
