#include "ui/deck/WaveNavigator.h"

#include "sampler/SamplePlayer.h"
#include "ui/deck/WaveformViewer.h"
#include "ui/style/TextContrast.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/LitBevel.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** The thumbnail's fill: the widget colour washed out, darker through the middle. */
constexpr float fillSaturation = 0.33f, fillBrightness = 0.66f, middleShade = 0.5f;
/** The range box: inset, corner and fill opacity. */
constexpr float boxCorner = 4.0f;
constexpr int boxInsetY = 3;
constexpr juce::uint8 boxAlpha = 64;
constexpr int thumbnailInset = 2;
/** The ground under a cue's number: the waveform's own dark ground. */
const juce::Colour numberPlate { juce::Colours::black };
/** The marker's number: its font and the hue step between neighbouring cues. */
constexpr float numberFontSize = 12.0f, hueStepPerCue = 1.0f / 12.0f, markerBrightness = 0.6f, hoverBrightening = 1.1f;
/** The waveform inside the viewer is inset by this many pixels on each side. */
constexpr int waveInset = 4;
} // namespace

//==============================================================================
WaveNavigator::WaveNavigator (SamplePlayer* playerToShow)
    : player (playerToShow), clip (playerToShow != nullptr ? playerToShow->clip.get() : nullptr)
{
    formats.registerBasicFormats();
    thumbnail = std::make_unique<juce::AudioThumbnail> (samplesPerThumbnailPoint, formats, thumbnailCache);
    thumbnail->addChangeListener (this);
    if (clip != nullptr)
    {
        clip->addChangeListener (this);
        if (playerToShow->isClipUsable())
            setFile (clip->getClipFile());
    }
    startTimer (idleRepaintMs);
}

WaveNavigator::~WaveNavigator()
{
    stopTimer();
    // The clip lives as long as its player: a player that has gone took its clip with it.
    if (player.get() != nullptr && clip != nullptr)
        clip->removeChangeListener (this);
    thumbnail->removeChangeListener (this);
    thumbnail.reset();
}

AudioClip* WaveNavigator::liveClip() const
{
    return player.get() != nullptr ? clip : nullptr;
}

void WaveNavigator::setFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty() || ! file.exists() || file.isDirectory() || path.equalsIgnoreCase (currentFile))
        return;

    currentFile = path;
    thumbnail->setSource (new juce::FileInputSource (file));
    startTime = 0.0;
    endTime = thumbnail->getTotalLength();
    startTimer (fileRepaintMs);
}

void WaveNavigator::timerCallback()
{
    auto* c = liveClip();
    if (shown.update ({ rangeStart, rangeLength, startTime, endTime, thumbnail->getTotalLength(),
                        (double) thumbnail->getNumSamplesFinished(), (double) (thumbnail->isFullyLoaded() ? 1 : 0),
                        c != nullptr ? (double) c->getNumSamples() : -1.0, (double) (c != nullptr && c->isLoading() ? 1 : 0) }))
        repaint();
}

void WaveNavigator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* c = liveClip())
        if (! c->isLoading() && c->getNumSamples() > 0)
            setFile (c->getClipFile());
    repaint();
}

//==============================================================================
void WaveNavigator::mouseDown (const juce::MouseEvent&)
{
    startAtPress = rangeStart;
    lengthAtPress = rangeLength;
}

void WaveNavigator::mouseDrag (const juce::MouseEvent& e)
{
    const int w = getWidth();
    if (w <= 0)
        return;

    // Down zooms in, up zooms out; sideways the range stays centred on the pointer.
    const double dy = (double) e.getDistanceFromDragStartY();
    rangeLength = juce::jlimit (minRangeLength, 1.0, lengthAtPress - dy / pixelsPerWholeClip);
    rangeStart = juce::jlimit (0.0, 1.0, (double) e.x / w - 0.5 * rangeLength);
    rangeStart = juce::jmin (rangeStart, 1.0 - rangeLength);
    sendChangeMessage();
}

void WaveNavigator::filesDropped (const juce::StringArray& files, int, int)
{
    // Straight into the clip's loader. An empty list or a relative name loads nothing: emptying
    // the clip is not what a drop asks for.
    auto* c = liveClip();
    const auto path = files.isEmpty() ? juce::String() : files[0];
    if (c != nullptr && juce::File::isAbsolutePath (path))
        c->loadFileToClip (juce::File (path));
}

//==============================================================================
void WaveNavigator::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (skinColour34));

    auto* c = liveClip();
    if (c != nullptr && ! c->isLoading() && c->getNumSamples() > 0 && thumbnail->getTotalLength() > 0.0)
    {
        const auto a = findColour (skinColour20).withSaturation (fillSaturation).withBrightness (fillBrightness);
        juce::ColourGradient fill (a, 0.0f, 0.0f, a, 0.0f, (float) h, false);
        fill.addColour (0.5, a.withMultipliedBrightness (middleShade));
        g.setGradientFill (fill);
        thumbnail->drawChannels (g, { thumbnailInset, thumbnailInset, w - 2 * thumbnailInset, h - 2 * thumbnailInset },
                                 startTime, endTime, thumbnailZoom);
    }

    const auto box = juce::Rectangle<int> ((int) (rangeStart * w) + 1, boxInsetY, (int) (w * rangeLength) - 2, h - 2 * boxInsetY).toFloat();
    const auto line = findColour (skinColour06);
    g.setColour (line.withAlpha (boxAlpha));
    g.fillRoundedRectangle (box, boxCorner);
    g.setColour (line.withAlpha (1.0f));
    g.drawRoundedRectangle (box, boxCorner, 1.0f);

    g.setColour (findColour (skinColour02));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
