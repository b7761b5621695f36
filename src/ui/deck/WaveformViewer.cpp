// The waveform viewer's structure: binding to a player, layout, timer, mouse, load button and
// drops. Its drawing lives in WaveformViewerPaint.cpp.
#include "ui/deck/WaveformViewer.h"

#include "online/DownloadLocations.h"
#include "online/WebSettings.h"
#include "sampler/PlayerSounding.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/WaveNavigator.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
/** Icons of the load button: its face, and its face while disabled. */
constexpr int loadIcon = 56, loadDisabledIcon = 21;
/** The load button of a loaded player: a small square in the top right corner. */
constexpr int smallButton = 18, smallButtonInset = 2;
/** An empty player's load button is a quarter of the height, never below this. */
constexpr int largeButtonFloor = 16, largeButtonFallback = 15;
constexpr int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                         | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;

// Hands out a copy the caller owns, or null when there is no style sheet or it lacks that icon.
std::unique_ptr<juce::Drawable> iconCopy (int index)
{
    if (auto* skin = StyleSheet::get())
        if (auto* icon = skin->getIcon (index))
            return icon->createCopy();
    return {};
}

/** A path's elements after the clean-up of stored paths and URL decoding contain "..": such an
    address could name a place outside the folder it seems to lie in. */
bool climbsOut (const juce::URL& url)
{
    juce::StringArray parts;
    // Decoding comes after the clean-up, so an escaped climb is found too: "a/%2e%2e/b" becomes
    // "a/../b" and splits into "a", ".." and "b". Only a whole element counts; a name such as
    // "a..b" passes.
    parts.addTokens (juce::URL::removeEscapeChars (cleanFilePath (url.getSubPath (false))), "/", {});
    return parts.contains ("..");
}

// The address is compared without its query parameters and must match exactly, so a preset link is
// recognised whatever its parameters are.
bool isPresetLink (const juce::URL& url)
{
    return url.toString (false) == apiBaseAddress() + "presets/download_preset/";
}
} // namespace

//==============================================================================
WaveformViewer::WaveformViewer (SamplePlayer* playerToShow) : ColorShiftingComponent ("WaveformViewer")
{
    auto face = iconCopy (loadIcon);
    auto disabled = iconCopy (loadDisabledIcon);
    // The button keeps its own copies of the drawables, so the two local ones may go when the
    // constructor ends.
    loadButton.setImages (face.get(), nullptr, nullptr, disabled.get(), face.get());
    loadButton.setConnectedEdges (allEdges);
    loadButton.setWantsKeyboardFocus (false);
    const auto buttonColour = findColour (skinColour00);
    for (int id : { (int) juce::DrawableButton::backgroundColourId, (int) juce::DrawableButton::backgroundOnColourId,
                    (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId })
        loadButton.setColour (id, buttonColour);
    loadButton.setColour (skinColour06, juce::Colours::red);
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.addListener (this);
    addAndMakeVisible (loadButton);

    // Kept as a replaceable callable, which mouseDrag tests before use. The false means the
    // receiving program may copy the file but not move it.
    dragFileOut = [this] (const juce::String& path)
    {
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false, this);
    };

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setSamplePlayer (playerToShow);
    viewStart = 0.0f;
    viewLength = 1.0f;
    startTimer (timerMs);
    setOpaque (true);
    // Comes last because it needs the bound player: for a long clip it replaces the full range set
    // above with the navigator's.
    refreshUI();
}

// The timer stops first so that no tick meets a half-dismantled panel. The player is reached
// through its weak reference, since it may already be gone, and the navigator is unhooked before
// it is deleted.
WaveformViewer::~WaveformViewer()
{
    stopTimer();
    loadButton.removeListener (this);
    if (auto* p = player.get())
        p->removeChangeListener (this);
    if (navigator != nullptr)
        navigator->removeChangeListener (this);
    removeCueMarkers();
    navigator.reset();
}

