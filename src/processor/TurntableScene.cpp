#include "processor/Turntable.h"

#include "processor/TurntableManager.h"
#include "sampler/BarArithmetic.h"
#include "sampler/PlayerSounding.h"
#include "sampler/OpenAudioReader.h"

#include <cmath>

namespace
{
/** Overview levels: -48 dB and below draw as 0, +3 dB and above as 1. */
constexpr float overviewFloorDb = -48.0f;
constexpr float overviewSpanDb = 51.0f;
constexpr float silenceDb = -100.0f;
/** A window of 0 bars shows this many seconds. */
constexpr double fallbackWindowSeconds = 16.0;
/** Extra cells summed per point so that neighbouring points overlap a little and the drawn
    outline does not flicker as the window slides. */
constexpr int overlapCells = 3;

float displayLevel (float v) noexcept
{
    const float db = v > 0.0f ? juce::jmax (20.0f * std::log10 (v), silenceDb) : silenceDb;
    return juce::jlimit (0.0f, 1.0f, (db - overviewFloorDb) / overviewSpanDb);
}

/** One overview cell of a clip: the level of both channels together. */
float cellLevel (const AudioClip& clip, int cell) noexcept
{
    const float l = clip.leftCache[cell], r = clip.rightCache[cell];
    return std::sqrt (0.5f * (l * l + r * r));
}

/** Glyphs for the transport controls in a 10 x 10 box. */
juce::Path transportIcon (int index)
{
    juce::Path p;
    auto triangle = [&p] (float x0, float x1, bool forward)
    {
        const float tip = forward ? x1 : x0, back = forward ? x0 : x1;
        p.addTriangle (back, 1.0f, back, 9.0f, tip, 5.0f);
    };

    switch (index)
    {
        case Turntable::playIndex: triangle (2.0f, 9.0f, true); break;
        case Turntable::stopIndex: p.addRectangle (2.0f, 2.0f, 6.0f, 6.0f); break;
        case Turntable::ffIndex:   triangle (0.5f, 5.0f, true); triangle (5.0f, 9.5f, true); break;
        case Turntable::rewIndex:  triangle (0.5f, 5.0f, false); triangle (5.0f, 9.5f, false); break;
        default: break;
    }
    return p;
}
} // namespace

//==============================================================================
int Turntable::deckNumber() const
{
    return manager != nullptr ? manager->turntables.indexOf (this) : 0;
}

void Turntable::saveScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("Turntable" + juce::String (deckNumber()), nullptr);
    mixerChannel.saveScene (child);
    effectsHost->saveEffectsChain (child);
    param (slipModeIndex)->saveScene (child);
    enabledParam.saveScene (child);
}

void Turntable::loadScene (juce::ValueTree tree)
{
    const auto child = tree.getChildWithName ("Turntable" + juce::String (deckNumber()));
    mixerChannel.loadScene (child);
    effectsHost->loadEffectsChain (child);

    // A song never brings back a stopped, detuned or held deck: it starts in time with the host.
    auto force = [] (MidiParam& p, float value)
    {
        if (p.getPlainValue() != value)
            p.setParamValue (value);
    };
    force (enabledParam, 1.0f);
    force (*param (syncIndex), 1.0f);
    force (*param (sliceTriggerIndex), 0.0f);
    force (*param (playSpeedIndex), 0.0f);
    force (*param (touchIndex), 0.0f);
}

//==============================================================================
bool Turntable::updateArray (int points, float bars)
{
    bool complete = true;
    const int n = juce::jmax (0, points);
    overviewBars = bars;
    if (overviewArray.size() < (size_t) n)
        overviewArray.resize ((size_t) n);
    std::fill (overviewArray.begin(), overviewArray.end(), 0.0f);

    const double rate = sharedData->getSampleRate();
    if (getPlayHead() != nullptr && rate > 0.0 && n > 0)
    {
        const auto position = hostPosition();
        const int samplesPerBar = (int) BarArithmetic::measureLength (rate, position);
        double window = (double) samplesPerBar * bars;
        if (! (window > 0.0) || ! std::isfinite (window))
            window = rate * fallbackWindowSeconds;

        const int wholeWindow = (int) juce::jmin (window, (double) std::numeric_limits<int>::max());
        const int perPoint = wholeWindow / n;

        for (auto* player : linkedPlayers)
        {
            // The flags rather than isPlaying(): that one also ends finished one-shots, which is
            // the audio thread's business, not a painter's. A player sounds through its envelope
            // too (scrubbed, or looped by its toggle) before anything sets its play flag.
            if (player == nullptr || player->linkedTurntable != this || player->clip == nullptr || ! isPlayerSounding (*player))
                continue;

            auto& clip = *player->clip;
            const int length = clip.getNumSamples();
            if (clip.isLoading() || length <= 0 || perPoint <= 0)
                continue;

            // A finer overview is built aside; until it is installed the coarser one is drawn.
            if (clip.cacheResolution == 0.0f || clip.cacheResolution > (float) perPoint)
            {
                clip.requestOverview ((float) perPoint);
                complete = false;
            }
            const float cell = clip.cacheResolution;
            if (! (cell > 0.0f))
                continue;

            const int start = (int) player->shifter.playPosition - wholeWindow / 2;
            const bool looping = player->isLooping();

            for (int m = 0; m < n; ++m)
            {
                const double k = (double) m * perPoint + start;
                if (! looping && (k < 0.0 || k > (double) length))
                    continue;
                if (clip.isLoading())
                    break;

                // Positions before the start of a looping clip show its end, however wide the window.
                int i = (int) std::fmod (k, (double) length);
                if (i < 0)
                    i += length;
                if (cell != (float) perPoint)
                    i -= i % perPoint;

                const int count = (int) ((float) perPoint / cell) + overlapCells;
                const int cells = juce::jmin (clip.leftCache.size(), clip.rightCache.size());
                float sum = 0.0f;
                for (int c = 0; c < count; ++c)
                {
                    const int index = (int) ((float) c + (float) i / cell);
                    if (index >= 0 && index < cells)
                        sum += cellLevel (clip, index);
                }
                overviewArray[(size_t) m] += sum / (float) count;
            }
        }
    }

    for (int m = 0; m < n; ++m)
        overviewArray[(size_t) m] = displayLevel (overviewArray[(size_t) m]);
    return complete;
}

//==============================================================================
void Turntable::loadTriggerIcons()
{
    struct Trigger { int index; juce::Colour colour; bool withIcon; };
    for (const auto& t : { Trigger { playIndex, juce::Colours::green, true },
                           Trigger { stopIndex, juce::Colours::blue, true },
                           Trigger { ffIndex, juce::Colours::yellowgreen, true },
                           Trigger { rewIndex, juce::Colours::yellowgreen, true },
                           Trigger { syncIndex, juce::Colours::goldenrod, false } })
    {
        auto& value = *param (t.index)->pvo;
        if (t.withIcon)
            value.setIconPath (transportIcon (t.index));
        value.accentColour = t.colour;
    }
}

//==============================================================================
void Turntable::addAudio (juce::File& file, bool)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        if (openAudioReader (formats, file) == nullptr)
            return;
    }

    for (auto* player : linkedPlayers)
    {
        if (player == nullptr || player->isLoaded() || player->linkedTurntable != this)
            continue;

        player->linkedTurntable = this;
        player->loadAudio (file);
        player->playOnLoad = true;
        return;
    }
}
