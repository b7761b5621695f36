/*
 * Shows one icon out of an owned list and lets the user pick another from an asynchronous popup. A
 * click builds the menu from the list, and the result comes back through myMenuCallback(), which
 * moves selectedIndex, repaints and notifies listeners. The waveform version fills that list
 * itself by sampling one function per shape, so list order, menu ids and selectedIndex must stay
 * in step.
 */
#include "ui/style/QV_IconComboBox.h"

#include "ui/style/CustomMenuItem.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float iconStroke = 2.0f, iconBrightness = 0.8f;
/** Item heights of the popup follow the box, within what a menu row can show. */
constexpr int minItemHeight = 12, maxItemHeight = 24;
/** Stroke of the wave outlines before addIconItem sets its own. */
constexpr float waveStroke = 3.0f;
/** Cycles of each wave across the icon. */
constexpr float waveCycles = 4.0f;
constexpr float pi = juce::MathConstants<float>::pi, twoPi = juce::MathConstants<float>::twoPi;
} // namespace

QV_IconComboBox::QV_IconComboBox (const juce::String& name)
    : ColorShiftingComponent (name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

QV_IconComboBox::~QV_IconComboBox() = default;

void QV_IconComboBox::addIconItem (const juce::DrawablePath& icon)
{
    // The list owns its copies, so the caller's icon may be a local, as it is in redrawIcons().
    auto* copy = icons.add (new juce::DrawablePath());
    copyIcon (*copy, icon, iconStroke);
    copy->setStrokeFill (findColour (skinColour21).withBrightness (iconBrightness));
    copy->setFill (juce::Colours::transparentBlack);
}

juce::PopupMenu QV_IconComboBox::buildMenu() const
{
    juce::PopupMenu menu;
    // Ids start at 1 because a popup reports 0 when it is dismissed; myMenuCallback() takes the 1
    // off again.
    for (int k = 0; k < icons.size(); ++k)
        menu.addCustomItem (k + 1, std::make_unique<CustomMenuItem> (icons[k], juce::String(), 0), nullptr, "title");
    return menu;
}

juce::PopupMenu::Options selectorMenuOptions (juce::Component& box)
{
    // Row height is the box height held within the two limits: a box 8 px high gives rows of 12,
    // one of 40 gives rows of 24.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jlimit (minItemHeight, maxItemHeight, box.getHeight()));
}

juce::PopupMenu::Options QV_IconComboBox::menuOptions()
{
    return selectorMenuOptions (*this);
}

void QV_IconComboBox::myMenuCallback (int result, QV_IconComboBox* box)
{
    if (box == nullptr || result <= 0 || result > box->icons.size() || result == box->selectedIndex + 1)
        return;
    box->selectedIndex = result - 1;
    box->repaint();
    box->sendChangeMessage();
}

void QV_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    // The menu outlives this call and the box may be deleted while it is open; the safe pointer
    // then yields null, which myMenuCallback() accepts.
    juce::Component::SafePointer<QV_IconComboBox> safeThis (this);
    buildMenu().showMenuAsync (menuOptions(), [safeThis] (int result) { myMenuCallback (result, safeThis.getComponent()); });
}

void QV_IconComboBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < minPaintSize || h < minPaintSize)
        return;

    const juce::Rectangle<float> well (2.0f, 2.0f, (float) (w - 4), (float) (h - 4));
    const auto wellColour = findColour (skinColour34);
    g.setColour (wellColour);
    g.fillRect (well);

    if (icons.isEmpty() || w < minIconWidth || h < minIconHeight || ! juce::isPositiveAndBelow (selectedIndex, icons.size()))
        return;

    icons[selectedIndex]->drawWithin (g, { 10.0f, 6.0f, (float) juce::jmax (0, w - 20), (float) juce::jmax (0, h - 12) },
                                      juce::RectanglePlacement::stretchToFit, 1.0f);

    // A radial fade, clear at the centre and reaching the well's colour at half the width, blends
    // the left and right ends of the stretched icon into the well. It has to come after the icon
    // and before the border and shine.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, (float) w / 2.0f, (float) h / 2.0f,
                                             wellColour, (float) w, (float) h / 2.0f, true));
    g.fillRect (well);

    paintBorder (g, this);
    paintShine (g, this);
}

void QV_IconComboBox::resized()
{
    // setSize() calls resized() again, but by then the height equals half the width, so it stops
    // there: 100 x 80 becomes 100 x 50.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), getWidth() / 2);
}

void QV_IconComboBox::colourChanged()
{
    const auto stroke = findColour (skinColour06).withBrightness (iconBrightness);
    for (auto* icon : icons)
        icon->setStrokeFill (stroke);
}

//==============================================================================
WaveformComboBox::WaveformComboBox (const juce::String& name)
    : QV_IconComboBox (name)
{
}

void WaveformComboBox::resized()
{
    // The base class may shrink the box, which re-enters this method and builds the icons at the
    // final size; the count check then keeps the outer call from building them twice. Later
    // resizes keep the same icons, which paint() stretches to fit.
    QV_IconComboBox::resized();
    if (getNumIcons() == 0)
        redrawIcons();
}

void WaveformComboBox::redrawIcons()
{
    const int w = getWidth();
    const float h = (float) getHeight();
    if (w <= 0 || getHeight() <= 0)
        return;

    clearIcons();

    auto sine = [this] (float phase) { oscillator.setWaveType (WaveGenerator::sine); return oscillator.getValueAt (phase); };
    // Starts at 0, climbs to 1 just before pi, then jumps to -1 and climbs back to 0.
    auto saw = [] (float phase) { return std::fmod (phase + pi, twoPi) / pi - 1.0f; };
    auto triangle = [] (float phase)
    {
        // The quarter-cycle shift makes the wave start at 0: phase 0 gives p = 0.25 and result 0,
        // phase pi / 2 gives p = 0.5 and the peak of 1.
        const float p = std::fmod (phase + pi / 2.0f, twoPi) / twoPi;
        return ((p < 0.5f ? 2.0f * p : 1.0f - 2.0f * (p - 0.5f)) - 0.5f) * 2.0f;
    };

    // Component y grows downwards, so a minus sign draws positive values upwards. The order here
    // fixes the menu order and the meaning of selectedIndex, 0 to 4; the random walk added last is
    // 5.
    const std::function<float (float)> shapes[] = {
        [&] (float phase) { return -h * sine (phase); },
        [&] (float phase) { return h * saw (phase); },
        [&] (float phase) { return -h * saw (phase); },
        [&] (float phase) { return -h * triangle (phase); },
        [&] (float phase) { return phase < pi ? -h : h; },
    };

    for (const auto& shape : shapes)
    {
        juce::Path line;
        for (int x = 0; x < w; ++x)
        {
            // With a width of 100, x = 10 lies 0.4 of a cycle in, a phase of 0.8 pi.
            const float phase = std::fmod (waveCycles * twoPi * (float) x / (float) w, twoPi);
            const juce::Point<float> p ((float) x, shape (phase));
            if (x == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
        }
        juce::DrawablePath icon;
        icon.setPath (line);
        icon.setStrokeThickness (waveStroke);
        addIconItem (icon);
    }

    // The random walk has no formula to draw: the skin's icon stands for it (an empty one keeps
    // the indexes aligned with the shapes when no skin is installed).
    juce::DrawablePath randomWalk;
    if (auto* skin = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        copyIcon (randomWalk, skin->skinIcon69, waveStroke);
    addIconItem (randomWalk);

    repaint();
}