//==============================================================================
void WaveformViewer::setSamplePlayer (SamplePlayer* newPlayer)
{
    // A deleted player reads as null here, so null can equal null while its navigator is still
    // around; that case must go on to the clean-up below instead of returning.
    if (newPlayer == player.get() && (newPlayer != nullptr || navigator == nullptr))
        return;

    removeCueMarkers();
    if (navigator != nullptr)
    {
        navigator->removeChangeListener (this);
        removeChildComponent (navigator.get());
        navigator.reset();
    }
    if (auto* old = player.get())
    {
        old->removeChangeListener (this);
        // A scrub this panel began ends with the binding; a player merely shown keeps its speed.
        if (holding)
            endScrub (*old);
    }

    // From here on a target of -1 means that there is no scrub, which makes updateScrub leave the
    // speed alone.
    player = newPlayer;
    scrubTarget = -1.0;
    holding = false;
    if (newPlayer == nullptr)
        return;

    newPlayer->addChangeListener (this);
    loadButton.setToggleState (newPlayer->isLoaded(), juce::dontSendNotification);
    makeCueMarkers();
    navigator = std::make_unique<WaveNavigator> (newPlayer);
    // Added hidden: refreshUI decides whether the clip is long enough to show it. Listening to it
    // brings each zoom drag to changeListenerCallback.
    addChildComponent (*navigator);
    navigator->addChangeListener (this);
    resized();
}

// Needs a live player, which it does not check. Each cue slot gets a marker whose index is the
// slot's, unset slots included; checkLocation hides those.
void WaveformViewer::makeCueMarkers()
{
    auto* p = player.get();
    for (int i = 0; i < p->cuePoints.size(); ++i)
        addAndMakeVisible (cueMarkers.add (new PositionIndicator (p, i)));
    placeCueMarkers();
}

// The markers leave the component tree before the array that owns them deletes them.
void WaveformViewer::removeCueMarkers()
{
    for (auto* marker : cueMarkers)
        removeChildComponent (marker);
    cueMarkers.clear();
}

// Uses the current viewStart and viewLength, so update those first. Even when cues are shown,
// checkLocation may still hide a marker whose cue is unset or out of view.
void WaveformViewer::placeCueMarkers()
{
    // A looping player shows no cues, and none show unless the owner asked for them.
    auto* p = player.get();
    const bool markersShow = p != nullptr && showCues && ! p->isLooping();
    for (auto* marker : cueMarkers)
    {
        if (markersShow)
            marker->checkLocation (viewStart, viewLength);
        else
            marker->setVisible (false);
    }
}

// Returns true only for the call that does the clearing. After that there is neither navigator nor
// marker, so later calls return false, as they do for a panel that never had a player.
bool WaveformViewer::playerHasGone()
{
    if (player.get() != nullptr || (navigator == nullptr && cueMarkers.isEmpty()))
        return false;
    // The player was deleted under the panel: what was made for it goes, without touching it.
    removeCueMarkers();
    if (navigator != nullptr)
    {
        navigator->removeChangeListener (this);
        removeChildComponent (navigator.get());
        navigator.reset();
    }
    scrubTarget = -1.0;
    return true;
}

//==============================================================================
int WaveformViewer::clipLength() const
{
    auto* p = player.get();
    // Zero stands for no player as well as for an unusable clip; the mouse methods take it as
    // nothing to scrub.
    return p != nullptr && p->isClipUsable() ? p->getClipLength() : 0;
}

// Long clips get the navigator and a zoomable range. The length is measured at the shared sample
// rate, and a clip of exactly trackSeconds does not count as long.
bool WaveformViewer::isTrack() const
{
    return (double) clipLength() > sharedData->getSampleRate() * trackSeconds;
}

// Turns a pixel into a clip position through the visible range. With a width of 400, viewStart
// 0.25 and viewLength 0.5, x = 100 gives 0.25 * 0.5 + 0.25 = 0.375, which is sample 30000 of
// 80000. The result is not limited to the clip, so callers that may get an x outside the panel
// must clamp it.
double WaveformViewer::sampleAt (float x) const
{
    const int w = getWidth();
    if (w <= 0)
        return 0.0;
    return (double) clipLength() * ((double) x / w * viewLength + viewStart);
}

bool WaveformViewer::isSounding (SamplePlayer& p)
{
    // The flags rather than SamplePlayer::isPlaying(): that one also ends finished one-shots and
    // moves the read position, which is the audio thread's business, not a view's.
    return isPlayerSounding (p);
}

