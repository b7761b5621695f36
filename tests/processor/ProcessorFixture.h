#pragma once

// A prepared master processor with a host position the tests set, for the deck and block tests.

#include "framework/CustomPlayHead.h"
#include "library/LibraryManager.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/VinylAdaptor.h"
#include "processor/TimecodeReader.h"
#include "sampler/SamplePlayer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace rondivo::test
{
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setHost (120.0, 4, 0.0);
        processor = std::make_unique<RondivoProcessor>();
        processor->setAsMasterProcessor();
        processor->initParams();
        // The first settings load runs on the unit's worker; tests start once it is applied.
        ASSERT_TRUE (processor->waitForLoadSaveIdle (5000));
        // The library's saved rows (every unit's presets list among them) and its first scan
        // arrive once, shortly after it is built: tests start after them.
        auto* library = shared->getLibrary();
        ASSERT_TRUE (rondivo::test::pumpUntil ([library] { return library->hasLoaded() && ! library->isScanning(); }, 20000));
        // The timecode type is a setting every instance keeps for the next ones: a test earlier in
        // the same program that chose one would leave the deck following a record nobody plays.
        // Each test here starts without timecode, as a first start does.
        deck().vinylAdaptor->timecodeReader->setTimecodeType (0);
        prepare (44100.0, 512);
    }

    void TearDown() override { processor.reset(); }

    void prepare (double rate, int block)
    {
        processor->prepareToPlay (rate, block);
        buffer.setSize (4, block);
    }

    void setHost (double bpm, int numerator, double ppq, bool withSignature = true)
    {
        auto p = CustomPlayHead::defaultPosition();
        p.setBpm (bpm);
        if (withSignature)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        else
            p.setTimeSignature ({});
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    juce::AudioBuffer<float>& process (int n)
    {
        buffer.setSize (4, n, false, false, true);
        buffer.clear();
        processor->processBlock (buffer, midi);
        return buffer;
    }

    Turntable& deck() { return *processor->firstDeck(); }
    MidiParam& deckParam (int index) { return *deck().param (index); }
    TurntableManager& manager() { return *processor->turntableManager; }

    /** A looping clip of length samples in player i, playing from its start. */
    void playLoop (int i, int length)
    {
        auto* p = processor->player (i);
        juce::AudioBuffer<float> b (2, length);
        for (int s = 0; s < length; ++s)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, s, 0.25f * std::sin (0.05f * (float) s));
        {
            const juce::ScopedLock sl (p->clip->clipLock);
            p->clip->buffer.makeCopyOf (b);
        }
        p->setLooping (true);
        p->refreshMode();
        p->play (0);
    }

    /** What a host reads of every parameter it sees. */
    juce::Array<float> hostValues() const
    {
        juce::Array<float> values;
        for (auto* p : processor->getParameters())
            values.add (p->getValue());
        return values;
    }

    /** A host moving every parameter: random positions for the continuous controls, presses and
        releases for the "Play n" triggers (a host pressing a button sends 0 or 1). */
    void moveHostParameters (juce::Random& random)
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (isTrigger (*p) ? (float) random.nextInt (2) : random.nextFloat());
    }

    /** A value of parameter `index` clearly other than `value`, as a host would set it. */
    float otherHostValue (int index, float value) const
    {
        return isTrigger (*processor->getParameters()[index]) ? 1.0f - std::round (value) : std::fmod (value + 0.37f, 1.0f);
    }

    static bool isTrigger (const juce::AudioProcessorParameter& p) { return p.getName (32).startsWith ("Play"); }

    juce::MemoryBlock savedState() const
    {
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        return blob;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<RondivoProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace rondivo::test
