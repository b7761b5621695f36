#pragma once

// A waveform viewer on player 0 of a prepared processor, shown in a window under the test's X
// server (the viewer builds and times only while it is showing).

#include "processor/ProcessorFixture.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/deck/WaveNavigator.h"
#include "ui/deck/WaveformViewer.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <cmath>
#include <functional>

namespace rondivo::test
{
class WaveformViewerFixture : public ProcessorFixture
{
protected:
    using SampleFunction = std::function<float (int channel, int index)>;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        window.setLookAndFeel (&skin);
        window.setBounds (100, 100, 600, 300);
        viewer = std::make_unique<WaveformViewer> (&player());
        window.addAndMakeVisible (*viewer);
        viewer->setBounds (0, 0, 400, 100);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void TearDown() override
    {
        viewer.reset();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    SamplePlayer& player() { return *processor->player (0); }
    MySharedData& sharedData() { return *shared; }

    static SampleFunction sine (float amplitude)
    {
        return [amplitude] (int, int i) { return amplitude * (float) std::sin (0.05 * i); };
    }

    /** Puts length samples into player 0's clip (no file), forgets its overview and refreshes. */
    void setClip (int length, const SampleFunction& f, bool looping = false)
    {
        auto& p = player();
        {
            const juce::ScopedLock sl (p.clip->clipLock);
            p.clip->buffer.setSize (2, length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    p.clip->buffer.setSample (c, i, f (c, i));
        }
        AudioClip::Overview none;
        p.clip->installOverview (none);
        p.setLooping (looping);
        p.refreshMode();
        viewer->refreshUI();
    }

    /** Loads a file through the player and waits for the clip-loaded reaction. */
    bool loadAndWait (const juce::File& file)
    {
        player().loadAudio (file);
        return pumpUntil ([&] { return player().isClipUsable() && player().clip->getClipFile() == file; }, 10000)
               && pumpUntil ([&] { return player().getPresetMetaData()["path"].toString() == file.getFullPathName(); }, 10000);
    }

    /** A drag of the main mouse button from the last press to x. */
    void dragTo (float x)
    {
        viewer->mouseDrag (mouseAt (*viewer, { x, 50.0f }, leftButton(), { 0.0f, 50.0f }));
    }

    juce::DragAndDropTarget::SourceDetails source (const juce::String& description, juce::Component* from = nullptr)
    {
        return { description, from, { 10, 10 } };
    }

    /** True when player 0's web client queued or started a download (waits for its worker). */
    bool askedForDownload()
    {
        auto& client = player().webClient;
        pumpUntil ([&] { return ! client.isThreadRunning(); });
        const juce::ScopedLock requests (client.requestLock);
        const juce::ScopedLock downloads (client.downloadLock);
        for (auto& r : client.requests)
            if (r.type == API_Adaptor::fileDownload)
                return true;
        return client.downloadTasks.size() > 0;
    }

    juce::Image snapshot()
    {
        return paintInto (viewer->getWidth(), viewer->getHeight(), [this] (juce::Graphics& g) { viewer->paint (g); });
    }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component window;
    std::unique_ptr<WaveformViewer> viewer;
};
} // namespace rondivo::test
