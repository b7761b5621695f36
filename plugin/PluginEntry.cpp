// The one processor the plug-in wrappers create.

#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new RondivoProcessor();
    processor->setAsMasterProcessor();
    processor->initParams();
    return processor;
}
