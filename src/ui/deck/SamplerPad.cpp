/*
 * Turns mouse, menu and drop input into calls on a weakly held sample player, and asks for a
 * repaint when something shown has changed. A press in the trigger zone writes 1 to the launch
 * parameter and the release writes 0, each stamped so that the two stay in order. The mouse
 * handlers record the pointer, and the timer combines it with the player's state into one snapshot
 * to compare. Menus answer later through myMenuCallback, which checks again that pad and player
 * still exist.
 */
#include "ui/deck/SamplerPad.h"

#include "sampler/BarArithmetic.h"
#include "ui/deck/PlayerStateIcon.h"

namespace
{
/** Icons of the pad menu's two submenus. */
constexpr int loadMenuIcon = 17, learnMenuIcon = 51;

/** Block positions of the press and the release of "Launch" when nothing else is pending. */
constexpr double pressTime = 1.0, releaseTime = 0.0;

/** The block position for a new point of a sample-accurate parameter: the preferred one, or
    just after a point the audio block has not taken yet, so that a press and a release made
    between two blocks reach the player in the order they happened. */
double pointTime (MidiParam& param, double preferred)
{
    auto& points = param.getSharedValue()->realTimePoints;
    // Held over both the test and the read, so a thread that empties the list under this lock
    // cannot come between them.
    const juce::ScopedLock sl (points.getLock());
    // A press into an empty list gets 1.0. If that point is still waiting at the release, the
    // release gets jmax (0.0, 1.0 + 1.0) = 2.0; its preferred 0.0 would lie before the press.
    return points.isEmpty() ? preferred : juce::jmax (preferred, points.getLast().sampleTime + 1.0);
}

juce::PopupMenu::Options menuAt (juce::Point<int> screenPosition)
{
    return juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });
}
} // namespace

SamplerPad::SamplerPad (SamplePlayer* p) : player (p)
{
    if (p != nullptr)
    {
        // A raw pointer that says nothing about the player's lifetime: check the player before
        // using it, as getTrigger() does.
        trigger = p->param (SamplePlayer::launchIndex);
        p->addChangeListener (this);
    }
    startFileDrag = [this] (const juce::StringArray& files)
    {
        // The false tells the drop target that it may not move the clip's file away.
        juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
    };
    startTimer (repaintMs);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
}

