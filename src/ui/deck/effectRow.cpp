#include "ui/deck/effectRow.h"

#include "framework/InternalPlugin.h"
#include "framework/PluginWindow.h"
#include "library/PresetSavePanel.h"
#include "library/PresetBrowser.h"
#include "ui/editor/Screen.h"
#include "ui/style/PaintHelpers.h"

#include <cmath>

namespace
{
/** Icons of the row's buttons. */
constexpr int loadIcon = 56, unloadedIcon = 21, viewIcon = 37, automationIcon = 70, saveIcon = 19, browseIcon = 61;
/** The row's height before an effect sizes it. */
constexpr int initialHeight = 150;
/** Side of the small square buttons along the top edge. */
constexpr int smallButton = 15;
/** Side of the preset picker's own buttons, and the picker's width. */
constexpr int presetButton = 17, presetWidth = 100;
/** Side of the load button of an empty slot. */
constexpr int bigLoadButton = 30;
/** Where the inline editor sits. */
constexpr int editorX = 20, editorY = 22;
/** The inline editor's margins: left of it (the strip) and right of it (the meter and handle). */
constexpr int editorMargins = 2 * editorX;
/** The row's size limits around an inline editor, as factors of the editor's size. */
constexpr double minEditorScale = 0.7, maxEditorScale = 2.0;
/** A hosted plug-in's knobs: names cut to this many characters, and a gap after every fourth. */
constexpr int knobNameLength = 10, knobGroup = 4, knobGroupGap = 5;
/** The level meter at the bottom-right corner. */
constexpr int meterWidth = 10, meterHeight = 40;

const int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                     | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;

/** The least of an inline editor a row narrowed to the room on show still shows. */
constexpr int minEditorRoom = 120;

/** An editor may lay out for a row down to this share of its own height, where it still reads whole. */
constexpr double minFitShare = 0.8;

/** True when every shown descendant of `c` lies within the bounds of `top`. */
bool controlsLieInside (juce::Component& top, juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        if (! top.getLocalBounds().contains (top.getLocalArea (child, child->getLocalBounds())) || ! controlsLieInside (top, *child))
            return false;
    }
    return true;
}

/** True when no shown knob or fader under `c` has its name cut short. */
bool namesReadWhole (juce::Component& c)
{
    if (auto* slider = dynamic_cast<QV_Slider*> (&c); slider != nullptr && ! slider->getBounds().isEmpty()
        && slider->getProperties()["nameTooltip"].toString().isNotEmpty())
        return false;
    for (auto* child : c.getChildren())
        if (child->isVisible() && ! namesReadWhole (*child))
            return false;
    return true;
}

bool readsWhole (juce::Component& editor) { return controlsLieInside (editor, editor) && namesReadWhole (editor); }

/** Room left between the name and the preset picker. */
constexpr int titleGap = 6;
/** The row's frame around its inline editor: from the top, and below it. */
constexpr int editorFrameHeight = editorY + 8;
} // namespace

int EffectRowUI::plugSortMethod = juce::KnownPluginList::sortByManufacturer;

EffectRowUI::EffectRowUI (PluginReferencer::Ptr slotToShow)
    : PluginRow (std::move (slotToShow), "Effect"),
      levelMeter (slot->effect.get(), "name", true),
      presets (slot.get())
{
    // Closed before anything lays the row out: an open panel's width would go into the room
    // made for an inline editor.
    automationPanel.setSize (0, 0);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setOpaque (false);
    setSize (collapsedWidth, initialHeight);
    storedWidth = defaultWidth;
    saturationMultiplier = 1.0f;
    hueOffset = -0.02f;

    auto enable = std::make_unique<QV_Button> (&slot->effect->enabledParam);
    enable->setName ("enable");
    enable->setColour (juce::TextButton::buttonColourId, juce::Colours::goldenrod.withAlpha ((juce::uint8) 0));
    enable->setColour (juce::TextButton::buttonOnColourId, juce::Colours::goldenrod.withAlpha ((juce::uint8) 0xbf));
    enable->setAlwaysOnTop (true);
    addAndMakeVisible (*enable);
    cornerWidget = std::move (enable);

    setUpButtons();
    automationPanel.setName ("automation");
    addAndMakeVisible (automationPanel);
    if (auto* unit = getUnit())
        automationPanel.linkToAP (unit);
    editorView.setName ("editor view");
    editorView.setWantsKeyboardFocus (false);
    addChildComponent (editorView);
    addChildComponent (editorView.across);
    addChildComponent (editorView.along);
    levelMeter.setWantsKeyboardFocus (false);
    addAndMakeVisible (levelMeter);
    addAndMakeVisible (presets);

    activeEffectRows().addIfNotAlreadyThere (this);
    setName ("Effect");
    resized();
    refreshUI();
}

