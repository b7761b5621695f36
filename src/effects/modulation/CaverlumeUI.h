#pragma once

#include "library/ImageBox.h"
#include "library/SearchLayout.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

#include <memory>

class CaverlumeProcessor;

/** The convolution reverb's editor (920 x 460): a large picture of the space whose response is
    loaded, a browser of the effect's presets on the right, the knob panel and the output meter
    (with the "Out" fader) on the left, a button that loads an own response file, and the
    feedback alert. Staff accounts with the debug flag on also get a button that publishes a
    picture of the space and views of the inner compressor and EQ.

    The picture's clip information is asked for on the editor's own web client without waiting:
    the answer is taken when it arrives. Picture uploads go through the same client's queue.
    Message thread only; the processor outlives the editor. */
class CaverlumeUI : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener
{
public:
    static constexpr int editorWidth = 920, editorHeight = 460;
    /** Pictures larger than this are shown but not uploaded. */
    static constexpr juce::int64 maxPictureBytes = 20000000;
    static constexpr int pictureUploadTimeoutMs = 20000;

    /** The overlay raised while the processor's feedback flag is set; a click clears the flag. */
    class FeedbackAlert : public juce::Component,
                          public SharedTimer
    {
    public:
        explicit FeedbackAlert (CaverlumeProcessor& p);
        void timerCallback() override;
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;
        static constexpr int periodMs = 333;
        static constexpr const char* text = "-= Feedback Detected =-";

    private:
        CaverlumeProcessor& processor;
    };

    /** One knob per processor parameter; "Out" is left to the meter's fader. */
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (CaverlumeProcessor& p);
        void paint (juce::Graphics& g) override;
        void resized() override;
        juce::OwnedArray<QV_Slider> sliders;
    };

    explicit CaverlumeUI (CaverlumeProcessor* processor);
    ~CaverlumeUI() override;

    /** Looks up the picture of the loaded response (asked of the web service, else the media
        cache). */
    void refreshUI();
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    /** What the response chooser returned (empty for a cancelled chooser). */
    void impulseChosen (const juce::File& result);
    /** What the picture chooser returned. */
    void pictureChosen (const juce::File& result);
    /** The unit took the own response file the chooser returned. */
    void ownImpulseTaken (const juce::File& result);

    /** The local file for a "thumb_link" (inside the downloads folder only), else none. */
    static juce::File localThumbFile (const juce::String& link);
    /** The media cache's picture base for a preset name (inside the cache only), else none. */
    static juce::File mediaCacheBase (const juce::String& presetName);

    static constexpr const char* notLoadedText = "-= Not Loaded =-";
    /** True from a clip-information request until its answer has been taken. */
    bool isAwaitingClipInfo() const noexcept { return awaitedClip != -1; }
    /** Where the meter's label "Gain" is drawn (over the picture, along the meter's right edge). */
    juce::Rectangle<int> gainLabelArea() const;
    /** What text laid over a point of the editor lies on: the shaded picture, under the feedback
        alert's plate while the alert shows. */
    juce::Colour groundAt (juce::Point<int> p) const;
    /** Tells the meter what its fader's label lies on (after a layout or a change of the alert). */
    void refreshMeterGround();

    CaverlumeProcessor* const processor;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton pictureButton { "art", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton controlsToggle { "controls", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton browserToggle { "controls", juce::DrawableButton::ImageOnButtonBackground };
    AudioLevelIndicator meter;
    /** The picture of the space, downloaded into the downloads folder, with its shade on. */
    ImageBox picture;
    API_Adaptor webClient;
    /** The browser of the unit's presets (the online response pack): a search view with the
        columns "name", "user_name" and "pack_name". */
    SearchLayout browser;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::Component> compressorView, eqView;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    /** Shows no picture (a web address asked for earlier is forgotten too). */
    void clearPicture();
    void lookUpMediaCache();
    void takeClipInfo (const juce::ValueTree& info);
    bool isStaff() const;

    /** The clip whose information was asked for, -1 when no answer is awaited. */
    int awaitedClip = -1;
    juce::uint32 askedAt = 0;
    bool glowing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaverlumeUI)
};
