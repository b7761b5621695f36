/*
 * Draws one effect slot as a panel and turns clicks, drags and drops on it into changes to that
 * slot. The panel and its name field each hold the slot and listen to it separately: a change
 * message makes the field repaint and the panel refresh its children and lay them out again.
 * Rebinding passes through follow(), which moves the listener registration, and the panel then
 * hands the new slot's parameters to its button, sliders and pad. The size alone picks the layout,
 * and the layouts index sliders 0 and 1 unchecked, so these must exist before the first resize.
 */
#include "ui/deck/EffectsPanel.h"

#include "framework/InternalPlugin.h"
#include "framework/PluginWindow.h"
#include "ui/deck/effectRow.h"
#include "library/PresetBrowser.h"
#include "ui/editor/Screen.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/PanelPainting.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Icons of the view and presets buttons. */
constexpr int viewIcon = 37, presetsIcon = 61;
/** Size the panel takes before its parent sizes it: the slider layout, which makes sliders 0 and 1. */
constexpr int initialWidth = 50, initialHeight = 200;
/** Sliders every layout relies on (the compact knob and the XY pad's two axes). */
constexpr int alwaysMadeSliders = 2;

/** Compact layout: the selector strip over one square knob. */
constexpr int compactSelectorHeight = 15, compactInset = 2;

/** XY layout: the small square buttons along the top, the pad below them between its two
    sliders (Y on the left, X along the bottom). */
constexpr int xyButton = 17, xySelectorX = 21, xyPadX = 19, xyPadY = 22, xySlider = 15;
constexpr int xyPadRightInset = 4, xyPadBottomInset = 19;

/** Slider layout: selector strip, button row, then the slider column. */
constexpr int sliderSelectorY = 4, sliderSelectorHeight = 15, buttonRowY = 21, gap = 4, sliderInset = 8;
/** Row pitch: three quarters of the width up to this height, plus the gap; a fixed pitch for narrow panels. */
constexpr float maxSliderHeight = 45.0f, narrowPitch = 24.0f, narrowBelow = 20.0f;

/** The face dims for an empty slot and, less, for a switched-off effect. */
constexpr float emptyBrightness = 0.5f, offBrightness = 0.75f;
/** The drag outline. */
constexpr float dragCorner = 6.0f, dragThickness = 2.0f;

/** Selector text sizes: the field's height less a margin, within JUCE's font limits; effect names
    use a fixed size and may shrink to half width to fit. */
constexpr float textMargin = 2.0f, minFontHeight = 0.1f, maxFontHeight = 10000.0f, nameFontHeight = 12.0f;
constexpr float minNameScale = 0.5f;
/** The arrows fade in a disabled selector. */
constexpr float disabledArrowAlpha = 0.3f;

/** The pad: its glow colour turns with the two values, fading to this alpha at the far corner;
    the dot and ring around the point. */
constexpr float padHueBase = 0.3f, padHueX = 0.2f, padHueY = 0.1f;
constexpr juce::uint8 padFarAlpha = 0x1A, dotAlpha = 0x80;
constexpr float dotSize = 4.0f, ringOuter = 5.0f, ringInner = 3.0f;

float unitClamp (float v) { return juce::jlimit (0.0f, 1.0f, v); }

/** Moves a listener's registration from the slot it holds to another one; false when unchanged. */
bool follow (juce::ChangeListener& listener, PluginReferencer::Ptr& held, PluginReferencer::Ptr next)
{
    // The same slot again changes nothing, so callers can skip their refresh and the listener is
    // not registered anew.
    if (next == held)
        return false;
    // Deregistering has to come before the assignment: the move drops this reference to the old
    // slot, which may be the last one. Either side may be null, which covers the first binding and
    // the final release.
    if (held != nullptr)
        held->removeChangeListener (&listener);
    held = std::move (next);
    if (held != nullptr)
        held->addChangeListener (&listener);
    return true;
}

// Ignores a null parameter, so the pad still works when the slot supplies just one of its two.
// Callers clamp the value to 0..1 beforehand.
void setNormalisedWithHost (MidiParam* p, float value)
{
    if (p != nullptr)
        p->updateValue (value, true, 0.0);
}
} // namespace

