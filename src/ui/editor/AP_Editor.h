#pragma once

#include "ui/editor/AP_Layout.h"
#include "ui/editor/FittingConstrainer.h"

#include "framework/MySharedData.h"
#include "ui/style/InWindowTooltip.h"
#include "ui/style/SharedTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>

class InternalPlugin;

/** The plug-in editor window of every unit: the header layout around the unit's content, scaled
    to the window; restores and stores the window size and (for the master unit) the skin; owns the
    optional OpenGL context; repaints when moved (the skin's colours follow the screen position);
    and turns a held mouse button into the unit's momentary enable while Live is on.

    Settings live in the shared user tree: the unit node ("width", "height") and, for the master,
    the product node ("UISeedColor", "sat", "contrast", "useGL"). Message thread only. */
class AP_Editor : public juce::AudioProcessorEditor,
                  private SharedTimer
{
public:
    /** Clears the frame buffer; everything else is painted by the components. */
    class CustomOpenGlRenderer : public juce::OpenGLRenderer
    {
    public:
        void newOpenGLContextCreated() override {}
        void renderOpenGL() override;
        void openGLContextClosing() override {}
    };

    /** Takes ownership of the content (null: a plain panel naming the unit). The unit outlives the editor. */
    AP_Editor (juce::Component* content, juce::AudioPluginInstance* unit);
    ~AP_Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Repaints when the window moved on screen. Public for tests. */
    void timerCallback() override;

    /** The process-wide scale for these user areas: the narrowest width over 1280, at most 1. */
    static float globalScaleFor (const juce::Array<juce::Rectangle<int>>& userAreas);
    /** "UISeedColor" text to colour: non-hex characters are skipped. */
    static juce::Colour parseSeedColour (const juce::String& text);
    /** Colour to "UISeedColor" text: lower-case hex without leading zeros. */
    static juce::String formatSeedColour (juce::Colour colour);

    /** Raises the smallest size to the layout's own, so that no text is drawn smaller than the
        screens ask for. For a window whose size the person picks (the Standalone app's); a host's
        window may be smaller and keeps the editor at two thirds of its size there. */
    void keepTextFullSize();

    /** Fills a size a pixel or so off the layout's shape whole rather than asking for another
        size, as the sizes of a window a window manager keeps at the shape come. For the
        Standalone app's window, whose manager is told the shape. */
    void fillSizesNearItsShape();

    /** Called as each frame's construction ends, before whoever asked for the editor places it:
        the Standalone app settles its window's first layout there. Message thread only. */
    static std::function<void (AP_Editor&)> whenMade;

    /** The user-tree node that keeps this unit's window size. */
    juce::ValueTree getUnitNode();
    /** True while the OpenGL context is attached to the frame (whether or not on screen yet). */
    bool isOpenGLAttached() const;

    /** Keeps the layout's aspect ratio; a host's size is never exceeded. */
    FittingConstrainer constrainer;
    AP_Layout layout;
    CustomOpenGlRenderer renderer;
    juce::OpenGLContext openGLContext;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton openGLButton { "openGL" };
    juce::AudioPluginInstance* unit;
    int lastScreenX = 0, lastScreenY = 0;
    int embeddingChecksLeft = embeddingChecks;
    /** Set while the editor has told an embedding window its size again and not yet seen it follow. */
    bool toldSizeAgain = false;
    /** The window's tooltips, in front of the layout (and unscaled by it). */
    InWindowTooltip tooltips { *this };

    /** The width the scale factor is measured against (a full-size screen). */
    static constexpr int referenceScreenWidth = 1280;
    /** A restored window never takes more than this share of the tallest screen's height. */
    static constexpr double maxScreenHeightShare = 0.95;
    /** How often the frame checks whether the window moved. */
    static constexpr int movePollMs = 100;
    /** Size used when the content reports no size at all. */
    static constexpr int fallbackSize = 100;
    /** For how many move polls after the editor first shows an LV2 host's embedding window is
        checked for having failed to follow the editor's size (see EmbeddedWindowSize); once it
        follows, the editor is drawn again whole. */
    static constexpr int embeddingChecks = 50;

private:
    InternalPlugin* internalUnit() const;
    bool isMasterUnit() const;
    void restoreSkin();
    void addOpenGLToggle (bool attached);
    void applyOpeningSize();
    void showOpenGLToggleIfAsked();
    bool fillsSizesNearShape = false;

    /** The layout's size the window last followed. */
    juce::Point<int> lastLayoutSize;
    void storeSettings();

    /** The editor's timers ride on this window's frames, which wake the app anyway. */
    SharedTick::FrameSource frames { nullptr, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