EffectRowUI::~EffectRowUI()
{
    activeEffectRows().removeAllInstancesOf (this);
    automationPanel.linkToAP (nullptr);
    // Everything bound to the slot's parameters goes before the base lets the slot go.
    dropInlineEditor();
    knobs.clear();
    cornerWidget.reset();
}

void EffectRowUI::setUpButtons()
{
    struct Setup { juce::DrawableButton& button; int edges, normal, disabled; const char* tip; };
    const Setup setups[] = {
        { loadButton, allEdges, loadIcon, unloadedIcon, "Load\nLoad a sample, or manage the library" },
        { viewButton, allEdges, viewIcon, viewIcon, "View Plugin\nView the UI" },
        { automationButton, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, automationIcon, automationIcon, "Automation Control" },
        { saveButton, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, saveIcon, saveIcon, "save preset" },
        { browseButton, juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom, browseIcon, browseIcon, "browse presets" },
    };
    for (auto& s : setups)
    {
        s.button.setConnectedEdges (s.edges);
        setButtonIcons (s.button, s.normal, s.disabled);
        s.button.setTooltip (s.tip);
        s.button.addListener (this);
        addAndMakeVisible (s.button);
    }
    for (auto* b : { &loadButton, &viewButton, &automationButton })
        b->setWantsKeyboardFocus (false);
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    loadButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    viewButton.setAlwaysOnTop (true);
    automationButton.setClickingTogglesState (true);
}

//==============================================================================
bool EffectRowUI::isLoaded() const
{
    return slot->effect->hasInstance() && ! slot->removalPending.load();
}

InternalPlugin* EffectRowUI::getUnit() const
{
    return slot->effect->getInternalPlugin();
}

int EffectRowUI::slotIndex() const
{
    auto* chain = slot->effect->host;
    return chain != nullptr ? chain->getSlots().indexOf (slot) : 0;
}

juce::String EffectRowUI::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (inlineEditor.get()))
        return client->getTooltip();
    return "Effect Control\nAdd an effect here";
}

void EffectRowUI::dropInlineEditor()
{
    if (inlineEditor != nullptr)
    {
        editorView.setViewedComponent (nullptr, false);
        inlineEditor.reset();
        placedView.reset();
    }
    showEditorView (false);
    automationPanel.linkToAP (nullptr);
}

void EffectRowUI::instanceGoing (juce::AudioPluginInstance* instance)
{
    // Only the view goes here; the slot itself may be on its way to another effect.
    if (instance != nullptr && instance == slot->effect->getInstance())
        dropInlineEditor();
}

void EffectRowUI::refreshUI()
{
    levelMeter.setAudioNode (slot->effect.get(), true);

    const bool loaded = isLoaded();
    if (! loaded)
    {
        dropInlineEditor();
        automationPanel.setSize (0, 0);
        automationButton.setToggleState (false, juce::dontSendNotification);
        setName ("Effect");
    }
    else if (auto* unit = getUnit())
    {
        automationPanel.linkToAP (unit);
    }
    for (auto* c : std::initializer_list<juce::Component*> { &presets, &saveButton, &browseButton })
        c->setVisible (loaded);
    // An empty slot has nothing to switch on.
    if (cornerWidget != nullptr)
        cornerWidget->setEnabled (loaded);
    loadButton.setToggleState (loaded, juce::dontSendNotification);
    resized();
}