SamplerPad::~SamplerPad()
{
    stopTimer();
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

bool SamplerPad::isInTriggerZone (juce::Point<float> p) const noexcept
{
    // On a pad 100 pixels wide, x must lie between 0 and 55, both excluded. The parked pointer at
    // (-1, -1) is therefore outside at every pad size.
    return p.x > 0.0f && p.x < triggerZone * (float) getWidth() && p.y > 0.0f && p.y < triggerZone * (float) getHeight();
}

bool SamplerPad::isPlayerFocused() const
{
    auto* p = player.get();
    // A focused item counts when its chain is the player's. Without the unitEffects test, an item
    // with no chain would match a player with no chain.
    return p != nullptr && p->focusedItem != nullptr && p->unitEffects != nullptr
           && p->focusedItem->getEffectsHost() == p->unitEffects;
}

//==============================================================================
juce::PopupMenu SamplerPad::buildPadMenu()
{
    juce::PopupMenu menu;
    auto* p = player.get();
    if (p == nullptr || trigger == nullptr)
        return menu;
    menu.addSubMenu ("Load", p->getLoadMenu(), true, PlayerStateIcon::copyIcon (*this, loadMenuIcon));
    menu.addSubMenu ("Midi Learn", trigger->getMidiLearnMenu(), true, PlayerStateIcon::copyIcon (*this, learnMenuIcon));
    return menu;
}

void myMenuCallback (int result, SamplerPad* pad)
{
    if (pad == nullptr)
        return;
    auto* p = pad->getPlayer();
    if (p == nullptr)
        return;

    // Both handlers below get every result, so the ids of the load menu and the learn menu must
    // not overlap.
    p->loadMenuCallback (result);
    // 221 and 222 are the learn menu's own: arm learning on "Launch" (with the notice), or forget.
    if (auto* trigger = pad->getTrigger())
        myMenuCallback (result, static_cast<MidiLearner*> (trigger));
}

void SamplerPad::mouseDown (const juce::MouseEvent& e)
{
    trackPointer (e);
    auto* p = player.get();
    if (p == nullptr)
        return;

    // The menu answers after this method has returned, when the pad may already be deleted; the
    // weak reference then yields null.
    juce::WeakReference<SamplerPad> self (this);
    auto handleResult = [self] (int result) { myMenuCallback (result, self.get()); };

    if (e.mods.isPopupMenu())
    {
        if (trigger != nullptr)
            buildPadMenu().showMenuAsync (menuAt (e.getScreenPosition()), handleResult);
        return;
    }

    if (trigger != nullptr && isInTriggerZone (e.position))
    {
        trigger->startGesture();
        if (p->isLoaded() || p->armToRec)
            trigger->updateValue (1.0f, true, pointTime (*trigger, pressTime));
        else
            p->getLoadMenu().showMenuAsync (menuAt (e.getScreenPosition()), handleResult);
    }
    p->focus();
}

void SamplerPad::mouseUp (const juce::MouseEvent& e)
{
    trackPointer (e);
    if (player == nullptr || trigger == nullptr)
        return;
    // The release always lets go of "Launch", wherever it happens: the press is momentary.
    if (trigger->getValue() > 0.0f)
        trigger->updateValue (0.0f, true, pointTime (*trigger, releaseTime));
    trigger->endGesture();
}

void SamplerPad::timerCallback()
{
    auto* p = player.get();
    if (p == nullptr)
        return;

    // Everything the paint reads: the player's state, colour and place in its clip, the pointer,
    // focus, a download's progress and the measure the overview spans.
    // A drag that began elsewhere sends the pad no moves: only then is the pointer asked for.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    if (mouse.isDragging())
    {
        pointer = getLocalPoint (nullptr, mouse.getScreenPosition());
        pointerOver = isMouseOver (false);
    }
    else if (! pointerOver)
    {
        // With no drag going on and the pointer gone, it is parked outside the trigger zone so
        // that the zone flag below clears.
        pointer = { -1.0f, -1.0f };
    }
    const auto position = sharedData->playHead.getStoredPosition();
    const double measure = BarArithmetic::measureLength (sharedData->getSampleRate(), position);
    const bool downloading = p->webClient.isDownloading (juce::File());
    const bool clipLoading = p->clip != nullptr && p->clip->isLoading();
    // Each flag has its own bit, so no two changes can cancel out: a hovered pad with the pointer
    // in the zone and a loaded, looping player gives 1 + 2 + 16 + 32 = 51. State newly read by the
    // paint belongs in this list too, or the timer will not notice it changing.
    if (shown.update ({ (double) p->getStateColour().getARGB(), (double) p->shifter.playPosition,
                        (double) p->getClipLength(), (double) PlayerStateIcon::choose (*p, PlayerStateIcon::showsEmpty (*p), emptyIcon),
                        (double) ((pointerOver ? 1 : 0) | (isInTriggerZone (pointer) ? 2 : 0) | (isPlayerFocused() ? 4 : 0)
                                  | (dragOver ? 8 : 0) | (p->isLoaded() ? 16 : 0) | (p->isLooping() ? 32 : 0)
                                  | (downloading ? 64 : 0) | (clipLoading ? 128 : 0) | (sharedData->isUserAdmin() ? 256 : 0)),
                        (double) p->webClient.downloadProgress.load(), measure }))
        repaint();
}

void SamplerPad::trackPointer (const juce::MouseEvent& e) noexcept
{
    pointer = e.position;
    // Tested rather than assumed, because a drag that began on the pad keeps sending it events
    // from outside its bounds.
    pointerOver = getLocalBounds().toFloat().contains (pointer);
}

void SamplerPad::mouseEnter (const juce::MouseEvent& e)
{
    trackPointer (e);
    ColorShiftingComponent::mouseEnter (e);
}

void SamplerPad::mouseMove (const juce::MouseEvent& e)
{
    trackPointer (e);
}

void SamplerPad::mouseExit (const juce::MouseEvent& e)
{
    pointerOver = false;
    pointer = { -1.0f, -1.0f };
    if (player != nullptr && trigger != nullptr)
        trigger->endGesture();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragOver = false;
    ColorShiftingComponent::mouseExit (e);
}

void SamplerPad::mouseDrag (const juce::MouseEvent& e)
{
    trackPointer (e);
    auto* p = player.get();
    // Both conditions must hold: 60 pixels from the press is too little even outside the pad, and
    // 101 is just enough.
    if (p == nullptr || getLocalBounds().contains (e.getPosition()) || e.getDistanceFromDragStart() < dragOutDistance)
        return;

    const auto file = p->clip != nullptr ? p->clip->getClipFile() : juce::File();
    // A clip without a file on disk cannot be dragged out. The function is tested as well, since
    // calling an empty std::function throws.
    if (file.existsAsFile() && startFileDrag)
        startFileDrag ({ file.getFullPathName() });
}

//==============================================================================
void SamplerPad::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void SamplerPad::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void SamplerPad::itemDropped (const SourceDetails& details)
{
    takeDroppedText (details.description.toString());
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragOver = false;
    repaint();
}

void SamplerPad::takeDroppedText (const juce::String& text)
{
    auto* p = player.get();
    if (p == nullptr)
        return;

    // The first match wins. Text of no known kind, or a plug-in for a player without an effect
    // chain, is ignored silently.
    if (juce::URL::isProbablyAWebsiteURL (text))
    {
        // Loaded when it has arrived, even into a player that holds a clip.
        p->fetchAndLoad (juce::URL (text));
    }
    else if (text.startsWith ("/") || text.startsWith ("~"))
    {
        p->loadAudio (juce::File (text));
    }
    else if (auto known = sharedData->knownPlugins.getTypeForIdentifierString (text))
    {
        if (p->unitEffects != nullptr)
            p->unitEffects->loadEffect (std::move (known));
    }
}

bool SamplerPad::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;
    // The highlight is set in this query because fileDragEnter() is empty; fileDragExit() and
    // filesDropped() clear it.
    dragOver = true;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    repaint();
    return true;
}

void SamplerPad::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void SamplerPad::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first file is loaded; with no player or an empty list, the drop just clears the
    // highlight.
    if (auto* p = player.get(); p != nullptr && ! files.isEmpty())
        p->loadAudio (juce::File (files[0]));
    dragOver = false;
    repaint();
}
