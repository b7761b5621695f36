#pragma once

#include "framework/InternalPlugin.h"
#include "framework/globals.h"
#include "support/TestSupport.h"

#include <memory>

namespace rondivo::test
{
/** The files the previous release wrote for every unit the factory makes, kept in
    tests/fixtures/previous-release (its README says how they were written): per type code a
    host state ("<code>.state"), a preset ("<code>.fx") and a settings file ("<code>.settings"),
    and "manifest.xml" with one "unit" per code holding one "param" per control: its "id" and
    "name" then, the plain value "set" before the files were written, the value "reloaded" from
    the host state by that release itself, the controller it "learned" and the maps that
    release read back from the settings file ("reloadedMaps"), as "channel:controller" lists. */
class PreviousReleaseFiles
{
public:
    PreviousReleaseFiles()
        : folder (juce::File (RONDIVO_FIXTURES_DIR).getChildFile ("previous-release")),
          manifest (readManifest (folder.getChildFile ("manifest.xml")))
    {
    }

    juce::File fileFor (int code, const char* extension) const
    {
        return folder.getChildFile (juce::String (code) + extension);
    }

    juce::MemoryBlock stateFor (int code) const
    {
        juce::MemoryBlock data;
        fileFor (code, ".state").loadFileAsData (data);
        return data;
    }

    /** Puts the unit's settings file where a unit of this name reads it. */
    bool installSettingsFor (int code, const juce::String& unitName) const
    {
        const auto target = mapsDir.getChildFile (juce::File::createLegalFileName (unitName));
        mapsDir.createDirectory();
        target.deleteFile();
        return fileFor (code, ".settings").copyFileTo (target);
    }

    /** A unit's entry of the manifest (invalid when the release wrote none for it). */
    juce::ValueTree unit (int code) const
    {
        return manifest.getChildWithProperty ("code", code);
    }

    const juce::File folder;
    const juce::ValueTree manifest;

private:
    static juce::ValueTree readManifest (const juce::File& file)
    {
        if (auto xml = juce::XmlDocument::parse (file))
            return juce::ValueTree::fromXml (*xml);
        return {};
    }
};

/** A parameter's learned maps as the manifest lists them: "channel:controller", sorted, spaced. */
inline juce::String mapsOf (MidiParam& p)
{
    juce::StringArray maps;
    for (int k = 0; k < p.getNumMappings(); ++k)
    {
        const auto mapping = p.getMapping (k);
        maps.add (juce::String (mapping.message.getChannel()) + ":" + juce::String (mapping.message.getControllerNumber()));
    }
    maps.sort (false);
    return maps.joinIntoString (" ");
}

/** Lets a unit's posted calls and load/save jobs run out; false when a job did not end. */
inline bool settle (InternalPlugin& unit)
{
    pumpMessages (20);
    const bool idle = unit.waitForLoadSaveIdle (10000);
    pumpMessages (20);
    return idle;
}
} // namespace rondivo::test