//==============================================================================
EffectSelector::EffectSelector (PluginReferencer::Ptr slotToShow)
{
    // The held slot starts out null, so this first call just registers the selector, or does
    // nothing for a null slot.
    setSlot (std::move (slotToShow));
}

EffectSelector::~EffectSelector()
{
    // Takes the selector off the slot's listener list. The slot is shared and may live on, and
    // would otherwise notify a deleted object.
    setSlot (nullptr);
}

void EffectSelector::setSlot (PluginReferencer::Ptr newSlot)
{
    if (follow (*this, plugRef, std::move (newSlot)))
        repaint();
}

juce::String EffectSelector::getShownText() const
{
    // The tests run from the outside in: slot, effect object, hosted instance. Each one makes the
    // next dereference valid.
    if (plugRef == nullptr)
        return " - ";
    if (plugRef->effect == nullptr)
        return "<load>";
    if (auto* instance = plugRef->effect->getInstance())
        return instance->getName();
    return "Effect";
}

bool EffectSelector::showsEffectName() const
{
    // Has to agree with getShownText(): it is false in exactly the two cases that return a
    // placeholder, and true for "Effect" as well as for a real name.
    return plugRef != nullptr && plugRef->effect != nullptr;
}

void EffectSelector::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (skinColour00));

    g.setColour (findColour (skinColour06));
    // Keeps the text clear of the arrows at the right end. A field of 100 by 15 gives text from x
    // = 3 to 88, which leaves 12 pixels.
    const auto textArea = juce::Rectangle<float> (3.0f, 2.0f, w - h, h - 4.0f).toNearestInt();
    if (showsEffectName())
    {
        g.setFont (juce::Font (nameFontHeight, juce::Font::italic));
        g.drawFittedText (getShownText(), textArea, juce::Justification::centredLeft, 1, minNameScale);
    }
    else
    {
        // A field 15 high gets 13 point text. At height 0 the subtraction gives -2, which the
        // limit raises to 0.1.
        g.setFont (juce::Font (juce::jlimit (minFontHeight, maxFontHeight, h - textMargin), juce::Font::plain));
        g.drawText (getShownText(), textArea, juce::Justification::centredLeft);
    }

    auto arrowColour = findColour (skinColour06);
    if (! isEnabledWithParents (*this))
        arrowColour = arrowColour.withMultipliedAlpha (disabledArrowAlpha);
    g.setColour (arrowColour);
    g.fillPath (comboBoxArrows (w, h));

    paintBorder (g, this);
}

void EffectSelector::setOwningChain (EffectsHost* chain)
{
    // A weak reference to a deleted chain reads as null, just like one that was never set. The
    // flag keeps the two apart for menuResultHandler().
    owningChain = chain;
    hasOwningChain = chain != nullptr;
}

std::function<void (int)> EffectSelector::menuResultHandler() const
{
    // Copies are captured instead of the selector itself, because the menu answers later, when the
    // selector may be deleted or show another slot. The choice goes to the slot that was shown
    // when the menu opened, and the weak reference does not keep that slot alive meanwhile.
    juce::WeakReference<PluginReferencer> slot (plugRef.get());
    auto chain = owningChain;
    return [slot, chain, needsChain = hasOwningChain] (int result)
    {
        if (needsChain && chain.get() == nullptr)
            return;
        // A counted reference holds the slot for the length of the callback, even if loading makes
        // its other owners let go. If the slot has already gone, null is passed on.
        PluginReferencer::Ptr held (slot.get());
        myMenuCallback (result, held.get());
    };
}

void EffectSelector::mouseDown (const juce::MouseEvent&)
{
    EffectRowUI::createLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                                 menuResultHandler());
}

void myMenuCallback (int result, PluginReferencer* slot)
{
    // The effect rows own the effect menu; both kinds of view carry out its choices alike.
    EffectRowUI::myMenuCallback (result, slot);
}

