/*
 * Keeps a box's text and pop-up menu in step with one unit's presets or programs, and carries out
 * what is picked. Changes lead to refreshUI(), which finds the unit, notes it in menuUnit and
 * fills the menu through refreshInternal() or refreshHosted(). A slot's or internal unit's change
 * messages call it directly, while processor notifications go through PostedRefresh. A press only
 * shows the menu already built; myPopupCallback() then looks the unit up afresh and compares it
 * with menuUnit before acting. Both take the slot effect's lock before they touch its instance.
 * PresetMenuItem draws a preset row from its metadata.
 */
#include "ui/style/PresetsComboBox.h"

#include "framework/InternalPlugin.h"
#include "framework/PluginEffects.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/QV_IconComboBox.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"
#include "ui/style/StyleSheet.h"

namespace
{
constexpr juce::uint8 backgroundAlpha = 0xa8;
/** A dirty preset's name is drawn in a hue of its own. */
constexpr float dirtyHueShift = 0.3f;
constexpr float placeholderFontHeight = 12.0f;
/** Each program's colour steps in hue by its index over this. */
constexpr float programHueDivisor = 500.0f;
/** Preset rows drift in hue by screen position over this, and are darkened to this lightness. */
constexpr float rowHueDivisor = 10000.0f, rowBackgroundLightness = 0.2f;
constexpr float freePresetGreen = 0.25f;
const juce::String noPackLabel { "No Pack" };
} // namespace

/** Carries processor notifications (any thread) over to a refresh on the message thread. */
class PresetsComboBox::PostedRefresh : public juce::AsyncUpdater
{
public:
    explicit PostedRefresh (PresetsComboBox& b) : box (b) {}
    // An update still queued would call into a box that is going away, and AsyncUpdater expects
    // none pending when it is destroyed.
    ~PostedRefresh() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { box.refreshUI(); }

private:
    PresetsComboBox& box;
};

//==============================================================================
PresetsComboBox::PresetsComboBox (juce::AudioProcessor* unit)
    : processor (unit), postedRefresh (std::make_unique<PostedRefresh> (*this))
{
    if (processor != nullptr)
    {
        processor->addListener (this);
        if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
        {
            internalProcessor = internal;
            // The weak reference turns null when the unit is destroyed; this flag stays, so that
            // null can then be told from a processor that never was internal.
            processorIsInternal = true;
            internal->addChangeListener (this);
        }
    }
    refreshUI();
}

PresetsComboBox::PresetsComboBox (PluginReferencer* effectSlot)
    : slot (effectSlot), postedRefresh (std::make_unique<PostedRefresh> (*this))
{
    if (effectSlot != nullptr)
        effectSlot->addChangeListener (this);
    refreshUI();
}

PresetsComboBox::~PresetsComboBox()
{
    postedRefresh.reset();
    if (auto* internal = internalProcessor.get())
        internal->removeChangeListener (this);
    if (auto* s = slot.get())
        s->removeChangeListener (this);
    // A host deletes a processor's editor before the processor itself.
    if (processor != nullptr && (internalProcessor != nullptr || ! processorIsInternal))
        processor->removeListener (this);
}

juce::AudioProcessor* PresetsComboBox::findUnit() const
{
    // An internal processor counts only while its weak reference is alive. For another kind there
    // is no such check, and the plain pointer is relied on to outlive the box.
    if (processor != nullptr)
        return internalProcessor != nullptr || ! processorIsInternal ? processor : nullptr;
    if (auto* s = slot.get())
        if (s->effect != nullptr)
            return s->effect->getInstance();
    return nullptr;
}

//==============================================================================
void PresetsComboBox::refreshUI()
{
    // The counted reference keeps the effect, and the lock inside it, alive for the whole refresh
    // even if the slot lets go of it. It is declared before the lock holder so that it is released
    // after it; the other way round the lock could be gone before it is unlocked.
    PluginEffect::Ptr effect;
    if (auto* s = slot.get())
        effect = s->effect;
    std::unique_ptr<juce::ScopedLock> instanceLock;
    if (effect != nullptr)
        instanceLock = std::make_unique<juce::ScopedLock> (effect->instanceLock);

    auto* unit = findUnit();
    menu.clear();
    // Kept as a bare address for comparison and never dereferenced, so it may outlast the unit.
    menuUnit = unit;
    if (unit == nullptr)
    {
        setEnabled (false);
        repaint();
        return;
    }

    auto* internal = dynamic_cast<InternalPlugin*> (unit);
    if (internal != nullptr)
        refreshInternal (*internal);
    else
        refreshHosted (*unit);
    // An internal unit is asked for its name directly, because text may hold more than the name:
    // an unnamed dirty preset already gives "**", which is not empty.
    const bool namesAPreset = internal != nullptr ? internal->getCurrentPresetName().isNotEmpty() : text.isNotEmpty();
    // With nothing to choose and no preset to name the box draws and behaves as it does without a
    // unit, rather than answer a press with nothing; the unit's next change message (its lists
    // rebuilt, a preset saved or imported) enables it again.
    setEnabled (menu.getNumItems() > 0 || namesAPreset);
    repaint();
}

