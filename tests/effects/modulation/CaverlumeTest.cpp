/*
 * These tests drive the reverb unit in blocks through CaverlumeRig, which waits for the factory
 * preset to finish loading before a test touches the unit. They check sample by sample what the
 * dry path, pre-delay, feedback guard and bad-input handling give, then how scenes, downloads and
 * the user's own files choose the convolution's response. Response loads end asynchronously, so
 * tests pump messages or poll a counter before judging a result. Some checks go through state
 * outside the unit, such as the download folder and the list of open message windows, and those
 * tests clear it again.
 */
#include "effects/modulation/Caverlume.h"

#include "effects/modulation/CaverlumeRig.h"
#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "processor/MixLaws.h"
#include "support/TestSupport.h"
#include "ui/editor/DisplayWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using rondivo::test::CaverlumeRig;
using rondivo::test::TempFolder;
using rondivo::test::impulseAt;
using rondivo::test::signalOf;
using rondivo::test::writeSampleTaps;

namespace
{
using P = CaverlumeProcessor;

// The fixed seed makes calls with the same arguments return the same samples, so a failure
// repeats. nextFloat() lies in [0, 1), so the values run from -amplitude up to just under
// +amplitude.
juce::AudioBuffer<float> noise (int channels, int length, float amplitude, int seed = 5)
{
    juce::Random random (seed);
    return signalOf (channels, length, [&] (int, int) { return amplitude * (2.0f * random.nextFloat() - 1.0f); });
}
} // namespace