bool WaveformViewer::isLive() const
{
    auto* p = player.get();
    return p != nullptr && p->playerState.load() == SamplePlayer::stackingState && isSounding (*p);
}

//==============================================================================
void WaveformViewer::refreshUI()
{
    // Clears what a deleted player left behind before the navigator is used below.
    playerHasGone();
    auto* p = player.get();
    if (p == nullptr)
        return;

    const bool track = isTrack();
    if (navigator != nullptr)
        navigator->setVisible (track);

    // The range first, so that the markers are placed for the range shown.
    if (track && navigator != nullptr)
    {
        viewStart = (float) navigator->rangeStart;
        viewLength = (float) navigator->rangeLength;
    }
    else
    {
        viewStart = 0.0f;
        viewLength = 1.0f;
    }

    loadButton.setToggleState (p->isLoaded(), juce::dontSendNotification);
    // Must follow the navigator's setVisible, because in a compact panel resized hides every child
    // again. It also places the markers and rebuilds the path for the new range.
    resized();
    repaint();
}

void WaveformViewer::resized()
{
    // Done before the early return, so the colours are renewed even with no player bound.
    rebuildColours();

    const int w = getWidth(), h = getHeight();
    const bool compact = h <= compactHeight;
    setOpaque (! compact);
    if (compact)
        for (auto* child : getChildren())
            child->setVisible (false);

    auto* p = player.get();
    if (p == nullptr)
        return;

    if (! compact)
        loadButton.setVisible (true);
    if (p->isLoaded())
    {
        loadButton.setBounds (w - smallButton - smallButtonInset, smallButtonInset, smallButton, smallButton);
    }
    else
    {
        // A height of 200 gives a 50 pixel square whose bottom edge lies on the panel's middle
        // line. At 64 the quarter is 16 and is used; at 63 it is 15, below the floor, so the
        // fallback applies.
        const int s = h / 4 < largeButtonFloor ? largeButtonFallback : h / 4;
        loadButton.setBounds (w / 2 - s / 2, h / 2 - s, s, s);
    }

    if (navigator != nullptr)
        navigator->setBounds (1, h * 3 / 4, w - 2, h / 4);

    // Skipped when compact, since placing a marker would make it visible again.
    if (! compact)
        placeCueMarkers();
    RebuildPath();
}

//==============================================================================
void WaveformViewer::timerCallback()
{
    // Checked before isShowing, so a deleted player's leftovers are cleared even while the panel
    // is hidden.
    if (playerHasGone())
        repaint();
    auto* p = player.get();
    if (p == nullptr || ! isShowing())
        return;

    const bool live = isLive();
    // The path is rebuilt on a tick only while recording or live. Ordinary playback and downloads
    // just need the repaint below.
    if (p->recording.load() || live)
        RebuildPath();
    if (isSounding (*p) || p->recording.load() || live || p->webClient.isDownloading())
        repaint();

    updateScrub();
}

// Writes only a changed speed, so the timer's repeated calls do not set the parameter to the same
// value again and again.
void WaveformViewer::setFreq (float speed)
{
    if (auto* freq = player != nullptr ? player->param (SamplePlayer::freqIndex) : nullptr)
        if (freq->getPlainValue() != speed)
            freq->setParamValue (speed);
}

// Steers the player towards scrubTarget on each timer tick by setting its speed. The target is set
// by mouseDrag, which keeps it within the clip, so -1 can never be a real position.
void WaveformViewer::updateScrub()
{
    auto* p = player.get();
    if (p == nullptr || scrubTarget == -1.0 || sharedData->getBlockSize() == 0)
        return;

    double rate = p->getSampleRate();
    // Written as a negated comparison so that NaN is turned down like zero; the rate is a divisor
    // below.
    if (! (rate > 0.0))
        rate = sharedData->getSampleRate();
    if (! (rate > 0.0))
        return;

    // The distance in quarter seconds: the player runs at that speed, so it arrives in about a
    // quarter of a second whatever the distance, slowing as it closes in.
    const double d = ((double) (int) scrubTarget - (double) (int) p->shifter.playPosition) / (rate * scrubStepSeconds);
    // The sign gives the direction. At 44100 Hz a quarter second is 11025 samples, so a target
    // 22050 ahead gives d = 2 and one 11025 behind gives -1, backwards at normal speed, both
    // subject to the clamp. Beyond jumpSteps the read position is moved straight to the target;
    // exactly at the limit it still glides.
    if (d < -jumpSteps || d > jumpSteps)
    {
        const float speed = (float) juce::jlimit (-jumpSpeed, jumpSpeed, d);
        setFreq (speed);
        p->shifter.resetToPosition (scrubTarget, 0.0, speed);
    }
    else
    {
        setFreq ((float) juce::jlimit (-maxScrubSpeed, maxScrubSpeed, d));
    }
}

