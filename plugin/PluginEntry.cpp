// The one processor the plug-in wrappers create.

#include "processor/HostCreation.h"
#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return makeInstanceForHost();
}
