/*
 * Builds the plug-in window's header around the unit's content and paints the ground behind both.
 * The constructor makes the child components, and resized() then derives the layout's own size
 * from the content, the header's width and the quick-launch bar, so size flows outward from the
 * content. A child that changes size, or a click on the star, leads back into resized(), which
 * settles once the wanted size equals the current one. Unit, cast unit and quick-launch bar may
 * each be null, and the code tests them before use.
 */
#include "ui/editor/AP_Layout.h"

#include "framework/InternalPlugin.h"
#include "ui/editor/CPU_Monitor.h"
#include "ui/editor/MainMenu.h"
#include "ui/editor/MetronomeWidget.h"
#include "library/PresetSavePanel.h"
#include "library/PresetBrowser.h"
#include "ui/editor/PresetQuickLaunch.h"
#include "ui/editor/Screen.h"
#include "ui/editor/NotificationScreen.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/PresetsComboBox.h"
#include "ui/style/QV_Button.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
/** The background's hue turns a little with the editor's width, so wide editors differ. */
constexpr float hueTurnPerPixel = 1.0f / 15000.0f;
/** Gap between the CPU meter and the menu button. */
constexpr int meterGap = 4;
/** Width of the debug button shown while the shared debug flag is set. */
constexpr int debugWidth = 35;

// Does nothing without a skin or when the skin has no such icon, which leaves the button without
// an image. The icon is also passed as the disabled image, because JUCE would otherwise draw the
// normal one faded on a disabled button. DrawableButton stores its own copies, so the local one
// may go at the end of the block.
void setIcon (juce::DrawableButton& button, int iconIndex)
{
    if (auto* skin = StyleSheet::get())
        if (auto* icon = skin->getIcon (iconIndex))
        {
            auto copy = icon->createCopy();
            button.setImages (copy.get(), nullptr, nullptr, copy.get());
        }
}

/** The favourites star: a yellow five-pointed outline. */
std::unique_ptr<juce::Drawable> makeStar()
{
    juce::Path star;
    // Centre 10, 10 with radii 5 and 10 keeps the points within a 20 by 20 square, before the
    // stroke's width.
    star.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f);
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (star);
    drawable->setFill (juce::Colours::transparentBlack);
    drawable->setStrokeFill (juce::Colours::yellow);
    drawable->setStrokeThickness (2.0f);
    return drawable;
}
} // namespace

// Takes ownership of the content but only borrows the unit. A unit that is not an InternalPlugin
// leaves internalUnit null, and then there are no enable, live or quick-launch components.
AP_Layout::AP_Layout (juce::Component* c, juce::AudioPluginInstance* u)
    : content (c), unit (u), internalUnit (dynamic_cast<InternalPlugin*> (u))
{
    // Promises JUCE that paint() covers every pixel, since nothing behind the layout is drawn; a
    // paint() that left gaps would show stale pixels.
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    notificationScreen = std::make_unique<NotificationScreen> (internalUnit);
    metronome = std::make_unique<MetronomeWidget>();
    cpuMonitor = std::make_unique<CPU_Monitor> (internalUnit);
    if (internalUnit != nullptr)
    {
        enableButton = std::make_unique<QV_Button> (&internalUnit->enabledParam);
        liveButton = std::make_unique<QV_Button> (&internalUnit->liveParam);
        quickLaunch = std::make_unique<PresetQuickLaunch> (*internalUnit);
    }
    presetPicker = std::make_unique<PresetsComboBox> (unit);
    setUpButtons();

    if (unit != nullptr)
        unit->addListener (this);

    // From here on the content is never null, so resized() uses it unchecked.
    if (content == nullptr)
        content = std::make_unique<juce::Component>();
    addAndMakeVisible (*content);
    // These stay hidden until something shows them; resized() gives the metronome room only while
    // it is visible.
    addChildComponent (*notificationScreen);
    addChildComponent (*metronome);
    if (quickLaunch != nullptr)
        addChildComponent (*quickLaunch);
    addAndMakeVisible (*cpuMonitor);
    if (! headerWithoutEnable() && enableButton != nullptr)
    {
        addAndMakeVisible (*enableButton);
        addAndMakeVisible (*liveButton);
    }
    for (juce::Component* child : { (juce::Component*) presetPicker.get(), (juce::Component*) &prevButton, (juce::Component*) &nextButton,
                                    (juce::Component*) &saveButton, (juce::Component*) &browseButton, (juce::Component*) &favoritesButton })
        addAndMakeVisible (child);
    addAndMakeVisible (menuButton);

    setSize (content->getWidth(), content->getHeight());
    // setSize() calls resized() only when the size changes. A content of 0 by 0 would leave the
    // header unplaced without this call.
    resized();
}

// The unit must still be alive here, as it is called to drop the listener.
AP_Layout::~AP_Layout()
{
    if (unit != nullptr)
        unit->removeListener (this);
}