void PresetsComboBox::refreshInternal (InternalPlugin& unit)
{
    text = unit.getCurrentPresetName();
    if (unit.isDirty())
        text = "*" + text + "*";
    if (sharedData->debugViewShown)
        text << " - " << unit.getPresetMetaData()["product_version"].toString();

    // The unit itself carries the flag, so its preset lists are built by the first box that shows
    // it and not again on each refresh.
    if (! unit.presetsListed)
    {
        unit.presetsListed = true;
        unit.refreshPresetsTree (true);
        unit.refreshPresetsTree (false);
    }

    auto packs = unit.getPresetPacks();
    packs.add ({});
    if (packs.size() == 1)
        return;

    for (const auto& pack : packs)
    {
        const auto names = unit.getPresetsInPack (pack);
        if (names.isEmpty())
            continue;

        juce::PopupMenu sub;
        for (const auto& name : names)
        {
            // Names are matched without regard to case; one that is not in presetNames has no
            // index to choose it by and gets no row.
            const int k = unit.presetNames.indexOf (name, true);
            if (k < 0)
                continue;
            // Item ids are the index in presetNames plus 1, because a menu returns 0 when it is
            // dismissed. The index runs over the unit's whole list, not the pack, so
            // myPopupCallback() needs no pack to find the preset.
            sub.addCustomItem (k + 1, std::make_unique<PresetMenuItem> (unit.getMetaForPreset (name)), nullptr, name);
        }

        const juce::DrawablePath* packIcon = nullptr;
        // The icon exists only in the application's own StyleSheet; under another look and feel
        // the sub-menu goes without. The menu takes ownership of its drawable, hence a copy for
        // each pack.
        if (auto* skin = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            packIcon = &skin->skinIcon41;
        menu.addSubMenu (pack.isEmpty() ? noPackLabel : pack, sub, true,
                         packIcon != nullptr ? packIcon->createCopy() : nullptr);
    }
}

void PresetsComboBox::refreshHosted (juce::AudioProcessor& unit)
{
    const int current = unit.getCurrentProgram();
    text = unit.getProgramName (current);
    for (int i = 0; i < unit.getNumPrograms(); ++i)
    {
        auto name = unit.getProgramName (i);
        // A plug-in may leave a program unnamed; the row still needs something to show.
        if (name.isEmpty())
            name = "program";
        // Ids are the program number plus 1, as for presets, and the current program is ticked.
        // Hue is counted in whole turns, so program 50 is shifted by 50 / 500 = 0.1 of the colour
        // circle.
        menu.addColouredItem (i + 1, name, juce::Colours::lightblue.withRotatedHue ((float) i / programHueDivisor), true, i == current);
    }
}

//==============================================================================
void PresetsComboBox::myPopupCallback (int result, PresetsComboBox* box)
{
    if (box == nullptr || result <= 0)
        return;

    // Held and locked in the same order as in refreshUI(), so the instance found below cannot be
    // swapped while its preset or program is being set.
    PluginEffect::Ptr effect;
    if (auto* s = box->slot.get())
        effect = s->effect;
    std::unique_ptr<juce::ScopedLock> instanceLock;
    if (effect != nullptr)
        instanceLock = std::make_unique<juce::ScopedLock> (effect->instanceLock);

    auto* unit = box->findUnit();
    if (unit == nullptr || unit != box->menuUnit)
        return;

    // Undoes the + 1 of the item ids: result 1 is index 0. The lists may have become shorter since
    // the menu was built, so the index is checked against their present length before use.
    const int index = result - 1;
    if (auto* internal = dynamic_cast<InternalPlugin*> (unit))
    {
        if (index < internal->presetNames.size())
            internal->setPreset (index);
    }
    else if (index < unit->getNumPrograms())
    {
        unit->setCurrentProgram (index);
    }
    box->repaint();
}

juce::PopupMenu::Options PresetsComboBox::menuOptions()
{
    return selectorMenuOptions (*this);
}

void PresetsComboBox::showMenu()
{
    // The menu is asynchronous and the box may be deleted while it is open; the safe pointer then
    // gives null, which myPopupCallback() ignores.
    juce::Component::SafePointer<PresetsComboBox> safeThis (this);
    menu.showMenuAsync (menuOptions(), [safeThis] (int result) { myPopupCallback (result, safeThis.getComponent()); });
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    showMenu();
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Change messages are delivered on the message thread, so this one needs no posting.
    refreshUI();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // May be called on any thread, so nothing of the unit or the menu is touched here. Several
    // notifications before the message thread gets to them make a single refresh.
    postedRefresh->triggerAsyncUpdate();
}

//==============================================================================
void PresetsComboBox::resized()
{
    // setSize() calls resized() again, but the new height is exactly the limit, so the second call
    // does nothing. A box of 100 by 80 becomes 100 by 50; an odd width of 101 also gives 50.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), getWidth() / 2);
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (skinColour34).withAlpha (backgroundAlpha));
    g.fillAll();

    // Leaves 4 pixels at the sides and 3 above and below; the clamp keeps a very small box from
    // giving a negative size.
    const juce::Rectangle<int> textArea (4, 3, juce::jmax (0, w - 8), juce::jmax (0, h - 6));
    const auto textColour = findColour (skinColour06);
    // The well is see-through: the text is judged on it as it shows over what lies below.
    const auto well = groundUnder (*this).withAlpha (1.0f).overlaidWith (findColour (skinColour34).withAlpha (backgroundAlpha));
    if (menuUnit != nullptr && isEnabled())
    {
        const bool empty = text.isEmpty();
        if (empty)
            g.setFont (juce::Font (placeholderFontHeight, juce::Font::italic));
        g.setColour (readableOn (text.startsWith ("*") ? textColour.withRotatedHue (dirtyHueShift) : textColour, well, *this));
        g.drawText (empty ? juce::String (placeholder) : text, textArea, juce::Justification::centredLeft, true);
    }
    else
    {
        // Out of use: fainter, yet still readable.
        g.setColour (dimmedReadableOn (textColour, well, *this));
        // The placeholder is drawn whatever text holds, since refreshUI() returns before updating
        // text when there is no unit.
        g.drawText (placeholder, textArea, juce::Justification::centredLeft, true);
    }

    g.setColour (findColour (juce::ComboBox::arrowColourId));
    g.fillPath (comboBoxArrows ((float) w, (float) h));

    paintBorder (g, this);
    paintShine (g, this);
}

