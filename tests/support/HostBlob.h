#pragma once

// The plug-in's own state inside the blob a VST3 or LV2 host keeps.

#include <juce_audio_processors/juce_audio_processors.h>

namespace rondivo::test
{
enum class Format { vst3, lv2 };

/** The plug-in's own state inside a host's blob, and the way back. A VST3 host keeps it as
    base64 in an XML element; an LV2 host as a base64 literal in its Turtle text. */
struct HostBlob
{
    static juce::ValueTree inner (Format format, const juce::MemoryBlock& blob)
    {
        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (base64Of (format, blob)))
            return {};
        return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    }

    static juce::MemoryBlock withInner (Format format, const juce::MemoryBlock& blob, const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return withInnerBytes (format, blob, out.getMemoryBlock());
    }

    /** The host blob with the plug-in's own bytes replaced. */
    static juce::MemoryBlock withInnerBytes (Format format, const juce::MemoryBlock& blob, const juce::MemoryBlock& bytes)
    {
        const auto encoded = bytes.toBase64Encoding();
        if (format == Format::vst3)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
            auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
            if (component == nullptr)
                return {};
            component->deleteAllTextElements();
            component->addTextElement (encoded);
            juce::MemoryBlock result;
            juce::AudioProcessor::copyXmlToBinary (*xml, result);
            return result;
        }

        const auto text = blob.toString().replace (base64Of (format, blob), encoded);
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

private:
    static juce::String base64Of (Format format, const juce::MemoryBlock& blob)
    {
        if (format == Format::vst3)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
            auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
            return component != nullptr ? component->getAllSubText().trim() : juce::String();
        }

        const auto text = blob.toString();
        const auto key = text.indexOf ("StateString>");
        if (key < 0)
            return {};
        auto start = text.indexOfChar (key, '"');
        while (start >= 0 && text[start] == '"')
            ++start;
        const auto end = text.indexOfChar (start, '"');
        return start > 0 && end > start ? text.substring (start, end) : juce::String();
    }
};
} // namespace rondivo::test