TEST (CaverlumeTest, ParametersInnerSettingsAndFactoryPreset)
{
    // This test makes the unit through the plugin factory instead of the rig, so it has to wait
    // for the factory preset itself before reading any value. made keeps ownership; reverb is only
    // a typed view of it.
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (36));
    auto* reverb = dynamic_cast<CaverlumeProcessor*> (made.get());
    ASSERT_NE (reverb, nullptr);
    ASSERT_TRUE (CaverlumeRig::factoryPresetLoaded (*reverb));
    EXPECT_EQ (reverb->getName(), "Caverlume");
    EXPECT_FALSE (reverb->loadDefaultPresetOnStart);

    // The position in this list is the parameter index, so reordering parameters fails here even
    // when every name survives.
    const char* shown[] { "Mix", "Push", "PreDelay", "Hi", "Mid Hi", "Mid", "Lo", "Out" };
    ASSERT_EQ (reverb->getNumRegisteredParams(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (reverb->getControlParameter (i)->getName (100), shown[i]) << i;

    // Linked copies move the inner units' own controls.
    using C = CompressorProcessor;
    using E = MultiBandEQProcessor;
    // PreDelay has no entry because it is not paired with a control of an inner unit here; the
    // other seven are.
    const std::pair<int, MidiParam*> links[] {
        { P::mixIndex, &reverb->mixParam },
        { P::pushIndex, reverb->compressor.getControlParameter (C::preGainIndex) },
        { P::hiIndex, reverb->eq.getControlParameter (E::hiIndex) },
        { P::midHiIndex, reverb->eq.getControlParameter (E::midHiIndex) },
        { P::midIndex, reverb->eq.getControlParameter (E::midIndex) },
        { P::loIndex, reverb->eq.getControlParameter (E::lowIndex) },
        { P::outIndex, reverb->outputNode.volumeParam.get() },
    };
    for (auto [index, source] : links)
        EXPECT_EQ (reverb->getControlParameter (index)->getSharedValue(), source->getSharedValue()) << index;
    EXPECT_EQ (reverb->eq.getControlParameter (E::lowIndex)->getName (100), "Low") << "the EQ keeps its own names";

    EXPECT_FLOAT_EQ (reverb->getControlParameter (P::mixIndex)->getDefaultValue(), 0.85f);
    auto* preDelay = reverb->getControlParameter (P::preDelayIndex);
    // Half travel gives 15 ms, while ThePreDelayMovesTheWetOnset sets as much as 200 ms. A
    // straight map would give at least 100 ms here, so the control is skewed to spend its travel
    // on short delays.
    EXPECT_NEAR (preDelay->convertFrom0to1 (0.5f), 15.0f, 0.01f);
    EXPECT_EQ (preDelay->getLabel(), "ms");
    auto* out = reverb->getControlParameter (P::outIndex);
    EXPECT_NEAR (out->convertFrom0to1 (out->getDefaultValue()), 0.0f, 1.0e-3f);

    auto compressorValue = [&] (int index) { return reverb->compressor.getControlParameter (index)->getPlainValue(); };
    EXPECT_FLOAT_EQ (compressorValue (C::thresholdIndex), -16.0f);
    // The ratio is read with getValue(), not with the plain value the lambda above returns, so
    // 0.75 is a control position and not a ratio.
    EXPECT_FLOAT_EQ (reverb->compressor.getControlParameter (C::ratioIndex)->getValue(), 0.75f);
    EXPECT_FLOAT_EQ (compressorValue (C::postGainIndex), 0.0f);
    EXPECT_EQ (compressorValue (C::autoReleaseIndex), 1.0f);
    EXPECT_EQ (compressorValue (C::feedbackIndex), 1.0f);
    EXPECT_EQ (compressorValue (C::softClipIndex), 1.0f);

    // The factory preset brings the project's own hall, found where its asset link resolves.
    const auto hall = getLocalFileForDownload (CaverlumeProcessor::factoryImpulseURL());
    EXPECT_TRUE (hall.existsAsFile());
    EXPECT_EQ (reverb->getCurrentPresetName(), CaverlumeProcessor::factoryPresetName);
    EXPECT_EQ (reverb->convolution.getImpulseFile(), hall.getFullPathName());
    // The plain value is in percent: the default position of 0.85 checked above and the preset's
    // 85 are the same setting.
    EXPECT_FLOAT_EQ (reverb->getControlParameter (P::mixIndex)->getPlainValue(), 85.0f);
    EXPECT_TRUE (reverb->mixParam.pvo->integersOnly) << "a loaded scene moves Mix in whole steps";
    EXPECT_EQ (reverb->getAssetId(), -1);
}

TEST (CaverlumeTest, SoftClipAndTheDryPath)
{
    // The points at 0.5 and 0.7 appear with both signs to show that the curve is odd. 0.666 still
    // gives 0.852148 and 0.7 already gives 1.0, which brackets where full scale is reached.
    struct Clip { float in, out; };
    for (auto c : { Clip { 0.1f, 0.149650f }, Clip { 0.5f, 0.688188f }, Clip { 0.666f, 0.852148f }, Clip { 0.7f, 1.0f },
                    Clip { -0.7f, -1.0f }, Clip { -0.5f, -0.688188f } })
        EXPECT_NEAR (MixLaws::softClip (c.in), c.out, 1.0e-6f) << c.in;

    // With Mix at 0 % the output is the clipped input after "Out", nothing of the wet path.
    for (float outDb : { 0.0f, -6.0f, 6.0f })
    {
        // A new rig for each level keeps gain or audio left from the previous level out of the
        // comparison.
        CaverlumeRig rig;
        rig.set (P::mixIndex, 0.0f);
        rig.set (P::outIndex, outDb);
        const auto in = noise (2, 4096, 0.8f);
        const auto result = rig.run (in);
        // 6 dB is a factor of about 1.995 and -6 dB about 0.501. The expected value applies this
        // gain before the clip: clipping first would turn 0.7 into 1.0 and then let it leave at
        // about 1.995.
        const float gain = std::pow (10.0f, outDb / 20.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_NEAR (result.getSample (c, i), MixLaws::softClip (in.getSample (c, i) * gain), 1.0e-6f)
                    << outDb << " dB, channel " << c << " at " << i;
    }
}

TEST (CaverlumeTest, ThePreDelayMovesTheWetOnset)
{
    TempFolder files;
    // With a single tap at sample 0 the response adds no delay of its own, so the onset found
    // below is the pre-delay alone.
    const auto single = writeSampleTaps (files / "single.wav", 48000.0, 64, { { 0, 1.0f } });
    // At 48 kHz one millisecond is 48 samples, so 100 ms gives 4800 and 200 ms gives 9600. The 0
    // ms case also shows that the rest of the wet path adds no latency.
    struct Case { float ms; int onset; };
    for (auto c : { Case { 0.0f, 0 }, Case { 100.0f, 4800 }, Case { 200.0f, 9600 } })
    {
        CaverlumeRig rig;
        // The load ends in the background, so the rig sends impulses until the engine answers
        // 0.125 at sample 0, its level for this tap of 1.0. Measuring earlier could still hear the
        // factory hall.
        ASSERT_TRUE (rig.takeResponse (single, 0.125f));
        rig.set (P::mixIndex, 100.0f);
        rig.set (P::preDelayIndex, c.ms);
        // The compressor's gain settles from its start first (as a host's first second would).
        rig.runSilence (48000);
        // An impulse under the compressor's threshold.
        auto in = impulseAt (0, c.onset + 2048);
        // 0.05 is about -26 dB, against the compressor's threshold of -16 dB. Multiplied by the
        // engine's 0.125 it is still 0.00625, far above the 1e-6 that counts as an onset below.
        in.applyGain (0.05f);
        const auto out = rig.run (in);
        // -1 stays if no sample passes the limit, so a silent output fails the comparison instead
        // of passing as an onset at 0.
        int onset = -1;
        for (int i = 0; i < out.getNumSamples() && onset < 0; ++i)
            if (std::abs (out.getSample (0, i)) > 1.0e-6f)
                onset = i;
        EXPECT_EQ (onset, c.onset) << c.ms << " ms";
    }
}

TEST (CaverlumeTest, LoudOutputForASecondRaisesTheFeedbackFlag)
{
    CaverlumeRig rig;
    rig.set (P::mixIndex, 0.0f);
    rig.set (P::outIndex, 6.0f);
    const auto loud = signalOf (2, 512, [] (int, int) { return 0.9f; });   // RMS 1.8 after "Out"
    const auto quiet = signalOf (2, 512, [] (int, int) { return 0.1f; });
    // The integer division gives 93, plus 1 is 94 blocks or 48128 samples, the first whole number
    // of blocks to cover a second. The runs of 92 blocks below are 47104 samples and fall short of
    // it.
    const int blocksPerSecond = 48000 / 512 + 1;

    // Processing overwrites the buffer, so every pass works on a fresh copy; otherwise the second
    // block would be fed the output of the first.
    auto feed = [&] (const juce::AudioBuffer<float>& block, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto b = block;
            rig.process (b);
        }
    };
    feed (loud, blocksPerSecond - 2);
    feed (quiet, 1);
    // Without the restart the flag would be up by now, since 184 loud blocks have gone through.
    // The next two bring the unbroken run to 94.
    feed (loud, blocksPerSecond - 2);
    EXPECT_FALSE (rig.unit.feedbackDetected.load()) << "a quieter block starts the count again";
    feed (loud, 2);
    EXPECT_TRUE (rig.unit.feedbackDetected.load());

    // While flagged the block is silent and the inner units do not run.
    const auto before = rig.unit.convolution.outputNode.inputRms[0];
    // The input is loud again, so a magnitude of exactly 0 can only come from the guard.
    auto block = loud;
    rig.process (block);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (rig.unit.convolution.outputNode.inputRms[0], before);

    // Clearing the flag from outside lets sound through again; in the editor a mouse press on the
    // alert does this.
    rig.unit.feedbackDetected = false;
    block = quiet;
    rig.process (block);
    EXPECT_GT (block.getMagnitude (0, 512), 0.0f);
}

TEST (CaverlumeTest, BadBlocksComeOutSilentAndTheNextIsClean)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { int channel; float value; };
    for (auto c : { Case { 0, nan }, Case { 1, nan }, Case { 1, -inf } })
    {
        CaverlumeRig rig;
        // Filling the tail, the delay ring and the inner units with noise first gives the later
        // silence check something to find if any of them keeps its contents.
        rig.run (noise (2, 8192, 0.3f));
        auto bad = noise (2, 512, 0.3f);
        // One bad sample in one channel must silence both channels of the block, which is why the
        // two magnitudes are checked separately.
        bad.setSample (c.channel, 9, c.value);
        rig.process (bad);
        EXPECT_EQ (bad.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_EQ (bad.getMagnitude (1, 0, 512), 0.0f);
        // Engine, ring and inner units were emptied: silence gives silence.
        const auto after = rig.run (signalOf (2, 8192, [] (int, int) { return 0.0f; }));
        EXPECT_EQ (after.getMagnitude (0, 8192), 0.0f) << c.channel;
        // A non-finite block is handled apart from the loudness guard: even an infinite sample
        // must not leave the unit muted.
        EXPECT_FALSE (rig.unit.feedbackDetected.load());
    }

    // Odd shapes: empty, one sample, a block eight times the prepared one, four channels, one.
    CaverlumeRig rig;
    juce::AudioBuffer<float> empty (2, 0);
    rig.process (empty);
    for (int channels : { 2, 4, 1 })
        for (int length : { 1, 4096 })
        {
            auto block = noise (channels, length, 0.3f);
            rig.process (block);
            for (int c = 0; c < channels; ++c)
                EXPECT_TRUE (std::isfinite (block.getMagnitude (c, 0, length))) << channels << " x " << length;
        }
    for (double rate : { 8000.0, 192000.0, 44100.0 })
    {
        rig.reprepare (rate, 4096);
        // The ring must hold the longest pre-delay used here, 0.2 s, plus a whole block. At 8000
        // Hz that is 1600 + 4096 = 5696 samples, at 192000 Hz 38400 + 4096 = 42496.
        EXPECT_GE (rig.unit.getRingLength(), (int) (0.2 * rate) + 4096) << rate;
        rig.set (P::preDelayIndex, 200.0f);
        const auto out = rig.run (noise (2, 16384, 0.3f), 4096);
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 16384))) << rate;
    }
}