//==============================================================================
XY_EffectPad::XY_EffectPad (MidiParam* x, MidiParam* y)
{
    setParams (x, y);
}

void XY_EffectPad::setParams (MidiParam* x, MidiParam* y)
{
    // The pad stores bare pointers, so whoever owns it must call this again, or destroy the pad,
    // before the parameters go away.
    paramX = x;
    paramY = y;
    repaint();
}

void XY_EffectPad::setFromMouse (juce::Point<float> position)
{
    // Guards the divisions below against a pad without area, which the XY layout produces when the
    // panel is too small.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // A drag goes on reporting positions beyond the edges, hence the clamp. Y is flipped because
    // screen coordinates grow downwards: on a 100 by 100 pad, a press at (25, 25) sets X to 0.25
    // and Y to 0.75.
    setNormalisedWithHost (paramX, unitClamp (position.x / (float) getWidth()));
    setNormalisedWithHost (paramY, 1.0f - unitClamp (position.y / (float) getHeight()));
}

void XY_EffectPad::mouseDown (const juce::MouseEvent& e)
{
    // The gesture opens before the first value is written, so the press and the whole drag fall
    // between startGesture() and the endGesture() in mouseUp().
    for (auto* p : { paramX, paramY })
        if (p != nullptr)
            p->startGesture();
    setFromMouse (e.position);
}

void XY_EffectPad::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e.position);
}

void XY_EffectPad::mouseUp (const juce::MouseEvent&)
{
    for (auto* p : { paramX, paramY })
        if (p != nullptr)
            p->endGesture();
}

void XY_EffectPad::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (skinColour34));

    // A missing parameter reads as 0, which puts the point on the left edge for X or the bottom
    // edge for Y.
    const float nx = paramX != nullptr ? paramX->getValue() : 0.0f;
    const float ny = paramY != nullptr ? paramY->getValue() : 0.0f;
    const juce::Point<float> point (nx * w, (1.0f - ny) * h);
    // The hue turns by 0.3 of the colour circle with both values at 0 and by 0.6 with both at 1.
    const auto c = findColour (skinColour05).withRotatedHue (padHueBase + padHueX * nx + padHueY * ny);

    // The empty braces are the pad's top-left corner, so the radial fade reaches from the point to
    // that corner and its radius changes as the point moves.
    g.setGradientFill (juce::ColourGradient (c, point, c.withAlpha (padFarAlpha), {}, true));
    g.fillAll();

    g.setColour (c.withAlpha (dotAlpha));
    g.fillEllipse (point.x - dotSize / 2.0f, point.y - dotSize / 2.0f, dotSize, dotSize);
    g.setColour (c);
    g.fillPath (ringPath (point, ringOuter, ringInner));

    LitBevel::paint (g, *this);
    paintShine (g, this);
}

//==============================================================================
EffectPanel::EffectPanel (PluginReferencer::Ptr slotToShow)
    : plugRef (std::move (slotToShow))
{
    // The selector takes its own reference to the slot and listens for itself, so setSlot() has to
    // rebind it separately from the panel.
    selector = std::make_unique<EffectSelector> (plugRef);

    enableButton = std::make_unique<QV_Button> (enabledParam());
    viewButton = std::make_unique<juce::DrawableButton> ("viewPlugin", juce::DrawableButton::ImageFitted);
    setButtonIcons (*viewButton, viewIcon, viewIcon);
    viewButton->setTooltip ("View plugin controls and UI");
    viewButton->setAlwaysOnTop (true);
    viewButton->setWantsKeyboardFocus (false);
    viewButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    presetsButton = std::make_unique<juce::DrawableButton> ("browse presets", juce::DrawableButton::ImageFitted);
    setButtonIcons (*presetsButton, presetsIcon, presetsIcon);
    presetsButton->setTooltip ("browse presets");
    presetsButton->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    for (auto* b : { viewButton.get(), presetsButton.get() })
        b->setColour (skinColour20, juce::Colours::transparentBlack);
    xyPad = std::make_unique<XY_EffectPad> (slotParam (0), slotParam (1));

    setName ("Effects");
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    // Any click inside repaints the panel (its hover and focus look).
    addMouseListener (this, true);
    setRepaintsOnMouseActivity (true);

    for (juce::Component* c : { (juce::Component*) selector.get(), (juce::Component*) enableButton.get(),
                                (juce::Component*) xyPad.get(), (juce::Component*) viewButton.get(),
                                (juce::Component*) presetsButton.get() })
        addAndMakeVisible (c);
    viewButton->addListener (this);
    presetsButton->addListener (this);

    if (plugRef != nullptr)
        plugRef->addChangeListener (this);

    // Comes before setSize(), which calls resized() at once; by then the sliders, buttons,
    // selector and pad that the layouts touch must all exist.
    ensureSliders (alwaysMadeSliders);
    setSize (initialWidth, initialHeight);
    refreshUI();
}

