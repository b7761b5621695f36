#include "ui/editor/DisplayWindow.h"

#include "online/API_Adaptor.h"
#include "params/MidiLearner.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"
#include "realtime/MessageThreadCheck.h"
#include "ui/style/SharedTimer.h"

#include <array>
#include <atomic>
#include <cstring>

namespace
{
/** Pixels of window width per character of the text, and the width around it. */
constexpr int pixelsPerCharacter = 15, widthMargin = 80;
constexpr int windowHeight = 60;
/** Room kept free at each side of the text. */
constexpr int textInset = 4;
/** Narrowest squeeze of the text's letters before its font gets smaller. */
constexpr float minTextScale = 0.85f;
/** Share of two lines' width a broken text is sized for: words do not break where the width ends. */
constexpr float twoLineFill = 0.8f;
/** Ticks over which the window darkens and shifts hue (it is gone well before). */
constexpr float ticksToDark = 15.0f;
/** Animator speeds at the start and the end of the fade. */
constexpr double fadeStartSpeed = 0.1, fadeEndSpeed = 1.0;

juce::Array<DisplayWindow*> liveWindows;

//==============================================================================
/*  Bounded multi-producer queue of fixed-size texts (sequence numbers per cell, after Vyukov):
    producers on any thread claim a cell with one compare-and-swap, copy the text and publish the
    cell; the single consumer (the message thread) takes cells in order. Nothing allocates or
    waits; a full queue refuses the text. */
class TextQueue
{
public:
    TextQueue() noexcept
    {
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    bool push (const char* text) noexcept
    {
        auto pos = enqueuePos.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) pos;
            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    copyCut (cell.text.data(), text);
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = enqueuePos.load (std::memory_order_relaxed);
            }
        }
    }

    /** Consumer side: copies the oldest text into out; false when empty. */
    bool pop (std::array<char, MessageWindowQueue::maxTextBytes>& out) noexcept
    {
        auto& cell = cells[dequeuePos & mask];
        if (cell.sequence.load (std::memory_order_acquire) != dequeuePos + 1)
            return false;
        out = cell.text;
        cell.sequence.store (dequeuePos + mask + 1, std::memory_order_release);
        ++dequeuePos;
        return true;
    }

private:
    static constexpr size_t mask = (size_t) MessageWindowQueue::capacity - 1;
    static_assert ((MessageWindowQueue::capacity & (MessageWindowQueue::capacity - 1)) == 0, "capacity must be a power of two");

    /** Copies at most maxTextBytes - 1 bytes, never splitting a UTF-8 sequence. */
    static void copyCut (char* dest, const char* source) noexcept
    {
        size_t n = source != nullptr ? strnlen (source, MessageWindowQueue::maxTextBytes) : 0;
        if (n >= (size_t) MessageWindowQueue::maxTextBytes)
        {
            n = MessageWindowQueue::maxTextBytes - 1;
            while (n > 0 && (((unsigned char) source[n]) & 0xc0) == 0x80)
                --n;  // back off to the first byte of the character that would be cut
        }
        if (n > 0)
            std::memcpy (dest, source, n);
        dest[n] = 0;
    }

    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        std::array<char, MessageWindowQueue::maxTextBytes> text {};
    };

    std::array<Cell, MessageWindowQueue::capacity> cells;
    std::atomic<size_t> enqueuePos { 0 };
    size_t dequeuePos = 0;  // the message thread's alone
};

TextQueue& textQueue() noexcept
{
    static TextQueue queue;
    return queue;
}

/** The message-thread timer that shows what other threads queued. */
class QueueDrain : public SharedTimer,
                   public juce::DeletedAtShutdown
{
public:
    QueueDrain() { startTimer (MessageWindowQueue::drainIntervalMs); }
    ~QueueDrain() override { instance = nullptr; }
    void timerCallback() override { MessageWindowQueue::drainNow(); }

    static QueueDrain* instance;
};

QueueDrain* QueueDrain::instance = nullptr;
} // namespace

//==============================================================================
DisplayWindow::DisplayWindow (const juce::String& message, bool)
    : text (message), animator (std::make_unique<juce::ComponentAnimator>())
{
    liveWindows.add (this);
    setInterceptsMouseClicks (false, false);
    toFront (false);
    setAlwaysOnTop (true);
    setBounds (DisplayInfo::getMainUserArea().withSizeKeepingCentre (sizeFor (text).getWidth(), sizeFor (text).getHeight()));
    setVisible (true);
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    animator->cancelAllAnimations (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    liveWindows.removeFirstMatchingValue (this);
}

juce::Rectangle<int> DisplayWindow::sizeFor (const juce::String& message)
{
    return { 0, 0, pixelsPerCharacter * message.length() + widthMargin, windowHeight };
}

const juce::Array<DisplayWindow*>& DisplayWindow::getLiveWindows() noexcept { return liveWindows; }

juce::Rectangle<int> DisplayWindow::getFadeTarget() const
{
    return fading ? animator->getComponentDestination (const_cast<DisplayWindow*> (this)) : getBounds();
}

void DisplayWindow::startFading()
{
    fading = true;
    // Without a display (headless hosts, tests) there is no desktop to join; the fade still runs.
    if (DisplayInfo::hasRealDisplays())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);

    const auto b = getBounds();
    const juce::Rectangle<int> target (b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2);
    animator->animateComponent (this, target, 0.0f, fadeDurationMs, false, fadeStartSpeed, fadeEndSpeed);
}