TEST (CaverlumeTest, ScenesTakeTheResponseFromTheAssetNotFromConvFile)
{
    TempFolder files;
    const auto elsewhere = writeSampleTaps (files / "elsewhere.wav", 48000.0, 64, { { 0, 1.0f } });
    CaverlumeRig rig;
    ASSERT_TRUE (rig.unit.convolution.loadImpulseFromFile (elsewhere));

    juce::ValueTree scene ("scene");
    rig.unit.saveScene (scene);
    // The path is still written to the scene, although loading below goes by the asset's link
    // instead.
    EXPECT_EQ (scene["convFile"].toString(), elsewhere.getFullPathName());
    EXPECT_TRUE (scene.getChildWithName ("MultiBandEQ").isValid());

    // The preset's asset names another file; that one is loaded.
    const juce::URL link ("http://localhost/clips/caverlume/Stone Room.wav");
    const auto assetFile = getLocalFileForDownload (link);
    auto asset = rig.unit.getPresetMetaData().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("download_link", link.toString (false), nullptr);
    // The flag is turned off by hand so that the check after loadScene shows the load itself
    // turning it on.
    rig.unit.mixParam.pvo->integersOnly = false;

    // Not downloaded yet: nothing is remembered, and the arrival loads it.
    assetFile.deleteFile();
    // The scene names elsewhere.wav, which exists, yet the unit must end up with no file, because
    // the asset's own file is absent.
    rig.unit.loadScene (scene);
    EXPECT_TRUE (rig.unit.convolution.getImpulseFile().isEmpty());
    EXPECT_TRUE (rig.unit.mixParam.pvo->integersOnly);
    juce::ValueTree empty ("scene");
    rig.unit.saveScene (empty);
    EXPECT_FALSE (empty.hasProperty ("convFile")) << "nothing is remembered, nothing saved";

    writeSampleTaps (assetFile, 48000.0, 64, { { 0, 1.0f }, { 10, 0.5f } });
    // The message carries the local path of the finished download. This call stands in for the
    // download service, so the test needs no network.
    API_Adaptor::Response arrived;
    arrived.text = assetFile.getFullPathName();
    rig.unit.API_DownloadFinished (arrived);
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return rig.unit.convolution.getImpulseFile() == assetFile.getFullPathName(); }, 10000));

    // Now both files exist, so this load shows which one wins when there is a real choice.
    rig.unit.loadScene (scene);
    EXPECT_EQ (rig.unit.convolution.getImpulseFile(), assetFile.getFullPathName()) << "not " << scene["convFile"].toString();
    // This file lies in the download folder, outside TempFolder's care, so it has to be removed by
    // hand.
    assetFile.deleteFile();
}