//==============================================================================
void EffectRowUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int panelWidth = automationPanel.getWidth();
    auto* instance = isLoaded() ? slot->effect->getInstance() : nullptr;

    if (instance == nullptr)
    {
        for (auto* knob : knobs)
            knob->setVisible (false);
    }
    else
    {
        setComponentID ("Effect" + juce::String (slotIndex()));
        setName (instance->getName());
        if (w >= minWidthForButtons)
        {
            if (w >= minWidthForPresets)
            {
                // Centred, unless that would run into the small buttons at the top right
                // (three of them for an internal effect, two otherwise) or cover the name; in a
                // narrow row it starts after the name and narrows to the room left.
                const int topButtons = slot->effect->isNativeEffect() ? 3 : 2;
                const int buttonsLeft = w - 2 - topButtons * smallButton - 2 * presetButton;
                const int nameRight = titleX + nameWidth() + titleGap;
                const int x = juce::jmax (nameRight, juce::jmin (w / 2 - presetWidth / 2, buttonsLeft - presetWidth));
                presets.setBounds (x, 3, juce::jmax (0, juce::jmin (presetWidth, buttonsLeft - x)), presetButton);
                saveButton.setBounds (presets.getRight(), 3, presetButton, presetButton);
                browseButton.setBounds (saveButton.getRight(), 3, presetButton, presetButton);
            }
            automationPanel.setBounds (w - panelWidth - 17, 20, panelWidth, h - 30);
            automationPanel.setVisible (true);
        }
        else
        {
            automationPanel.setVisible (false);
        }

        if (slot->effect->isNativeEffect())
        {
            if (layOutInternal (w, h, panelWidth))
                return; // the row took the editor's size and has been laid out for it
        }
        else if (w >= minWidthForButtons)
            layOutKnobs (w, h);
    }

    placeButtons (w, h);
    DynamicControl::resized();
    levelMeter.setBounds (w - 15, h - 50, meterWidth, meterHeight);
}

bool EffectRowUI::layOutInternal (int w, int h, int panelWidth)
{
    for (auto* knob : knobs)
        knob->setVisible (false);

    if (inlineEditor == nullptr)
    {
        auto* unit = getUnit();
        inlineEditor.reset (unit != nullptr ? unit->createNativeUI() : nullptr);
        if (inlineEditor == nullptr)
            return false;
        inlineEditor->setWantsKeyboardFocus (true);
        inlineEditor->setFocusContainerType (FocusContainerType::focusContainer);
        copyAllExplicitColoursTo (*inlineEditor);
        const int ew = inlineEditor->getWidth(), eh = inlineEditor->getHeight();
        constrainer.setSizeLimits (juce::roundToInt (ew * minEditorScale), juce::roundToInt (eh * minEditorScale),
                                   juce::roundToInt (ew * maxEditorScale), juce::roundToInt (eh * maxEditorScale));
        inlineEditorSize = { ew, eh };
        editorView.setViewedComponent (inlineEditor.get(), false);
        placedView = juce::Point<int>();
        // The row opens wide enough for the whole editor (with room for a scroll bar beside it,
        // should the row be lower than the editor) and for its name, picker and buttons.
        storedWidth = juce::jmax (ew + panelWidth + editorMargins + editorView.getScrollBarThickness(), topBarWidth());
        const auto before = getBounds();
        setSize (storedWidth, eh + editorFrameHeight);
        if (getBounds() != before)
            return true;
    }

    showEditorView (w > collapsedWidth);
    if (w > collapsedWidth)
        fitInlineEditor ({ editorX, editorY, w - panelWidth - editorMargins, h - editorFrameHeight });
    return false;
}