EffectPanel::~EffectPanel()
{
    // Deregisters first, so that no change message can reach refreshUI() while the children are
    // being taken apart.
    if (plugRef != nullptr)
        plugRef->removeChangeListener (this);
    removeMouseListener (this);
    // Everything bound to the slot's parameters goes before the slot is let go.
    xyPad.reset();
    viewButton.reset();
    presetsButton.reset();
    enableButton.reset();
    for (int i = sliders.size(); --i >= 0;)
        sliders.remove (i);
    selector.reset();
    plugRef = nullptr;
}

//==============================================================================
juce::AudioPluginInstance* EffectPanel::instance() const
{
    // A non-null result also proves that the slot and its effect object exist, which callers rely
    // on when they dereference them.
    return plugRef != nullptr && plugRef->effect != nullptr ? plugRef->effect->getInstance() : nullptr;
}

MidiParam* EffectPanel::slotParam (int index) const
{
    return plugRef != nullptr ? plugRef->getControlParameter (index) : nullptr;
}

MidiParam* EffectPanel::enabledParam() const
{
    // Needs just the effect object, not a loaded instance, so it can be non-null while instance()
    // is null.
    return plugRef != nullptr && plugRef->effect != nullptr ? &plugRef->effect->enabledParam : nullptr;
}

void EffectPanel::setSlot (PluginReferencer::Ptr newSlot)
{
    // On success plugRef already names the new slot, and the calls below read their parameters
    // through it. With a null slot they get null parameters, and the refresh disables the buttons.
    if (! follow (*this, plugRef, std::move (newSlot)))
        return;

    selector->setSlot (plugRef);
    enableButton->setMidiParam (enabledParam());
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setMidiParam (slotParam (i));
    xyPad->setParams (slotParam (0), slotParam (1));
    refreshUI();
}

void EffectPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (plugRef != nullptr && source == plugRef.get())
        refreshUI();
}

void EffectPanel::refreshSlider (QV_Slider& slider)
{
    slider.linkOwner = plugRef != nullptr ? plugRef->effect.get() : nullptr;
    // Without an instance the slider falls back to a dash; with one, its name is left alone here.
    if (instance() == nullptr)
    {
        slider.setName ("-");
        slider.showLabels();
    }
}

void EffectPanel::refreshUI()
{
    for (auto* s : sliders)
        refreshSlider (*s);

    // Being loaded implies a slot and an effect, so the presets test further down can go through
    // plugRef->effect once loaded is true.
    const bool loaded = instance() != nullptr;
    enableButton->setEnabled (loaded);
    viewButton->setEnabled (loaded);
    // The preset browser works on the system's own effects; a hosted plug-in keeps its presets to itself.
    presetsButton->setEnabled (loaded && plugRef->effect->getInternalPlugin() != nullptr);

    // Called directly because the size has not changed, so JUCE would not call it by itself.
    resized();
    repaint();
}

void EffectPanel::ensureSliders (int count)
{
    while (sliders.size() < count)
    {
        // The count before the add is the new slider's index, so slider n gets parameter n, the
        // same pairing setSlot() uses. Sliders are added but never removed here; layouts hide
        // those they don't need.
        auto* s = sliders.add (std::make_unique<QV_Slider> (slotParam (sliders.size())));
        addAndMakeVisible (s);
        refreshSlider (*s);
    }
}