TEST (CaverlumeTest, BlocksAllocateNothingOnceRunning)
{
    for (int blockSize : { 128, 512 })
    {
        CaverlumeRig rig (blockSize);
        // A second of audio at the same block size gets the allocations of the first blocks over
        // with before counting begins.
        rig.run (noise (2, 48000, 0.3f), blockSize);
        auto block = noise (2, blockSize, 0.3f);
        juce::MidiBuffer midi;
        // Counting runs from this declaration on, so the buffers the loop uses have to be made
        // above it.
        rondivo::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 50; ++i)
            rig.unit.processBlock (block, midi);
        EXPECT_EQ (counter.count(), 0u) << blockSize;
    }
}

namespace
{
/** The texts of the message windows on screen. */
juce::StringArray shownMessages()
{
    juce::StringArray texts;
    for (auto* w : DisplayWindow::getLiveWindows())
        texts.add (w->getText());
    return texts;
}

/** A copy of a WAV file whose format chunk states another sample rate. */
juce::File statingRate (const juce::File& source, const juce::File& copy, juce::uint32 rate)
{
    juce::MemoryBlock bytes;
    source.loadFileAsData (bytes);
    auto* data = static_cast<char*> (bytes.getData());
    const char tag[] = "fmt ";
    const auto format = std::search (data, data + bytes.getSize(), tag, tag + 4) - data;
    // The rate sits 12 bytes after the start of the tag: 4 for the tag, 4 for the chunk size, 2
    // for the format and 2 for the channel count. It is little-endian, so 12000000 (0xB71B00) is
    // stored as 00 1B B7 00.
    for (int i = 0; i < 4; ++i)
        data[format + 12 + i] = (char) ((rate >> (8 * i)) & 0xff);
    copy.replaceWithData (bytes.getData(), bytes.getSize());
    return copy;
}
} // namespace

