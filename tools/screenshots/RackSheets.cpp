// Sheets of the effect chain views: the effects rack in its slider, XY and compact layouts (an
// effect on, one switched off, empty slots, a drag hovering), and output stage rows.

#include "Sheets.h"

#include "framework/EffectHost.h"
#include "framework/InternalEffectRegistry.h"
#include "ui/deck/AudioNodeRow.h"
#include "ui/deck/EffectsRack.h"

#include <memory>

namespace
{
/** Type code of the internal effect the sheet loads. */
constexpr int gainCode = 40;

/** Three racks on one chain: tall (sliders), square panels (XY pads) and short (compact). Slot 0
    holds an effect that is on, slot 1 one switched off, slot 2 is empty with a drag over it. */
struct RackBoard : juce::Component
{
    RackBoard()
    {
        while (chain.getNumSlots() < EffectsRack::numPanels)
            chain.addEffect();
        loadNow (*chain.getSlot (0), gainCode);
        loadNow (*chain.getSlot (1), gainCode);
        chain.getSlot (0)->getControlParameter (0)->updateValue (0.7f, false, 0.0);
        chain.getSlot (1)->getControlParameter (0)->updateValue (0.3f, false, 0.0);
        chain.getSlot (1)->getControlParameter (1)->updateValue (0.8f, false, 0.0);
        chain.getSlot (1)->effect->enabledParam.updateValue (0.0f, false, 0.0);
        letMessagesRun();

        tall = std::make_unique<EffectsRack> (&chain);
        square = std::make_unique<EffectsRack> (&chain);
        compact = std::make_unique<EffectsRack> (&chain);
        for (auto* r : { tall.get(), square.get(), compact.get() })
            addAndMakeVisible (*r);
        tall->setBounds (10, 10, 480, 300);
        square->setBounds (510, 10, 600, 150);
        compact->setBounds (510, 180, 480, 60);
        tall->panels[2]->itemDragEnter ({ juce::var ("a plug-in"), nullptr, {} });
        letMessagesRun();
        setSize (1120, 320);
    }

    EffectsHost chain;
    std::unique_ptr<EffectsRack> tall, square, compact;
};

/** Output stage rows: the usual height, with a solo button, short, and given a narrow width. */
struct OutputRowBoard : juce::Component
{
    OutputRowBoard()
    {
        soloNode.offersSolo = true;
        node.panParam->setParamValue (-40.0f);
        rows.push_back (std::make_unique<AudioNodeUI> (&node, "Deck I FX"));
        rows.push_back (std::make_unique<AudioNodeUI> (&soloNode, "Player 1 FX"));
        rows.push_back (std::make_unique<AudioNodeUI> (&node, "Short"));
        rows.push_back (std::make_unique<AudioNodeUI> (&node, "Narrow"));
        const int heights[] = { 150, 150, 60, 150 };
        for (size_t i = 0; i < rows.size(); ++i)
        {
            addAndMakeVisible (*rows[i]);
            rows[i]->setBounds (10 + (int) i * 110, 10, AudioNodeUI::rowWidth, heights[i]);
            rows[i]->timerCallback();
        }
        rows[3]->setSize (60, 150);
        setSize (450, 170);
    }

    AudioNode node, soloNode;
    std::vector<std::unique_ptr<AudioNodeUI>> rows;
};

template <typename Board>
juce::Image render()
{
    Board board;
    return snapshot (board);
}
} // namespace

juce::PluginDescription nativeEffect (int typeCode)
{
    juce::SharedResourcePointer<MySharedData> shared;
    if (shared->getEffectsList().isEmpty())
        AddNativePlugs (&shared->knownPlugins);
    for (auto& type : shared->getEffectsList())
        if (type.uniqueId == typeCode && type.category == "Native")
            return type;
    return {};
}

void loadNow (PluginReferencer& slot, int typeCode)
{
    slot.loadPlugin (nativeEffect (typeCode), true);
    slot.refreshLoadedPlugin();
}

void letMessagesRun() { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); }

std::vector<Sheet> rackSheets()
{
    return {
        { "effects-rack.png", render<RackBoard> },
        { "output-stage-rows.png", render<OutputRowBoard> },
    };
}
