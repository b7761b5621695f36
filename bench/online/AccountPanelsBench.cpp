// The account screens never hold the message thread while the web API is slow.
//
// - Login against a peer that answers after 3 s: the longest gap in the message loop while the
//   panel's chain runs (goal under 16 ms); anchor: the same login made synchronously on the
//   calling thread, as the message thread once did (about 3 s).
// - A 4000 x 3000 picture cropped and scaled to the stored 80 x 80 (goal under 150 ms); anchor:
//   JUCE's one-step rescale of the same middle square.
// - Opening the master unit's save panel while the service accepts and never answers (goal
//   under 20 ms); its closing time is reported beside it.
// Run under Xvfb like the other GUI benchmarks.

#include "support/BenchSession.h"
#include "support/LoopbackPeer.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "library/PresetSavePanel.h"
#include "online/LoginLayout.h"
#include "online/UserBox.h"
#include "online/WebSettings.h"
#include "processor/PluginProcessor.h"
#include "ui/style/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace
{
constexpr int slowAnswerMs = 3000;

/** A web API on 127.0.0.1 that reads each request and answers a valid login after a delay, or
    (with a negative delay) keeps the connection open without answering until it goes. */
class SlowPeer : public LoopbackPeer
{
public:
    explicit SlowPeer (int delayMs) : delay (delayMs) { start(); }
    ~SlowPeer() override { stop(); }

private:
    void answer (std::unique_ptr<juce::StreamingSocket> s, const juce::String&) override
    {
        if (delay < 0)
        {
            held.add (s.release());
            return;
        }
        for (int waited = 0; waited < delay && ! stopping(); waited += 10)
            juce::Thread::sleep (10);
        const juce::String body = R"({"id": 7, "userId": 7, "email": "slow@example.com", "name": "Slow"})";
        const auto text = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + juce::String (body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body;
        s->write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }

    const int delay;
    juce::OwnedArray<juce::StreamingSocket> held;
};

/** Points the web client at a peer for one benchmark and signs nobody in. */
struct PeerSession
{
    explicit PeerSession (int delayMs) : peer (delayMs)
    {
        StyleSheet::installIfNeeded();
        previous = apiBaseAddress();
        setApiBaseAddress (peer.address());
    }
    ~PeerSession()
    {
        setApiBaseAddress (previous);
        UserSession::setToken ({});
        shared->userTree.removeAllProperties (nullptr);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    SlowPeer peer;
    juce::String previous;
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void BM_LoginMessageLoopGap (benchmark::State& state)
{
    PeerSession session (slowAnswerMs);
    double worstGap = 0.0, chain = 0.0;
    for (auto _ : state)
    {
        LoginLayout panel;
        panel.setSize (300, 200);
        panel.buttonClicked (&panel.loginTab);
        panel.userField.setText ("slow@example.com", juce::sendNotification);
        panel.passwordField.setText ("correct horse", juce::sendNotification);

        const double start = nowMs();
        double last = start;
        panel.buttonClicked (&panel.actionButton);
        while (panel.isBusy() && nowMs() - start < 4.0 * slowAnswerMs)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            const double t = nowMs();
            worstGap = juce::jmax (worstGap, t - last);
            last = t;
        }
        chain = juce::jmax (chain, nowMs() - start);
    }
    state.counters["worst_gap_ms"] = worstGap;
    state.counters["chain_ms"] = chain;
}
BENCHMARK (BM_LoginMessageLoopGap)->Iterations (2)->Unit (benchmark::kMillisecond);

void BM_LoginSynchronousAnchor (benchmark::State& state)
{
    PeerSession session (slowAnswerMs);
    double blocked = 0.0;
    for (auto _ : state)
    {
        const double start = nowMs();
        benchmark::DoNotOptimize (API_Adaptor::customerLogin ("slow@example.com", "correct horse"));
        blocked = juce::jmax (blocked, nowMs() - start);
    }
    UserSession::setToken ({});
    state.counters["worst_gap_ms"] = blocked;
}
BENCHMARK (BM_LoginSynchronousAnchor)->Iterations (1)->Unit (benchmark::kMillisecond);

/** A 4000 x 3000 JPEG, decoded once: a gradient with detail, as a photo has. */
juce::Image bigPicture()
{
    static juce::Image decoded = []
    {
        juce::Image image (juce::Image::RGB, 4000, 3000, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, 4000, 3000, false));
        g.fillAll();
        g.setColour (juce::Colours::white);
        for (int i = 0; i < 300; ++i)
            g.drawLine ((float) (i * 13), 0.0f, (float) (4000 - i * 7), 3000.0f, 3.0f);
        juce::MemoryOutputStream jpeg;
        juce::JPEGImageFormat().writeImageToStream (image, jpeg);
        return juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getDataSize());
    }();
    return decoded;
}

void BM_ProfilePictureFrom4000x3000 (benchmark::State& state)
{
    const auto source = bigPicture();
    for (auto _ : state)
        benchmark::DoNotOptimize (UserImageBox::makeProfilePicture (source));
}
BENCHMARK (BM_ProfilePictureFrom4000x3000)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_ProfilePictureOneStepAnchor (benchmark::State& state)
{
    const auto source = bigPicture();
    for (auto _ : state)
        benchmark::DoNotOptimize (source.getClippedImage ({ 500, 0, 3000, 3000 })
                                      .rescaled (UserImageBox::pictureSide, UserImageBox::pictureSide,
                                                 juce::Graphics::highResamplingQuality));
}
BENCHMARK (BM_ProfilePictureOneStepAnchor)->Unit (benchmark::kMillisecond)->MinTime (2.0);

/** The master processor with a named current preset whose stored record is not known yet (so
    opening the panel asks for it), signed in, against a service that never answers. */
struct StalledSave
{
    StalledSave() : session (-1)
    {
        session.shared->userTree.setProperty ("id", 7, nullptr).setProperty ("email", "slow@example.com", nullptr);
        processor.getPresetMetaData().setProperty ("name", "Boost", nullptr);
    }
    PeerSession session;
    RondivoProcessor processor;
    InternalPlugin* unit = &processor;
};

void BM_OpenSavePanelServiceStalled (benchmark::State& state)
{
    StalledSave s;
    double worstClose = 0.0;
    for (auto _ : state)
    {
        auto panel = std::make_unique<PresetSavePanel> (s.unit);
        benchmark::DoNotOptimize (panel.get());
        state.PauseTiming();
        const double start = nowMs();
        panel.reset();
        worstClose = juce::jmax (worstClose, nowMs() - start);
        state.ResumeTiming();
    }
    // Closing is not what the goal times, but it runs on the message thread too.
    state.counters["worst_close_ms"] = worstClose;
}
BENCHMARK (BM_OpenSavePanelServiceStalled)->Unit (benchmark::kMillisecond)->Iterations (50);

} // namespace