//==============================================================================
PresetMenuItem::PresetMenuItem (juce::ValueTree presetMetaData)
    : metaData (std::move (presetMetaData))
{
    metaData.addListener (this);
}

PresetMenuItem::~PresetMenuItem()
{
    metaData.removeListener (this);
}

void PresetMenuItem::getIdealSize (int& w, int& h)
{
    w = idealWidth;
    h = idealHeight;
}

juce::Colour PresetMenuItem::textColour (juce::Point<int> screenPosition) const
{
    // The colour is made nearly grey first, then turned by the row's place on screen, so
    // neighbouring rows differ slightly: at x 600 and y 400 the turn is 1000 / 10000 = 0.1. Half
    // grey is mixed in last to soften the result.
    auto colour = findColour (skinColour06)
                      .withSaturation (0.1f)
                      .withRotatedHue ((float) (screenPosition.x + screenPosition.y) / rowHueDivisor)
                      .interpolatedWith (juce::Colours::grey, 0.5f);
    // A missing property reads as 0, so without the first test a preset that states no price would
    // be tinted as free.
    if (metaData.hasProperty ("price") && (int) metaData["price"] == 0)
        colour = colour.interpolatedWith (juce::Colours::green, freePresetGreen);
    return colour;
}

juce::String PresetMenuItem::rowText() const
{
    auto row = metaData["name"].toString();
    if (sharedData->debugViewShown)
        row << " : " << metaData["product_version"].toString();
    return row;
}

void PresetMenuItem::paint (juce::Graphics& g)
{
    const auto colour = textColour (getScreenPosition());
    // The background is the row's own colour at a fifth of its lightness, 0.5 becoming 0.1, so it
    // follows the same drift and tint. The text colour is then adjusted against this darker
    // ground, not against the menu's.
    const auto ground = colour.withMultipliedLightness (rowBackgroundLightness);
    g.fillAll (ground);
    g.setColour (readableOn (colour, ground, *this));
    g.drawText (rowText(), juce::Rectangle<int> (2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 4)),
                juce::Justification::centredLeft, true);
}
