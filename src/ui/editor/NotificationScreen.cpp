#include "ui/editor/NotificationScreen.h"

#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Size the veil takes before its parent gives it one. */
constexpr int initialSize = 10;
/** Height of the caption band. */
constexpr int captionHeight = 15;
/** Progress bar: outline and the span its fill grows over. */
constexpr int barWidth = 120, barHeight = 12, fillMaxWidth = 116, fillGrowth = 98, fillHeight = 8;
/** Hue drift of the box edge per pixel across the screen, as elsewhere in the skin. */
constexpr float hueDriftPerPixel = 1.0f / 15000.0f;
} // namespace

NotificationScreen::NotificationScreen (InternalPlugin* u) : unit (u)
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (initialSize, initialSize);
    startTimer (refreshIntervalMs);
}

NotificationScreen::~NotificationScreen() { stopTimer(); }

void NotificationScreen::resized()
{
    const auto size = getParentComponent() != nullptr ? getParentComponent()->getLocalBounds()
                                                      : DisplayInfo::getUserAreaFor (*this).withZeroOrigin();
    if (size.getWidth() != getWidth() || size.getHeight() != getHeight())
        setSize (size.getWidth(), size.getHeight());
}

bool NotificationScreen::isDownloading (InternalPlugin& u) const
{
    return u.webClient.isDownloading();
}

int NotificationScreen::progressFillWidth (int percent) noexcept
{
    const double v = juce::jlimit (0, 100, percent) / 100.0;
    return fillMaxWidth - (int) juce::jmin ((double) fillMaxWidth, (1.0 - v) * fillGrowth);
}

void NotificationScreen::timerCallback()
{
    auto* u = unit.get();
    if (u == nullptr)
        return;

    if (u->isLoading() || isDownloading (*u))
    {
        if (! isVisible())
            setVisible (true);
        toFront (false);
        repaint();
        phase = (phase + 1) % 4;
    }
    else if (isVisible())
    {
        setVisible (false);
    }
}

void NotificationScreen::paint (juce::Graphics& g)
{
    auto* u = unit.get();
    if (u == nullptr)
        return;

    refreshColors();
    if (auto* parent = getParentComponent())
        setBounds (getX(), getY(), parent->getWidth(), parent->getHeight());

    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (skinColour00).withAlpha ((juce::uint8) 0x80));

    const int bw = juce::jmin (maxBoxWidth, w / 2), bh = juce::jmin (maxBoxHeight, h / 2);
    const int bx = w / 2 - bw / 2, by = h / 2 - bh / 2;
    const auto face = findColour (skinColour01);
    g.setColour (face);
    g.fillRoundedRectangle ((float) bx + 1.0f, (float) by + 1.0f, (float) juce::jmax (bw - 2, 0), (float) juce::jmax (bh - 2, 0), 4.0f);

    g.setGradientFill (juce::ColourGradient (face.withMultipliedBrightness (1.35f).withRotatedHue ((float) bx * hueDriftPerPixel),
                                             0.2f * (float) bw, 0.2f * (float) bh,
                                             face.withMultipliedBrightness (0.75f).withRotatedHue ((float) (bw + bx) * hueDriftPerPixel),
                                             0.9f * (float) bw, 0.9f * (float) bh, true));
    g.drawRoundedRectangle ((float) bx + 1.5f, (float) by + 1.5f, (float) juce::jmax (bw - 3, 0), (float) juce::jmax (bh - 3, 0), 4.0f, 1.5f);
    g.drawRoundedRectangle ((float) bx + 0.75f, (float) by + 0.75f, juce::jmax ((float) bw - 1.5f, 0.0f), juce::jmax ((float) bh - 1.5f, 0.0f), 4.0f, 1.5f);

    const auto dots = juce::String::repeatedString (".", phase + 1);
    const auto caption = [&] (const juce::String& word, int top)
    {
        g.setColour (findColour (skinColour06));
        g.drawText (dots + " " + word + " " + dots, juce::Rectangle<int> (w / 2 - bw / 2, top, bw, captionHeight),
                    juce::Justification::centred, true);
    };

    if (isDownloading (*u))
    {
        caption ("Downloading", h / 2 - captionHeight);
        const int percent = u->webClient.downloadProgress.load();
        const float v = juce::jlimit (0, 100, percent) / 100.0f;
        g.setColour (findColour (skinColour06).interpolatedWith (findColour (skinColour05), v));
        g.drawRect (w / 2 - barWidth / 2, h / 2 + 4, barWidth, barHeight, 1);
        g.fillRect (w / 2 - fillMaxWidth / 2, h / 2 + 6, progressFillWidth (percent), fillHeight);
    }
    else if (u->isLoading())
    {
        caption ("Loading", (int) ((float) h / 2.0f - 7.5f));
        if (! u->isLoading())
            setVisible (false);
    }
}
