/*
 * Reduces identifier strings and plug-in descriptions to one common text key, so that a match is a
 * plain string comparison. Strings are cut apart from the right, while descriptions are put
 * together by identityFor; both sides must keep the same layout, or matches and findKnown stop
 * agreeing.
 */
#include "framework/PluginIdentity.h"

namespace
{
bool isHexToken (const juce::String& token)
{
    return token.isNotEmpty() && token.containsOnly ("0123456789abcdefABCDEF");
}

juce::String identityFor (const juce::PluginDescription& d, int uid)
{
    return d.pluginFormatName + "-" + d.name + "-" + juce::String::toHexString (uid);
}
} // namespace

namespace PluginIdentity
{
juce::String of (const juce::String& identifierString)
{
    // Cutting from the right lets a name hold hyphens: "VST3-A-B-1f-2c" gives id "2c", hash "1f"
    // and the rest "VST3-A-B", hence "VST3-A-B-2c".
    const auto uid = identifierString.fromLastOccurrenceOf ("-", false, false);
    const auto rest = identifierString.upToLastOccurrenceOf ("-", false, false);
    const auto fileHash = rest.fromLastOccurrenceOf ("-", false, false);
    const auto formatAndName = rest.upToLastOccurrenceOf ("-", false, false);

    // Without a hyphen the cuts above return the whole text, so "abc" would pass as id and hash
    // alike and become "abc-abc"; the hyphen tests prevent that.
    if (! identifierString.containsChar ('-') || ! rest.containsChar ('-') || ! isHexToken (uid) || ! isHexToken (fileHash)
        || formatAndName.isEmpty())
        return identifierString;
    return formatAndName + "-" + uid;
}

juce::String of (const juce::PluginDescription& description)
{
    return identityFor (description, description.uniqueId != 0 ? description.uniqueId : description.deprecatedUid);
}

bool matches (const juce::PluginDescription& description, const juce::String& identifierString)
{
    const auto wanted = of (identifierString);
    // A zero deprecatedUid is skipped, so an id of 0 can match only through uniqueId.
    return wanted == identityFor (description, description.uniqueId)
           || (description.deprecatedUid != 0 && wanted == identityFor (description, description.deprecatedUid));
}

std::unique_ptr<juce::PluginDescription> findKnown (const juce::KnownPluginList& list, const juce::String& identifierString)
{
    if (identifierString.isEmpty())
        return {};

    // Where the list knows the plug-in at that very path, that one (two installed versions of one
    // plug-in keep apart); otherwise any of the same identity.
    if (auto found = list.getTypeForIdentifierString (identifierString))
        return found;

    const auto types = list.getTypes();
    for (const auto& d : types)
        if (matches (d, identifierString))
            return std::make_unique<juce::PluginDescription> (d);
    return {};
}
} // namespace PluginIdentity