void DisplayWindow::timerCallback()
{
    if (! fading)
    {
        startFading();
        return;
    }

    ticks += 1.0f;
    if (! animator->isAnimating (this))
        delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float f = 1.0f - ticks / ticksToDark;
    const float shift = 0.2f * f;

    const auto body = findColour (skinColour20).withRotatedHue (shift);
    const auto lit = body.withMultipliedBrightness (0.8f * f), shaded = body.withMultipliedBrightness (0.5f * f);
    g.setGradientFill (juce::ColourGradient (lit, w / 3.0f, h / 3.0f, shaded, w, h, true));
    g.fillAll();

    const auto frame = findColour (skinColour02).withRotatedHue (shift);
    g.setGradientFill (juce::ColourGradient (frame, w / 3.0f, h / 3.0f, frame.withMultipliedBrightness (1.6f), w, h, true));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    // The text reads on the whole of the gradient, as it fades.
    g.setColour (readableOnAll (findColour (skinColour06).withRotatedHue (shift), { lit.withAlpha (1.0f), shaded.withAlpha (1.0f) }, *this));
    juce::GlyphArrangement glyphs;
    layOutText (glyphs, text, getLocalBounds());
    glyphs.draw (g);
}

void DisplayWindow::layOutText (juce::GlyphArrangement& glyphs, const juce::String& message, juce::Rectangle<int> area)
{
    // A window narrower than its text (one kept inside a small panel) breaks it onto a second
    // line, in a font small enough for both lines, rather than squeezing or cutting it.
    const auto inner = area.reduced (juce::jmin (textInset, area.getWidth() / 4), 0).toFloat();
    juce::Font font (juce::jlimit (0.1f, 10000.0f, (float) area.getHeight() / 2.0f), juce::Font::bold);
    const float oneLine = font.getStringWidthFloat (message);
    if (oneLine > inner.getWidth() && oneLine > 0.0f)
        font.setHeight (juce::jmax (0.1f, juce::jmin (font.getHeight(), font.getHeight() * twoLineFill * 2.0f * inner.getWidth() / oneLine)));
    glyphs.clear();
    glyphs.addFittedText (font, message, inner.getX(), inner.getY(), inner.getWidth(), inner.getHeight(),
                          juce::Justification::centred, 2, minTextScale);
}

//==============================================================================
namespace MessageWindowQueue
{
void startDraining()
{
    if (! isMessageThread())
        return;
    if (QueueDrain::instance == nullptr)
        QueueDrain::instance = new QueueDrain();
}

int drainNow()
{
    if (! isMessageThread())
        return 0;

    int shown = 0;
    std::array<char, maxTextBytes> text {};
    while (textQueue().pop (text))
    {
        new DisplayWindow (juce::String::fromUTF8 (text.data()));
        ++shown;
    }
    return shown;
}

bool push (const char* utf8Text) noexcept
{
    return textQueue().push (utf8Text);
}
} // namespace MessageWindowQueue

void displayMessageWindow (const char* utf8Text)
{
    if (isMessageThread())
    {
        MessageWindowQueue::startDraining();
        new DisplayWindow (juce::String::fromUTF8 (utf8Text != nullptr ? utf8Text : ""));
        return;
    }
    MessageWindowQueue::push (utf8Text);
}

void displayMessageWindow (const juce::String& text)
{
    if (isMessageThread())
    {
        MessageWindowQueue::startDraining();
        new DisplayWindow (text);
        return;
    }
    // A String's characters are UTF-8 already: nothing is built or allocated here.
    MessageWindowQueue::push (text.toRawUTF8());
}

namespace
{
// The parameter layer knows no screen: the learner's notices reach this window through the hook
// installed here as the program starts.
[[maybe_unused]] const bool learnerNoticesShown = []
{
    MidiLearner::setNoticeDisplay ([] (const juce::String& text) { displayMessageWindow (text); });
    return true;
}();

// Purchase outcomes ("Purchase Complete!", "Not Logged In!") come from the web client, which
// knows no screen either; they may be told on its worker, which displayMessageWindow allows.
[[maybe_unused]] const bool purchaseNoticesShown = []
{
    API_Adaptor::setMessageWindow ([] (const juce::String& text) { displayMessageWindow (text); });
    return true;
}();
} // namespace