// An own response file the unit cannot use (a rate it does not convert, a rate of 0, no samples,
// a header claiming more than the file holds) is refused, by its name and why, in a message
// window; the preset keeps its name, its metadata and its state, and is not marked changed.
TEST (CaverlumeTest, AnOwnFileThatCannotServeIsRefusedByNameAndThePresetStaysAsItWas)
{
    CaverlumeRig rig;
    TempFolder files;
    const auto good = writeSampleTaps (files / "good.wav", 44100.0, 4410, { { 0, 1.0f } });
    auto halved = writeSampleTaps (files / "Halved Hall.wav", 44100.0, 44100, { { 0, 1.0f } });
    {
        // Cutting the file in half leaves the header untouched, so it still announces 44100
        // samples while only about half of them follow.
        juce::MemoryBlock bytes;
        halved.loadFileAsData (bytes);
        halved.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }
    struct Case { const char* what; juce::File file; const char* why; };
    const Case cases[] {
        { "a header of 170 Hz", statingRate (good, files / "Low Hall.wav", 170), "sample rate of 170 Hz is outside" },
        { "a header of 12 MHz", statingRate (good, files / "Fast Hall.wav", 12000000), "sample rate of 12000000 Hz is outside" },
        { "a rate of 0", statingRate (good, files / "No Rate Hall.wav", 0), "header is damaged" },
        { "no samples", writeSampleTaps (files / "Empty Hall.wav", 44100.0, 0, {}), "holds no samples" },
        { "a header claiming twice what the file holds", halved, "more than the file holds" },
    };
    const auto name = rig.unit.getPresetMetaData()["name"].toString();
    ASSERT_TRUE (name.isNotEmpty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A ValueTree is a handle to shared data. Without createCopy() this would change together
        // with the unit's metadata and the comparison would hold whatever happened.
        const auto meta = rig.unit.getPresetMetaData().createCopy();
        juce::MemoryBlock state;
        rig.unit.getStateInformation (state);
        const bool dirty = rig.unit.isDirty();
        // Deleting windows while walking the live list could disturb the loop, so it walks a copy.
        // Starting from none makes the count of one below belong to this case.
        for (auto* w : juce::Array<DisplayWindow*> (DisplayWindow::getLiveWindows()))
            delete w;

        EXPECT_FALSE (rig.unit.loadOwnImpulse (c.file));
        EXPECT_TRUE (rig.unit.getPresetMetaData().isEquivalentTo (meta)) << rig.unit.getPresetMetaData().toXmlString();
        EXPECT_EQ (rig.unit.getPresetMetaData()["name"].toString(), name);
        EXPECT_EQ (rig.unit.isDirty(), dirty);
        EXPECT_TRUE (rig.unit.getOwnImpulseFile().isEmpty());
        // The whole saved state is compared byte for byte, which also catches changes that neither
        // the metadata nor the dirty flag shows.
        juce::MemoryBlock after;
        rig.unit.getStateInformation (after);
        EXPECT_TRUE (after == state) << "the state changed";

        const auto shown = shownMessages();
        ASSERT_EQ (shown.size(), 1) << shown.joinIntoString (" | ");
        EXPECT_TRUE (shown[0].contains (c.file.getFileName())) << shown[0];
        EXPECT_TRUE (shown[0].contains (c.why)) << shown[0];
    }
    for (auto* w : juce::Array<DisplayWindow*> (DisplayWindow::getLiveWindows()))
        delete w;
}

