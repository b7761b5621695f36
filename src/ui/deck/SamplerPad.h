#pragma once

#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <functional>

/** One sampler pad: the performer's trigger surface for one sample player.

    A click in the trigger zone (the upper-left 55 % in both directions) presses the player's
    "Launch" for as long as the button is held, or offers the load menu on an empty, unarmed
    player; any left click makes the player the focused unit. A right-click opens the pad menu
    (load, MIDI learn). Audio files, web addresses and effect identifiers can be dropped on it,
    and the clip can be dragged out of it as a file.

    It shows the player's state colour, a scrolling level overview of a quarter measure around
    the play position, the state icon, a download ring and, for staff, a marker on clips that are
    not yet registered assets. It keeps no player state of its own.

    The player is held weakly: a pad that outlives its player draws and does nothing. Message
    thread only. */
class SamplerPad : public ColorShiftingComponent,
                   public SharedTimer,
                   public juce::ChangeListener,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    explicit SamplerPad (SamplePlayer* player);
    ~SamplerPad() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    /** Repaints when anything the pad shows has changed. */
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }
    void itemDropped (const SourceDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    /** True for a point strictly inside the trigger zone (pad coordinates). */
    bool isInTriggerZone (juce::Point<float> p) const noexcept;
    /** The pad menu: "Load" (the player's load menu) and "Midi Learn" (the trigger's). */
    juce::PopupMenu buildPadMenu();
    /** Acts on a text dropped on the pad: a web address is downloaded by the player's client,
        a path is loaded, a known plug-in identifier goes into the player's effect chain. */
    void takeDroppedText (const juce::String& text);
    /** Rebuilds the level overview for the player's current position (see paint). */
    void rebuildOverview();
    /** The skin icon the pad shows for the player's state. */
    int iconIndex();
    /** True while the player's chain is the one the editor shows. */
    bool isPlayerFocused() const;

    SamplePlayer* getPlayer() const noexcept { return player.get(); }
    MidiParam* getTrigger() const noexcept { return player != nullptr ? trigger : nullptr; }
    bool isDragOver() const noexcept { return dragOver; }
    const juce::Path& getOverview() const noexcept { return overview; }

    /** Where the pointer was last seen, in pad coordinates, and whether it is over the pad: kept
        from the pad's own mouse events, since asking the window system where the pointer is
        costs a round trip to it on every tick. */
    juce::Point<float> getPointer() const noexcept { return pointer; }
    bool isPointerOver() const noexcept { return pointerOver; }

    /** Starts the system drag of the clip's file out of the pad (tests replace it). */
    std::function<void (const juce::StringArray& files)> startFileDrag;

    /** The trigger zone's share of the pad in each direction. */
    static constexpr float triggerZone = 0.55f;
    /** Distance in pixels a drag must cover, outside the pad, before the clip is dragged out. */
    static constexpr int dragOutDistance = 101;
    /** Repaint interval. */
    static constexpr int repaintMs = 50;
    /** The icon of an empty, unarmed player. */
    static constexpr int emptyIcon = 56;

private:
    juce::Point<float> pointer { -1.0f, -1.0f };
    bool pointerOver = false;
    void trackPointer (const juce::MouseEvent& e) noexcept;
    void paintBody (juce::Graphics&, juce::Colour p);
    void paintRim (juce::Graphics&, juce::Colour p);
    bool paintDownloadRing (juce::Graphics&, juce::Colour p);
    void paintOverview (juce::Graphics&, juce::Colour p, bool focused);
    void paintIcon (juce::Graphics&, juce::Colour p);
    void paintStaffMarker (juce::Graphics&);
    /** Level in dB of the clip around sample i, from the clip's overview cache. */
    float levelAt (int i, float stride, float resolution, int length) const;

    MidiParam* trigger = nullptr;
    juce::WeakReference<SamplePlayer> player;
    juce::SharedResourcePointer<MySharedData> sharedData;
    bool dragOver = false;
    juce::Path overview;
    ShownState shown;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplerPad)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerPad)
};

/** Result handler of both pad menus: the player's load menu ids, 221 (learn "Launch") and
    222 (forget its mappings). Does nothing once the pad is gone. */
void myMenuCallback (int result, SamplerPad* pad);
