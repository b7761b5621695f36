// Sheets of a sample player's waveform viewer (a looping clip playing, a long track zoomed with
// its navigator and cue markers, an empty player, the compact bar) and of the "Turntable" link
// row, drawn on a processor that has played for a while.

#include "Sheets.h"

#include "framework/CustomPlayHead.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/WaveNavigator.h"
#include "ui/deck/WaveformViewer.h"
#include "ui/deck/ttControlRowUI.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

/** A beat of decaying tones, length samples, into a player's clip. */
void fillBeats (SamplePlayer& p, int length, float pitch)
{
    const juce::ScopedLock sl (p.clip->clipLock);
    auto& b = p.clip->buffer;
    b.setSize (2, length);
    for (int s = 0; s < length; ++s)
    {
        const float beat = (float) (s % 22050) / 22050.0f;
        const float swell = 0.5f + 0.5f * std::sin ((float) s / (float) length * 6.0f);
        const float v = 0.9f * swell * std::exp (-4.0f * beat) * std::sin (pitch * (float) s);
        b.setSample (0, s, v);
        b.setSample (1, s, v * 0.7f);
    }
}

/** The long track also goes to disk, so that the navigator has a file to draw. */
juce::File writeTrack (SamplePlayer& p)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rondivo-screenshot-track.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (p.clip->buffer, 0, p.clip->buffer.getNumSamples());
    return file;
}

struct ViewerPanel : juce::Component
{
    explicit ViewerPanel (RondivoProcessor& processor)
        : looping (processor.player (0)), track (processor.player (1)), empty (processor.player (2)),
          compact (processor.player (0)), linked (processor.player (0)), unlinked (processor.player (3))
    {
        for (auto* c : std::initializer_list<juce::Component*> { &looping, &track, &empty, &compact, &linked, &unlinked })
            addAndMakeVisible (c);
        track.showCues = true;
        setSize (620, 470);
    }

    void resized() override
    {
        looping.setBounds (10, 10, 600, 100);
        track.setBounds (10, 120, 600, 140);
        empty.setBounds (10, 270, 290, 80);
        compact.setBounds (310, 270, 300, 30);
        linked.setTopLeftPosition (10, 360);
        unlinked.setTopLeftPosition (160, 360);
    }

    WaveformViewer looping, track, empty, compact;
    ttControlRowUI linked, unlinked;
};

juce::Image viewerSheet (bool rowsOnly)
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto position = CustomPlayHead::defaultPosition();
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (true);
    shared->playHead.setPosition (position);

    RondivoProcessor processor;
    processor.setAsMasterProcessor();
    processor.initParams();
    processor.prepareToPlay (rate, block);

    auto& loop = *processor.player (0);
    fillBeats (loop, 8 * (int) rate, 0.03f);
    loop.setLooping (true);
    loop.refreshMode();
    loop.setSyncedLength (4.0f);
    loop.play (0);

    auto& long_ = *processor.player (1);
    fillBeats (long_, 70 * (int) rate, 0.011f);
    const auto file = writeTrack (long_);
    long_.setLooping (false);
    long_.refreshMode();
    long_.cuePoints.set (4, 0.62f);

    processor.player (3)->linkedTurntable = nullptr;

    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 60; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    ViewerPanel panel (processor);
    panel.addToDesktop (0);
    panel.setVisible (true);

    // The track viewer zoomed into the middle half of the clip, its thumbnail read in full.
    if (auto* nav = panel.track.getNavigator())
    {
        nav->setFile (file);
        for (int waited = 0; ! nav->getThumbnail().isFullyLoaded() && waited < 5000; waited += 10)
            juce::Thread::sleep (10);
        nav->rangeStart = 0.25;
        nav->rangeLength = 0.5;
    }
    for (auto* v : { &panel.looping, &panel.track, &panel.empty, &panel.compact })
        v->refreshUI();

    juce::Image image;
    if (rowsOnly)
    {
        // The link rows enlarged, linked and unlinked side by side.
        juce::Component rows;
        rows.setSize (290, 110);
        rows.addAndMakeVisible (panel.linked);
        rows.addAndMakeVisible (panel.unlinked);
        panel.linked.setTopLeftPosition (5, 5);
        panel.unlinked.setTopLeftPosition (155, 5);
        image = snapshot (rows, 3.0f);
        rows.removeAllChildren();
    }
    else
    {
        image = snapshot (panel);
    }
    panel.removeFromDesktop();
    file.deleteFile();
    return image;
}
} // namespace

std::vector<Sheet> waveformSheets()
{
    return {
        { "waveform-viewer.png", [] { return viewerSheet (false); } },
        { "turntable-link-rows.png", [] { return viewerSheet (true); } },
    };
}