// An own file at another rate is read and converted on the unit's own worker: while the message
// thread is held (this test is it, and lets no message run), the converted response reaches the
// convolution unit; the preset becomes the new one when the message thread turns. A refused one
// is told then too.
TEST (CaverlumeTest, AnOwnFileAtAnotherRateIsConvertedOffTheMessageThread)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    CaverlumeRig rig; // at 48 kHz
    TempFolder files;
    // Three seconds at 192 kHz are 576000 samples for each channel, which become 144000 at the
    // rig's 48 kHz.
    juce::AudioBuffer<float> hall (2, (int) (3.0 * 192000.0));
    juce::Random random (9);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < hall.getNumSamples(); ++i)
            hall.setSample (c, i, (random.nextFloat() - 0.5f) * std::exp (-3.0f * (float) i / (float) hall.getNumSamples()));
    const auto own = files / "Big Hall.wav";
    ASSERT_TRUE (ImpulseFiles::writeWav (own, hall, 192000.0));
    const auto refused = statingRate (own, files / "Broken Hall.wav", 100);

    const auto name = rig.unit.getPresetMetaData()["name"].toString();
    // The count is taken before the requests so that the wait below can tell the new load from the
    // factory preset's.
    const int loads = rig.unit.convolution.getLoadCount();
    std::vector<bool> outcomes;
    // The callbacks write to a local vector without a lock, which works because they arrive while
    // this thread pumps messages further down.
    rig.unit.loadOwnImpulseInBackground (own, [&] (bool taken) { outcomes.push_back (taken); });
    rig.unit.loadOwnImpulseInBackground (refused, [&] (bool taken) { outcomes.push_back (taken); });

    // No message runs meanwhile: the conversion does not need the message thread.
    const auto until = juce::Time::getMillisecondCounter() + 30000u; // only ends a hung run
    while (rig.unit.convolution.getLoadCount() == loads && juce::Time::getMillisecondCounter() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // A run that reaches the time limit ends here, as the count has not moved.
    ASSERT_EQ (rig.unit.convolution.getLoadCount(), loads + 1);
    EXPECT_EQ (rig.unit.convolution.getImpulseFile(), own.getFullPathName());
    EXPECT_EQ (rig.unit.getPresetMetaData()["name"].toString(), name) << "the preset changed off the message thread";

    // Refused files count as settled too, so two requests on a new rig give 2. The outcomes are
    // then in the order of the requests.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return rig.unit.getOwnFilesSettled() == 2; }, 30000));
    EXPECT_EQ (outcomes, (std::vector<bool> { true, false }));
    EXPECT_EQ (rig.unit.getPresetMetaData()["name"].toString(), "Big Hall");
    EXPECT_TRUE (rig.unit.isDirty());
    EXPECT_EQ (rig.unit.getOwnImpulseFile(), own.getFullPathName());
    EXPECT_EQ (rig.unit.convolution.getImpulseFile(), own.getFullPathName()) << "the refused file changed the response";
    const auto shown = shownMessages();
    EXPECT_TRUE (shown.size() == 1 && shown[0].contains ("Broken Hall.wav") && shown[0].contains ("100 Hz")) << shown.joinIntoString (" | ");
    for (auto* w : juce::Array<DisplayWindow*> (DisplayWindow::getLiveWindows()))
        delete w;
}