PositionIndicator::PositionIndicator (SamplePlayer* playerToShow, int index) : player (playerToShow), cueIndex (index)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (true);
    addKeyListener (this);
}

PositionIndicator::~PositionIndicator()
{
    removeKeyListener (this);
}

int PositionIndicator::markerX (int parentWidth, float f, float viewStart, float viewLength)
{
    const double share = ((double) f - viewStart) / viewLength;
    return (int) ((double) (parentWidth - 2 * waveInset) * share) + waveInset - markerWidth / 2;
}

void PositionIndicator::checkLocation (float viewStart, float viewLength)
{
    auto* p = player.get();
    if (p == nullptr || cueIndex < 0 || cueIndex >= p->cuePoints.size())
        return;

    const float f = p->cuePoints[cueIndex];
    if (f == -1.0f || ! std::isfinite (f) || p->recording.load() || ! (viewLength > 0.0f)
        || f < viewStart || f > viewStart + viewLength)
    {
        setVisible (false);
        return;
    }

    auto* parent = getParentComponent();
    const auto area = parent != nullptr ? parent->getLocalBounds() : DisplayInfo::getUserAreaFor (*this);
    const int x = markerX (area.getWidth(), f, viewStart, viewLength);
    setVisible (true);
    if (x == getX() && getHeight() == area.getHeight() - 2 * verticalGap)
        return;
    setBounds (x, verticalGap, markerWidth, area.getHeight() - 2 * verticalGap);
    repaint();
}

void PositionIndicator::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = player.get();
    auto* parent = getParentComponent();
    if (p == nullptr || parent == nullptr || cueIndex < 0 || cueIndex >= p->cuePoints.size())
        return;

    const auto onScreen = parent->getScreenBounds();
    if (onScreen.getWidth() <= 0)
        return;
    float viewStart = 0.0f, viewLength = 1.0f;
    if (auto* viewer = dynamic_cast<WaveformViewer*> (parent))
    {
        viewStart = viewer->viewStart;
        viewLength = viewer->viewLength;
    }

    const float share = juce::jlimit (0.0f, 1.0f, (float) (e.getScreenX() - onScreen.getX()) / (float) onScreen.getWidth());
    p->cuePoints.set (cueIndex, share * viewLength + viewStart);
    p->sendChangeMessage();
    checkLocation (viewStart, viewLength);
}

void PositionIndicator::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto colour = juce::Colours::lime.withRotatedHue ((float) cueIndex * hueStepPerCue).withBrightness (markerBrightness);
    if (hasKeyboardFocus (false))
        colour = colour.withBrightness (1.0f);
    else if (isMouseOver())
        colour = colour.withMultipliedBrightness (hoverBrightening);
    g.setColour (colour);

    if (h < numberedHeight)
    {
        if (h >= 1)
            g.fillRect (w / 2, 0, 1, h);
        return;
    }

    // The number stands on a plate of the waveform's dark ground, so the peaks it would cross
    // never show through its strokes; it keeps its cue's colour where that reads on the plate,
    // else takes the palette's light or dark text colour, whichever reads there.
    const juce::Font font (numberFontSize);
    const auto number = juce::String (cueIndex + 1);
    const auto area = numberArea (font.getStringWidth (number));
    g.setColour (numberPlate);
    g.fillRect (area);
    g.setColour (readableOn (colour, numberPlate, *this));
    g.setFont (font);
    g.drawText (number, area, juce::Justification::centred, true);
    g.setColour (colour);
    if (h >= numberHeight + 1)
        g.fillRect (w / 2, numberHeight, 1, h - numberHeight);
}

juce::Rectangle<int> PositionIndicator::numberArea (int textWidth) const
{
    const int w = getWidth();
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return { 0, 0, w, numberHeight };
    // A cue near either end of the view would put half its number on the viewer's bevelled
    // frame: the number stays on the waveform, beside its line.
    const int edge = (int) std::ceil (LitBevel::depth ((float) parent->getWidth(), (float) parent->getHeight()));
    const int width = textWidth + 2;
    const int lowest = edge - getX(), highest = juce::jmax (lowest, parent->getWidth() - edge - getX() - width);
    return { juce::jlimit (lowest, highest, (w - width) / 2), 0, width, numberHeight };
}

bool PositionIndicator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();
    const bool deleting = key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey;
    auto* p = player.get();
    if (plain && deleting && p != nullptr && cueIndex >= 0 && cueIndex < p->cuePoints.size())
    {
        p->cuePoints.set (cueIndex, -1.0f);
        p->sendChangeMessage();   // cue edits are announced, like a drag's
    }
    // Not consumed: the keys go on to the panels around the marker.
    return false;
}