//==============================================================================
void WaveformViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* p = player.get();
    if (p == nullptr)
        return;

    if (e.mods.isPopupMenu() && sharedData->isUserAdmin())
        showMetadataMenu (*p);

    if (clipLength() <= 0)
        return;

    // Allows one file drag per press. The holding flag lets setSamplePlayer end this scrub if
    // another player is bound before the button is released.
    fileDragStarted = false;
    holding = true;
    // Moves the read position to the sample under the pointer. scrubTarget is still unset, so the
    // timer leaves the zero speed in place until the first drag.
    p->shifter.resetToPosition (sampleAt ((float) e.x), 0.0, 1.0f);
    setFreq (0.0f);   // the clip holds still under the mouse
    p->scrubbing = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    p->focus();
}

void WaveformViewer::showMetadataMenu (SamplePlayer& p)
{
    // Read-only: what the player's preset metadata holds, for staff looking into a report.
    const auto meta = p.getPresetMetaData();
    auto describe = [] (const juce::ValueTree& tree, juce::PopupMenu& into)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            into.addItem (juce::PopupMenu::Item (name.toString() + ": " + tree[name].toString()).setEnabled (true));
        }
    };

    // Each child tree becomes a submenu, followed by the tree's own properties; deeper levels are
    // not listed. The menu has no callback, so choosing an item changes nothing.
    juce::PopupMenu menu;
    for (const auto& child : meta)
    {
        juce::PopupMenu sub;
        describe (child, sub);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    if (meta.getNumChildren() > 0)
        menu.addSeparator();
    describe (meta, menu);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = player.get();
    const int length = clipLength();
    if (p == nullptr || length <= 0)
        return;

    if (! fileDragStarted && ! getLocalBounds().contains (e.getPosition()) && e.getDistanceFromDragStart() > fileDragDistance)
    {
        // Set before the file is looked at, so a clip without a file is not tried again on every
        // further move.
        fileDragStarted = true;
        const auto file = p->clip->getClipFile();
        // A clip with no file on disk (a fresh recording) has nothing to hand out.
        if (file.existsAsFile() && dragFileOut)
            dragFileOut (file.getFullPathName());
    }

    // Past either end the target stays at that end: the player never runs outside its clip.
    scrubTarget = juce::jlimit (0.0, (double) length, sampleAt ((float) e.x));
    // A player that has stopped is started at the target, so that there is something for
    // updateScrub to steer.
    if (! isSounding (*p))
        p->play ((int) scrubTarget);
}

void WaveformViewer::mouseUp (const juce::MouseEvent& e)
{
    auto* p = player.get();
    const int length = clipLength();
    if (p == nullptr || length <= 0 || e.originalComponent != this)
        return;

    // Comes before a possible restart, so the player starts at normal speed and the timer no
    // longer pulls it towards the old target.
    endScrub (*p);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (! isSounding (*p))
        p->play ((int) juce::jlimit (0.0, (double) length, sampleAt ((float) e.x)));

    // In gated mode the sound is released with the mouse button. In other modes it plays on,
    // unless the read position is already at or past the end.
    if (p->playMode.load() == SamplePlayer::gatedMode
        || (isSounding (*p) && p->shifter.playPosition >= (float) length))
        releaseEnvelope();
}

// Works on the player it is given, since setSamplePlayer uses it for the one being left. The speed
// goes to 1 whatever it was before the press.
void WaveformViewer::endScrub (SamplePlayer& p)
{
    holding = false;
    if (auto* freq = p.param (SamplePlayer::freqIndex))
        if (freq->getPlainValue() != 1.0f)
            freq->setParamValue (1.0f);
    scrubTarget = -1.0;
    p.scrubbing = false;
}

