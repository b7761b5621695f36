#pragma once

// A prepared master processor with its five real players, a skin and a root component for the
// player screens (pads, transport panel and buttons).

#include "processor/ProcessorFixture.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

namespace rondivo::test
{
class PlayerScreenFixture : public ProcessorFixture
{
public:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        root.setLookAndFeel (&skin);
        root.setBounds (0, 0, 1200, 800);
    }

    /** Derived fixtures delete their screens before calling this: the screens hold parameters
        of the processor, which goes here. */
    void TearDown() override
    {
        root.setLookAndFeel (nullptr);
        shared->playHead.setPosition (CustomPlayHead::defaultPosition());
        shared->setSampleRateAndBlockSize (44100.0, 512);
        ProcessorFixture::TearDown();
    }

    SamplePlayer& playerAt (int i) { return *processor->player (i); }

    /** Puts a quiet sine of `length` samples straight into player i's clip (not looping, stopped). */
    void fillClip (int i, int length)
    {
        auto& p = playerAt (i);
        juce::AudioBuffer<float> b (2, length);
        for (int s = 0; s < length; ++s)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, s, 0.25f * std::sin (0.05f * (float) s));
        const juce::ScopedLock sl (p.clip->clipLock);
        p.clip->buffer.makeCopyOf (b);
    }

    /** Host position with neither tempo nor time signature. */
    void setNoHostInformation()
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    /** Writes a mono sine WAV of `seconds` at `rate` and returns it. */
    juce::File writeSine (const juce::String& name, double seconds, double rate = 44100.0)
    {
        const auto file = folder / name;
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> b (1, n);
        for (int s = 0; s < n; ++s)
            b.setSample (0, s, 0.3f * std::sin (0.05f * (float) s));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, n);
        return file;
    }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component root;
    TempFolder folder;
};
} // namespace rondivo::test
