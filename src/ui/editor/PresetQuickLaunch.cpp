#include "ui/editor/PresetQuickLaunch.h"
#include "ui/style/TextContrast.h"

#include "framework/InternalPlugin.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
constexpr int inset = 4;             ///< bar padding around the slots
constexpr float glyphSize = 15.0f;   ///< the "x"/"+" square at a slot's right end
constexpr int nameLeft = 10;         ///< the name starts clear of the rounded corner
constexpr int nameRightReserve = PresetQuickLaunch::clearZoneWidth; ///< the name runs up to the clear zone, where the glyph sits
constexpr float hoverBrightening = 1.5f, filledBrightening = 1.2f;
} // namespace

PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin& u, juce::String presetName)
    : unit (u), name (std::move (presetName))
{
    setRepaintsOnMouseActivity (true);
    unit.addListener (this);
}

PresetQuickLaunch::PresetButton::~PresetButton() { unit.removeListener (this); }

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    juce::Component::SafePointer<PresetButton> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->repaint();
    });
}

juce::String PresetQuickLaunch::PresetButton::shownText() const
{
    return name.isNotEmpty() ? name : juce::String (" - set - ");
}

int PresetQuickLaunch::PresetButton::widthForWholeName() const
{
    // The slot writes its text in the default font.
    return nameLeft + (int) std::ceil (juce::Font().getStringWidthFloat (shownText())) + nameRightReserve;
}

juce::String PresetQuickLaunch::PresetButton::getTooltip()
{
    // A slot too narrow for its name elides it.
    return name.isNotEmpty() && getWidth() < widthForWholeName() ? name : juce::String();
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (name.isNotEmpty())
    {
        if (e.x > getWidth() - clearZoneWidth)
        {
            name.clear();
            nameChanged();
        }
        else
        {
            unit.loadPreset (name);
            repaint();
        }
        return;
    }

    if (! unit.presetsListed)
    {
        unit.presetsListed = true;
        unit.refreshPresetsTree (true);
        unit.refreshPresetsTree (false);
    }
    name = unit.getCurrentPresetName();
    nameChanged();
}

void PresetQuickLaunch::PresetButton::nameChanged()
{
    // The slots share the bar out by their names.
    if (auto* bar = getParentComponent())
        bar->resized();
    repaint();
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const bool filled = name.isNotEmpty();

    auto base = findColour (skinColour20);
    if (isMouseOver (true))
        base = base.withMultipliedBrightness (hoverBrightening);
    if (filled)
        base = base.withMultipliedBrightness (filledBrightening);
    g.setColour (base);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), (float) (h / 4));

    // The slot's face is brightened for a filled slot: the name and glyph keep to colours that read on it.
    g.setColour (readableOn (findColour (filled && name == unit.getCurrentPresetName() ? skinColour05 : skinColour06), base, *this));
    g.drawText (shownText(), juce::Rectangle<int> (nameLeft, 4, w - nameLeft - nameRightReserve, h - 8),
                juce::Justification::centredLeft, true);

    const auto mouse = getMouseXYRelative();
    const bool overClear = filled && isMouseOver (true) && mouse.x > w - clearZoneWidth;
    g.setColour (readableOn (overClear ? juce::Colours::darkred : juce::Colours::lightgrey, base, *this));
    g.setFont (juce::Font (glyphSize));
    g.drawText (filled ? "x" : "+", juce::Rectangle<float> ((float) w - 23.0f, (float) h / 2.0f - 7.5f, glyphSize, glyphSize),
                juce::Justification::centred, false);

    paintShine (g, this);
}

PresetQuickLaunch::PresetQuickLaunch (InternalPlugin& u) : unit (u)
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto presetName = i < unit.favorites.size() ? unit.favorites[i] : juce::String();
        if (i < unit.favorites.size() && presetName.isEmpty())
            presetName = unit.getProgramName (i);
        addAndMakeVisible (buttons.add (new PresetButton (unit, presetName)));
    }
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    for (int i = 0; i < numSlots; ++i)
    {
        if (i < unit.favorites.size())
            unit.favorites.set (i, buttons[i]->name);
        else
            unit.favorites.add (buttons[i]->name);
    }
}

int PresetQuickLaunch::slotsForWidth (int width) noexcept
{
    return width < minSlots * pixelsPerSlot ? minSlots : juce::jmin (width / pixelsPerSlot, (int) numSlots);
}

void PresetQuickLaunch::resized()
{
    // The slots the width gives share it equally where every name shown reads whole in its share;
    // otherwise each takes the room its name needs plus a share of what is left, and slots drop
    // from the end until the names shown fit (one slot stays, eliding what it cannot show).
    const int room = getWidth() - 2 * inset, h = juce::jmax (0, getHeight() - 2 * inset);
    int n = slotsForWidth (getWidth());
    auto needs = [this] (int count)
    {
        std::vector<int> widths;
        for (int i = 0; i < count; ++i)
            widths.push_back (buttons[i]->widthForWholeName());
        return widths;
    };
    auto widths = needs (n);
    const double share = room / (double) n;
    const bool equal = std::all_of (widths.begin(), widths.end(), [share] (int need) { return need <= (int) share; });
    if (! equal)
        while (n > 1 && std::accumulate (widths.begin(), widths.end(), 0) > room)
            widths = needs (--n);

    const int total = std::accumulate (widths.begin(), widths.end(), 0);
    const double spare = juce::jmax (0, room - total) / (double) n;
    double x = inset;
    for (int i = 0; i < numSlots; ++i)
    {
        buttons[i]->setVisible (i < n);
        if (i >= n)
            continue;
        const double width = equal ? share : juce::jmin ((double) room, widths[(size_t) i] + spare);
        buttons[i]->setBounds ((int) x, inset, (int) width, h);
        x += width;
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    refreshColors();
    g.setColour (findColour (skinColour01));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (findColour (skinColour20));
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 4.0f, 1.0f);
}