//==============================================================================
EffectPanel::Layout EffectPanel::layoutFor (int width, int height)
{
    // The height test also keeps a zero height out of the division below. With enough height, 300
    // by 200 has aspect 1.5 and is still XY, while 301 by 200 becomes sliders.
    if (height < compactBelowHeight)
        return Layout::compact;
    const float aspect = (float) width / (float) height;
    return aspect >= xyMinAspect && aspect <= xyMaxAspect ? Layout::xy : Layout::sliders;
}

void EffectPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    switch (getLayout())
    {
        case Layout::compact: layOutCompact (w); break;
        case Layout::xy:      layOutXY (w, h); break;
        case Layout::sliders: layOutSliders (w, h); break;
    }
}

void EffectPanel::layOutCompact (int w)
{
    // The selector is not hidden by any layout, so it just needs new bounds. A panel 50 wide and
    // 60 high gets a knob 50 by 45 beneath it.
    selector->setBounds (compactInset, 0, juce::jmax (0, w - 2 * compactInset), compactSelectorHeight);
    for (juce::Component* b : { (juce::Component*) enableButton.get(), (juce::Component*) viewButton.get(),
                                (juce::Component*) presetsButton.get(), (juce::Component*) xyPad.get() })
        b->setVisible (false);
    for (int i = 1; i < sliders.size(); ++i)
        sliders[i]->setVisible (false);
    sliders[0]->setVisible (true);
    // A square knob under the selector, as tall as the panel leaves it: never cut at its bottom.
    sliders[0]->setBounds (0, compactSelectorHeight, w, juce::jmax (0, juce::jmin (w, getHeight() - compactSelectorHeight)));
}

void EffectPanel::layOutXY (int w, int h)
{
    enableButton->setVisible (true);
    enableButton->setBounds (0, 0, xyButton, xyButton);
    selector->setBounds (xySelectorX, 0, w / 2, xyButton);
    viewButton->setVisible (true);
    viewButton->setBounds (w - xyButton, 0, xyButton, xyButton);
    presetsButton->setVisible (true);
    presetsButton->setBounds (w - 2 * xyButton, 0, xyButton, xyButton);

    // The clamps keep a small panel from giving negative sizes. At 200 by 200 the pad is 177 by
    // 159 and ends at y = 181, four pixels above the X slider at 185.
    const int padW = juce::jmax (0, w - xyPadX - xyPadRightInset), padH = juce::jmax (0, h - xyPadY - xyPadBottomInset);
    // The slider layout may have made up to four, so they are all hidden before the two axes are
    // shown again.
    for (auto* s : sliders)
        s->setVisible (false);
    sliders[0]->setVisible (true);
    sliders[0]->setBounds (xyPadX, h - xySlider, padW, xySlider);
    sliders[1]->setVisible (true);
    sliders[1]->setBounds (0, xyPadY, xySlider, padH);
    xyPad->setVisible (true);
    xyPad->setBounds (xyPadX, xyPadY, padW, padH);
}

