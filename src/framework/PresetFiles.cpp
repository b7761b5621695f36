#include "framework/PresetFiles.h"

#include "framework/ValueTreeFiles.h"

const juce::String PresetFiles::extension { ".fx" };

namespace
{
/** Attribute lists of a preset file are wrapped once a line passes this many characters. */
constexpr int presetLineWrap = 60;

juce::XmlElement::TextFormat presetFormat()
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = presetLineWrap;
    format.newLineChars = "\r\n";
    return format;
}

juce::Array<juce::File> walk (const juce::File& folder, bool recursive, int what)
{
    juce::Array<juce::File> found;
    if (! folder.isDirectory())
        return found;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", what | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::no))
        found.add (entry.getFile());
    return found;
}
} // namespace

juce::String PresetFiles::toFileName (const juce::String& name)
{
    juce::String result;
    for (auto c : name.trim())
        result += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? juce::juce_wchar ('_') : c;

    if (result.startsWithChar ('.') || result.startsWithChar ('~'))
        result = "_" + result.substring (1);
    return result;
}

bool PresetFiles::isPresetFile (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (extension) && ! file.getFileName().startsWithChar ('.')
        && file.existsAsFile();
}

juce::Array<juce::File> PresetFiles::findAll (const juce::File& folder, bool recursive)
{
    auto files = walk (folder, recursive, juce::File::findFiles);
    files.removeIf ([] (const juce::File& f) { return ! isPresetFile (f); });
    return files;
}

juce::Array<juce::File> PresetFiles::findNamed (const juce::File& folder, const juce::String& name)
{
    const auto fileName = toFileName (name);
    auto files = findAll (folder);
    files.removeIf ([&] (const juce::File& f)
                    { return fileName.isEmpty() || ! f.getFileNameWithoutExtension().equalsIgnoreCase (fileName); });
    return files;
}

juce::Array<juce::File> PresetFiles::subFolders (const juce::File& folder)
{
    return walk (folder, false, juce::File::findDirectories);
}

juce::String PresetFiles::toHex (const juce::MemoryBlock& bytes)
{
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 1);
}

juce::MemoryBlock PresetFiles::fromHex (const juce::String& text)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (text);
    return bytes;
}

juce::String PresetFiles::toText (const juce::ValueTree& preset)
{
    const auto xml = preset.createXml();
    return xml != nullptr ? xml->toString (presetFormat()) : juce::String();
}

bool PresetFiles::write (const juce::ValueTree& preset, const juce::File& target)
{
    const auto xml = preset.createXml();
    if (xml == nullptr || ! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;
        xml->writeTo (out, presetFormat());
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

PresetFiles::Contents PresetFiles::read (const juce::File& file)
{
    Contents contents;
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return contents;

    if (xml->getNumAttributes() == 0)
    {
        contents.status = Contents::noAttributes;
        return contents;
    }

    contents.status = Contents::ok;
    contents.tree = juce::ValueTree::fromXml (*xml);
    return contents;
}

void PresetFiles::setAside (const juce::File& file, const juce::String& reason)
{
    if (! file.existsAsFile())
        return;
    const auto aside = ValueTreeFiles::moveAside (file);
    juce::Logger::writeToLog ("Preset " + file.getFullPathName() + " " + reason + "; kept as " + aside.getFileName());
}