void EffectRowUI::fitInlineEditor (juce::Rectangle<int> area)
{
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    // A row a little lower than the editor: it lays out for the row where it still reads whole.
    const auto own = inlineEditorSize;
    if (area.getWidth() >= own.getWidth() && area.getHeight() < own.getHeight()
        && area.getHeight() >= juce::roundToInt (minFitShare * own.getHeight()))
    {
        editorView.layOutIn (area, area.withZeroOrigin());
        if (readsWhole (*inlineEditor))
            return;
    }

    // Otherwise the editor fills the area, but never gets smaller than its own size: where the row
    // is smaller it scrolls, first showing the editor's controls rather than its graph.
    editorView.layOutIn (area, own);
    // The view keeps its place as far as the new layout lets it: a place clamped by a wider or
    // taller view is still the one it was put at.
    const auto reach = juce::Point<int> (juce::jmax (0, inlineEditor->getWidth() - editorView.getMaximumVisibleWidth()),
                                         juce::jmax (0, inlineEditor->getHeight() - editorView.getMaximumVisibleHeight()));
    if (placedView.has_value()
        && editorView.getViewPosition() == juce::Point<int> (juce::jmin (placedView->x, reach.x), juce::jmin (placedView->y, reach.y)))
    {
        editorView.showMostControls();
        placedView = editorView.getViewPosition();
    }
}

void EffectRowUI::showEditorView (bool shouldShow)
{
    editorView.setVisible (shouldShow);
    if (! shouldShow)
        for (auto* bar : { &editorView.across, &editorView.along })
            bar->setVisible (false);
}

juce::Rectangle<int> EffectRowUI::titleArea() const
{
    int right = getWidth() - editorX;
    if (presets.isVisible() && presets.getWidth() > 0)
        right = presets.getX() - titleGap;
    else
        for (auto* b : { &automationButton, &viewButton, &loadButton })
            if (b->isVisible() && b->getY() < titleY + titleHeight)
                right = juce::jmin (right, b->getX() - titleGap);
    return { titleX, titleY, juce::jmax (0, right - titleX), titleHeight };
}

int EffectRowUI::nameWidth() const
{
    return juce::roundToInt (std::ceil (titleFont().getStringWidthFloat (getName())));
}

int EffectRowUI::topBarWidth() const
{
    const int topButtons = slot->effect->isNativeEffect() ? 3 : 2;
    return titleX + nameWidth() + titleGap + presetWidth + 2 * presetButton + topButtons * smallButton + 2;
}

int EffectRowUI::widthInRoom (int room)
{
    if (getWidth() != fittedWidth)
        wantedWidth = getWidth();
    if (inlineEditor == nullptr || getWidth() <= collapsedWidth || isAnimating())
    {
        fittedWidth = -1;
        return getWidth();
    }
    const int leastEditorRoom = automationPanel.getWidth() + editorMargins + editorView.getScrollBarThickness() + minEditorRoom;
    const int narrowest = juce::jmin (wantedWidth, juce::jmax (topBarWidth(), leastEditorRoom));
    fittedWidth = juce::jmax (narrowest, juce::jmin (wantedWidth, room));
    return fittedWidth;
}

void EffectRowUI::layOutKnobs (int w, int h)
{
    automationPanel.setSize (0, 0);
    auto* instance = slot->effect->getInstance();
    const int n = instance->getParameters().size();
    const int u = h / 2 - 25;
    if (u <= 0 || n == 0)
    {
        for (auto* knob : knobs)
            knob->setVisible (false);
        return;
    }

    const int columns = juce::jmin (n / 2 + 1, (w - 30) / u);
    const int shown = juce::jmin (2 * columns, n);
    for (int i = 0; i < shown; ++i)
    {
        while (knobs.size() <= i)
            addChildComponent (knobs.add (new QV_Slider (slot->effect->getControlParameter (knobs.size()))));
        auto* knob = knobs.getUnchecked (i);
        knob->setVisible (true);
        knob->setName (knob->getMidiParam()->getName (knobNameLength).substring (0, knobNameLength));
        knob->showLabels();
        const int column = i % columns;
        knob->setBounds (column * u + (column / knobGroup) * knobGroupGap + 25, (i / columns) * (h / 2 - 15) + 35,
                         h / 2 - 30, h / 2 - 40);
    }
    for (int i = shown; i < knobs.size(); ++i)
        knobs.getUnchecked (i)->setVisible (false);
}