void AP_Layout::setUpButtons()
{
    nextButton.setTooltip ("Next Preset");
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    prevButton.setTooltip ("Previous Preset");
    prevButton.setConnectedEdges (juce::Button::ConnectedOnRight);

    setIcon (menuButton, 40);
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::gold.withAlpha (0.0f));
    menuButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::gold.withAlpha (0.0f));

    setIcon (saveButton, 19);
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setTooltip ("Save preset");
    setIcon (browseButton, 61);
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setTooltip ("Browse presets");

    for (juce::Button* b : { (juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &saveButton, (juce::Button*) &browseButton })
    {
        b->setColour (skinColour20, juce::Colours::transparentBlack);
        b->setToggleState (true, juce::dontSendNotification);
    }
    for (juce::Button* b : { (juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &saveButton,
                             (juce::Button*) &browseButton, (juce::Button*) &menuButton })
        b->addListener (this);

    const auto star = makeStar();
    favoritesButton.setImages (star.get());
    favoritesButton.setClickingTogglesState (true);
    // JUCE flips the toggle before calling onClick, so resized() already reads the new state and
    // shows or hides the quick-launch bar.
    favoritesButton.onClick = [this] { resized(); };

    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);
}

// True for no unit, for the Standalone wrapper and for instruments. The constructor and resized()
// both ask this, so that space is reserved exactly when the two buttons were added.
bool AP_Layout::headerWithoutEnable() const
{
    if (unit == nullptr)
        return true;
    if (unit->wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return true;
    return unit->getPluginDescription().isInstrument;
}

void AP_Layout::resized()
{
    const int w = getWidth();
    const int menuX = w - margin - rowHeight;
    menuButton.setBounds (menuX, margin, rowHeight, rowHeight);
    menuButton.toFront (false);

    // From here x is the left edge of what has been placed at the right; each further item moves
    // it left.
    int x = menuX - meterWidth - meterGap;
    cpuMonitor->setBounds (x, margin, meterWidth, rowHeight);
    if (metronome->isVisible())
    {
        x -= metronomeWidth + margin;
        metronome->setBounds (x, margin, metronomeWidth, rowHeight);
    }

    int rowX = margin;
    // Testing enableButton covers liveButton too, since the constructor makes both or neither.
    if (! headerWithoutEnable() && enableButton != nullptr)
    {
        enableButton->setBounds (margin, margin, rowHeight, rowHeight);
        liveButton->setBounds (enableButton->getRight(), margin, rowHeight, rowHeight);
        rowX = liveButton->getRight() + margin;
    }

    if (presetPicker->isVisible())
    {
        prevButton.setBounds (rowX, margin, rowHeight, rowHeight);
        presetPicker->setBounds (prevButton.getRight(), margin, pickerWidth, rowHeight);
        nextButton.setBounds (presetPicker->getRight(), margin, rowHeight, rowHeight);
        saveButton.setBounds (nextButton.getRight() + margin, margin, rowHeight, rowHeight);
        browseButton.setBounds (saveButton.getRight(), margin, rowHeight, rowHeight);
        favoritesButton.setBounds (browseButton.getRight(), margin, rowHeight, rowHeight);
    }

    if (sharedData->debugViewShown.load())
    {
        // resized() runs many times, so the button is added only on the first pass that finds the
        // flag set.
        if (debugButton.getParentComponent() != this)
            addAndMakeVisible (debugButton);
        debugButton.setBounds (x - debugWidth, margin, debugWidth, rowHeight);
        x -= debugWidth;
    }
    placeHeaderItems (x - margin);
    int rightGroupLeft = x - margin;
    for (auto& item : headerItems)
        if (item != nullptr && item->isVisible())
            rightGroupLeft = juce::jmin (rightGroupLeft, item->getX());
    int leftGroupRight = rowX;
    if (presetPicker->isVisible())
        leftGroupRight = favoritesButton.getRight();
    // A narrow content would crush the header's two groups into each other: the layout is at
    // least as wide as the header needs, the content keeping its own size at the left.
    const int headerWidth = leftGroupRight + margin + (w - rightGroupLeft);

    const bool showBar = quickLaunch != nullptr && favoritesButton.getToggleState();
    if (quickLaunch != nullptr)
    {
        quickLaunch->setVisible (showBar);
        if (showBar)
            quickLaunch->setBounds (margin, quickLaunchTop, w - 2 * margin, quickLaunchHeight);
    }
    // Moving the content calls childBoundsChanged() and so re-enters resized(); the nested pass
    // finds it in place and goes no deeper on its account. The bar must be placed first, because
    // its bottom edge sets the content's top.
    content->setTopLeftPosition (margin, showBar ? quickLaunch->getBottom() + margin : contentTop);

    // The header's need does not depend on the current width, so the second pass that setSize()
    // starts wants the same size and stops. With a left group ending at 300 and a right group
    // starting at 250 in a width of 400, it is 300 + margin + 150; after growing, the right group
    // still takes 150.
    const int wantedW = juce::jmax (content->getWidth() + 2 * margin, headerWidth), wantedH = content->getBottom() + 2 * margin;
    if (wantedW != getWidth() || wantedH != getHeight())
        setSize (wantedW, wantedH);
}

// Walks backwards so that the last item ends up rightmost, without gaps. With right at 500 and
// widths of 40 and 60, the second item starts at 440 and the first at 400. Deleted and hidden
// items take no room.
void AP_Layout::placeHeaderItems (int right)
{
    for (int i = headerItems.size(); --i >= 0;)
    {
        auto* item = headerItems.getReference (i).getComponent();
        if (item == nullptr || ! item->isVisible())
            continue;
        const int width = item->getWidth();
        right -= width;
        item->setBounds (right, margin, width, rowHeight);
    }
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // The null test matters when there is no quick-launch bar, as a null child would otherwise
    // match it. Other children are placed by resized() itself and need no new pass.
    if (child == content.get() || (child != nullptr && child == quickLaunch.get()))
        resized();
}

void AP_Layout::buttonClicked (juce::Button* b)
{
    // The menu works for any unit; the buttons below need an InternalPlugin. The star is not
    // handled here but through its onClick.
    if (b == &menuButton)
    {
        MainMenu::show (*this);
        return;
    }
    if (internalUnit == nullptr)
        return;
    if (b == &saveButton)
    {
        Screen::show (new PresetSavePanel (internalUnit), "Save Preset");
        resized();
    }
    else if (b == &browseButton)
        PresetBrowserLayout::open (internalUnit);
    else if (b == &nextButton)
        internalUnit->nextPreset();
    else if (b == &prevButton)
        internalUnit->prevPreset();
}

// Points from the layout's centre to that of its monitor's user area: centres at 400, 300 and 640,
// 360 give 240, 60. paint() uses it to make the ground depend on where the window stands, so a
// move needs a repaint.
juce::Point<float> AP_Layout::offsetToMonitorCentre() const
{
    const auto centreOnScreen = DisplayInfo::getScreenCentre (*this);
    const auto monitor = DisplayInfo::getUserAreaFor (*this);
    return (monitor.getCentre() - centreOnScreen).toFloat();
}

void AP_Layout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour00));

    const auto c = getLocalBounds().toFloat().getCentre();
    // Half the layout's diagonal: 600 by 400 gives about 361.
    const float radius = c.getDistanceFromOrigin();
    const auto d = offsetToMonitorCentre();
    const auto base = findColour (skinColour01);
    // A width of 750 turns the hue by 0.05 of the full circle. The rim has 0.75 of the base's
    // brightness, and the stop at 0.66 below has 0.75 times 1.2, or 0.9, so the ground darkens
    // mostly near the rim.
    const auto rim = base.withMultipliedBrightness (0.75f).withRotatedHue ((float) getWidth() * hueTurnPerPixel);
    const auto centre = c + d;
    juce::ColourGradient gradient (base, centre, rim, centre + juce::Point<float> (radius, 0.0f), true);
    gradient.addColour (0.66, rim.withMultipliedBrightness (1.2f));
    g.setGradientFill (gradient);
    g.fillAll();

    // The vignette shades the ground only: laid over the children it would pull every text at the
    // window's edges toward the background (to under 2:1 in a light skin), after each text chose
    // its colour against the ground it was drawn on.
    const auto vignetteCentre = c + d / 2.0f;
    const auto shade = findColour (skinColour00);
    juce::ColourGradient vignette (juce::Colours::white.withAlpha ((juce::uint8) 0x1a), vignetteCentre,
                                   shade.withAlpha ((juce::uint8) 0xb2), vignetteCentre + juce::Point<float> (radius, 0.0f), true);
    // Fully transparent at 0.3 of the radius, which separates the faint white glow in the middle
    // from the shade that grows toward the edge.
    vignette.addColour (0.3, shade.withRotatedHue (0.25f).withAlpha ((juce::uint8) 0));
    g.setGradientFill (vignette);
    g.fillAll();
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    // Dims a disabled unit's children from headerVeilTop down, leaving what lies above it
    // undimmed. Live mode has its own strength, since there a held mouse button enables the unit
    // for the moment.
    if (internalUnit != nullptr && internalUnit->enabledParam.getValue() == 0.0f)
    {
        const bool live = internalUnit->liveParam.getValue() != 0.0f;
        g.setColour (findColour (skinColour00).withAlpha (live ? liveVeilAlpha : disabledVeilAlpha));
        g.fillRect (0, headerVeilTop, getWidth(), getHeight() - headerVeilTop);
    }
}