void EffectPanel::layOutSliders (int w, int h)
{
    selector->setBounds (2, sliderSelectorY, juce::jmax (0, w - 4), sliderSelectorHeight);
    // Three equal columns share the width less a margin of 4 at each side. A panel 50 wide has
    // columns of 14 and buttons 11 high.
    const float c = juce::jmax (0.0f, (float) (w - 8) / 3.0f);
    const int bh = juce::jmax (0, (w - 4) / 4);
    enableButton->setBounds (gap, buttonRowY, (int) c, bh);
    presetsButton->setBounds ((int) (c + gap), buttonRowY, (int) c, bh);
    viewButton->setBounds ((int) (2.0f * c + gap), buttonRowY, (int) c, bh);
    for (juce::Component* b : { (juce::Component*) enableButton.get(), (juce::Component*) viewButton.get(),
                                (juce::Component*) presetsButton.get() })
        b->setVisible (true);
    xyPad->setVisible (false);

    // Read back from the enable button, so its bounds must be set first.
    const int top = enableButton->getBottom() + gap;
    const float threeQuarters = 0.75f * (float) w;
    // This is the least room a slider needs and decides how many fit. At 50 by 200, top is 36 and
    // the pitch 41.5, so 160 / 41.5 gives three. Wide, low panels can make the room negative,
    // which the limit turns into 0.
    const float pitch = threeQuarters < narrowBelow ? narrowPitch : juce::jmin (threeQuarters, maxSliderHeight) + gap;
    const int m = juce::jlimit (0, maxSliders, (int) ((float) (h - top - gap) / pitch));

    ensureSliders (m);
    // The sliders stretch to fill the column, each followed by a gap: (200 - 36 - 12) / 3 is about
    // 50.7, placing them at 36, 90 and 145. With none to show, the division is skipped.
    const float s = m > 0 ? (float) (h - top - gap * m) / (float) m : 0.0f;
    for (int i = 0; i < sliders.size(); ++i)
    {
        auto* slider = sliders[i];
        slider->setVisible (i < m);
        if (i < m)
            slider->setBounds (sliderInset, (int) ((float) i * (s + gap) + (float) top),
                               juce::jmax (0, w - 2 * sliderInset), (int) s);
    }
}

//==============================================================================
bool EffectPanel::paintsFace() const
{
    // In the compact and XY layouts paint() adds at most the drag outline.
    return getLayout() == Layout::sliders && getHeight() > compactBelowHeight;
}

juce::Colour EffectPanel::faceColour() const
{
    auto colour = findColour (skinColour01);
    // Tested before the switch, so an empty slot takes the darker shade whatever its enable
    // parameter says.
    if (instance() == nullptr)
        return colour.withMultipliedBrightness (emptyBrightness);
    // Exactly 0 counts as off; a value above it keeps the full colour.
    if (auto* enabled = enabledParam(); enabled != nullptr && enabled->getValue() == 0.0f)
        return colour.withMultipliedBrightness (offBrightness);
    return colour;
}

void EffectPanel::paint (juce::Graphics& g)
{
    refreshColors();
    if (paintsFace())
        paintAsPanel (g, getLocalBounds().toFloat(), faceColour());

    // The flag lives in the component's properties and is absent until the first drag, hence the
    // default.
    if ((bool) getProperties().getWithDefault ("dragActive", false))
    {
        g.setColour (findColour (skinColour05));
        // The line is 2 thick and centred on its path, so an inset of 1 keeps it inside the
        // panel's bounds.
        g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, dragCorner, dragThickness);
    }
}

void EffectPanel::buttonClicked (juce::Button* button)
{
    if (button == viewButton.get())
    {
        if (auto* shown = instance())
            PluginWindow::getWindowFor (shown);
    }
    else if (button == presetsButton.get())
    {
        if (plugRef == nullptr || plugRef->effect == nullptr)
            return;
        if (auto* unit = plugRef->effect->getInternalPlugin())
            PresetBrowserLayout::open (unit);
    }
}

//==============================================================================
std::unique_ptr<juce::PluginDescription> EffectPanel::describedPlugin (const SourceDetails& details) const
{
    // The drag's description is read as text, and text that matches no known plug-in gives null,
    // so the panel ignores drags of other kinds.
    const auto identifier = details.description.toString();
    if (identifier.isEmpty())
        return nullptr;
    return sharedData->knownPlugins.getTypeForIdentifierString (identifier);
}

bool EffectPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return describedPlugin (details) != nullptr;
}

void EffectPanel::setDragActive (bool active)
{
    getProperties().set ("dragActive", active);
    repaint();
}

void EffectPanel::itemDropped (const SourceDetails& details)
{
    // The plug-in is looked up again because the drop brings nothing but the drag details. Without
    // a slot, nothing is loaded.
    if (auto found = describedPlugin (details); found != nullptr && plugRef != nullptr)
        plugRef->loadPlugin (*found, false);
    // Runs whether or not something was loaded, since JUCE may not call itemDragExit() after a
    // drop and the outline would stay.
    setDragActive (false);
}
