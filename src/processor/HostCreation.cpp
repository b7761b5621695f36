/*
 * Constructs a processor, makes it the master, then runs its parameter setup.
 */
#include "processor/HostCreation.h"

#include "framework/MessageThreadWaits.h"
#include "processor/PluginProcessor.h"

RondivoProcessor* makeInstanceForHost()
{
    // Held until return, so it spans the constructor and both setup calls.
    const MessageThreadWaits::Barred barred ("a host's creation");
    auto* processor = new RondivoProcessor();
    processor->setAsMasterProcessor();
    processor->initParams();
    return processor;
}