void WaveformViewer::releaseEnvelope()
{
    if (auto* p = player.get())
    {
        p->shifter.envelope.noteOff();
        p->launched = false;
    }
}

void WaveformViewer::mouseExit (const juce::MouseEvent& e)
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    ColorShiftingComponent::mouseExit (e);
}

//==============================================================================
void WaveformViewer::buttonClicked (juce::Button* button)
{
    auto* p = player.get();
    if (button != &loadButton || p == nullptr)
        return;

    if (p->isLoaded())
    {
        p->clear();
        loadButton.setToggleState (false, juce::dontSendNotification);
        return;
    }

    // The menu outlives this call and the panel may be deleted while it is open, so the callback
    // holds a weak reference and may pass on null.
    juce::WeakReference<WaveformViewer> self (this);
    p->getLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                                    [self] (int result) { myMenuCallback (result, self.get()); });
    // Runs before a choice is made and sets the toggle to the player's real state. A later load
    // reaches the button through the player's change message and refreshUI.
    loadButton.setToggleState (p->isLoaded(), juce::dontSendNotification);
}

// A result of 0 means the menu was dismissed. The player is looked up afresh, so the choice goes
// to the one bound now, not the one the menu was opened for.
void WaveformViewer::myMenuCallback (int result, WaveformViewer* viewer)
{
    if (viewer == nullptr || result == 0)
        return;
    if (auto* p = viewer->player.get())
        p->loadMenuCallback (result);
}

//==============================================================================
bool WaveformViewer::isInterestedInDragSource (const SourceDetails& source)
{
    const auto d = source.description.toString();
    // The source component is weakly held and may be gone during a drag, hence the empty name.
    const auto sourceName = source.sourceComponent != nullptr ? source.sourceComponent->getName() : juce::String();
    return d == "File Tree" || d.startsWith ("/") || d.startsWith ("~") || juce::URL::isProbablyAWebsiteURL (d)
           || d == "Sample" || d == "drum" || sourceName == "Sample" || sourceName == "drum";
}

void WaveformViewer::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void WaveformViewer::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

// Takes only the first file. A relative name loads nothing, yet the hover state is still cleared.
void WaveformViewer::filesDropped (const juce::StringArray& files, int, int)
{
    auto* p = player.get();
    const auto path = files.isEmpty() ? juce::String() : files[0];
    if (p != nullptr && juce::File::isAbsolutePath (path))
        p->loadAudio (juce::File (path));
    endDrop();
}

// The first matching kind wins. A "File Tree" description is just a label, so the file is read
// from the tree itself, and only its first selected one; otherwise the description is the path or
// the web address.
void WaveformViewer::itemDropped (const SourceDetails& source)
{
    const auto d = source.description.toString();
    if (auto* p = player.get())
    {
        if (d == "File Tree")
        {
            if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (source.sourceComponent.get()))
                if (tree->getNumSelectedFiles() > 0)
                    p->loadAudio (tree->getSelectedFile (0));
        }
        else if (d.startsWith ("/") || d.startsWith ("~"))
        {
            p->loadAudio (juce::File (d));
        }
        else if (juce::URL::isProbablyAWebsiteURL (d))
        {
            dropWebAddress (*p, juce::URL (d));
        }
    }
    endDrop();
}

void WaveformViewer::dropWebAddress (SamplePlayer& p, const juce::URL& url)
{
    // A market link must name its preset; no address may climb out of the download folders.
    if (isPresetLink (url) && ! url.getParameterNames().contains ("preset_name"))
        return;
    if (climbsOut (url))
        return;

    // Tells where a download of this address belongs. An empty result ends the drop; a file
    // already there is loaded without fetching it again.
    const auto local = getLocalFileForDownload (url);
    if (local == juce::File())
        return;
    if (local.existsAsFile())
        p.loadAudio (local);
    else
        p.fetchAndLoad (url);
}

// Clears the hover state itself, because JUCE may send no exit call after a drop.
void WaveformViewer::endDrop()
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

//==============================================================================
void WaveformViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Serves both the player's changes, such as a moved cue, and the navigator's zoom. refreshUI
    // then reads the navigator's range and, through resized, rebuilds the path for it.
    RebuildPath();
    refreshUI();
}