void EffectRowUI::placeButtons (int w, int h)
{
    const bool loaded = isLoaded();
    if (w < minWidthForButtons)
    {
        for (auto* b : { &loadButton, &viewButton, &automationButton })
            b->setVisible (false);
        return;
    }
    if (loaded)
    {
        loadButton.setVisible (true);
        loadButton.setToggleState (true, juce::dontSendNotification);
        loadButton.setBounds (w - 17, 2, smallButton, smallButton);
        viewButton.setVisible (true);
        viewButton.setBounds (loadButton.getX() - smallButton, 2, smallButton, smallButton);
        const bool internal = slot->effect->isNativeEffect();
        automationButton.setVisible (internal);
        if (internal)
            automationButton.setBounds (viewButton.getX() - smallButton, 2, smallButton, smallButton);
        return;
    }
    loadButton.setVisible (true);
    loadButton.setBounds (w / 2 - bigLoadButton / 2, h / 2 - 17, bigLoadButton, bigLoadButton);
    viewButton.setVisible (false);
    automationButton.setVisible (false);
}

//==============================================================================
void EffectRowUI::unloadSlot()
{
    slot->removePlugin();
    loadButton.setToggleState (false, juce::dontSendNotification);
    refreshUI();
}

bool EffectRowUI::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (originatingComponent != this || ! hasKeyboardFocus (false) || ! isPlainDeleteKey (key))
        return false;
    unloadSlot();
    return true;
}

juce::PopupMenu EffectRowUI::createLoadMenu()
{
    juce::SharedResourcePointer<MySharedData> shared;
    juce::PopupMenu menu;
    juce::KnownPluginList::addToMenu (menu, shared->getEffectsList(),
                                      (juce::KnownPluginList::SortMethod) plugSortMethod);
    menu.addSeparator();
    menu.addCommandItem (&shared->commandManager, MySharedData::managePluginsCommand);

    juce::PopupMenu sortBy;
    struct Sort { const char* name; int method; };
    for (auto s : { Sort { "ABC", juce::KnownPluginList::sortAlphabetically },
                    Sort { "Category", juce::KnownPluginList::sortByCategory },
                    Sort { "Manufacturer", juce::KnownPluginList::sortByManufacturer },
                    Sort { "Folder", juce::KnownPluginList::sortByFileSystemLocation } })
        sortBy.addItem (sortIdBase + s.method, s.name, true, plugSortMethod == s.method);
    menu.addSubMenu ("Sort By", sortBy);
    return menu;
}

void EffectRowUI::myMenuCallback (int result, PluginReferencer::Ptr target)
{
    if (result == 0 || result == MySharedData::managePluginsCommand || target == nullptr)
        return;
    if (result >= sortIdBase && result <= sortIdEnd)
    {
        plugSortMethod = result - sortIdBase;
        return;
    }
    target->loadPlugin (result, false, false);
}

void EffectRowUI::showLoadMenu()
{
    if (isLoaded())
    {
        unloadSlot();
        return;
    }
    // The slot rides along with the menu: the row, or the slot's chain, may be gone by the time
    // the user picks something.
    PluginReferencer::Ptr target = slot;
    createLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                                    [target] (int result) { myMenuCallback (result, target); });
}

void EffectRowUI::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
    {
        showLoadMenu();
    }
    else if (button == &viewButton)
    {
        if (auto* instance = slot->effect->getInstance())
            PluginWindow::getWindowFor (instance);
    }
    else if (button == &automationButton)
    {
        const int change = automationButton.getToggleState() ? automationWidth : -automationWidth;
        automationPanel.setSize (automationButton.getToggleState() ? automationWidth : 0, automationPanel.getHeight());
        setSize (juce::jmax (collapsedWidth, getWidth() + change), getHeight());
        resized();
    }
    else if (button == &saveButton)
    {
        if (auto* unit = getUnit())
            Screen::show (new PresetSavePanel (unit), "Save Preset");
        resized();
    }
    else if (button == &browseButton)
    {
        if (auto* unit = getUnit())
            PresetBrowserLayout::open (unit);
    }
}

//==============================================================================
juce::Component* PluginReferencer::getEffectRowItem()
{
    return new EffectRowUI (this);
}
