/*
 * Shows the reverb's editor: a picture of the space with the controls, a preset browser, an output
 * meter and a feedback alert laid over it. A change message from the processor makes refreshUI ask
 * the web client for the clip's details; the matching answer comes back through
 * changeListenerCallback and decides which picture appears. Button states are turned into
 * visibility in resized, which is therefore also called after a toggle. The audio thread's
 * feedback flag is polled by the alert's timer, and paintOverChildren follows it with the meter's
 * glow. Text colours depend on what lies beneath, so groundAt supplies that colour and has to know
 * whether the alert is showing.
 */
#include "effects/modulation/CaverlumeUI.h"

#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/modulation/Caverlume.h"
#include "framework/PresetFiles.h"
#include "framework/globals.h"
#include "library/ValueTreeTable.h"
#include "online/WebSettings.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

namespace
{
constexpr int toggleSize = 25, browserToggleSize = 20, loadSize = 20, gap = 4, meterWidth = 25;
constexpr int gainLabelLength = 200, gainLabelThickness = 20;
constexpr int stripWidth = 70, overlayWidth = 400, overlayHeight = 40;
constexpr float overlayFontHeight = 22.0f;
/** The middle of the strip at the top of the meter where its fader writes its value. */
constexpr int faderLabelMiddle = 6;
/** The media cache's folder of the effect's pictures: "30" / pack. */
const char* const mediaKind = "30";
const char* const clipInfoPath = "audioclip/get_audio_info/";
const char* const thumbnailPath = "audioclip/set_audio_thumbnail/";

// Leaves the button without an image when there is no skin. DrawableButton keeps copies of the
// images it is given, so the local copy may go at the end of the block.
void setIcon (juce::DrawableButton& button, juce::DrawablePath StyleSheet::*icon)
{
    if (auto* skin = StyleSheet::get())
    {
        auto copy = (skin->*icon).createCopy();
        button.setImages (copy.get(), nullptr, copy.get());
    }
}

// Looks for each word inside the extension, ignoring case, so "aif" also accepts ".aiff". A name
// without an extension matches nothing.
bool extensionContainsAny (const juce::File& file, std::initializer_list<const char*> words)
{
    const auto ext = file.getFileExtension();
    for (auto* w : words)
        if (ext.containsIgnoreCase (w))
            return true;
    return false;
}

// Also the key under which changeListenerCallback finds the answer, so it must match the address
// the clip request is sent to.
juce::URL clipInfoURL()
{
    return juce::URL (apiBaseAddress() + clipInfoPath);
}

/** The see-through plate an overlay's text lies on. */
juce::Colour overlayPlate (const juce::Component& c) { return c.findColour (skinColour00).withAlpha (0.7f); }

// `under` is the colour below the plate. The plate is see-through, so the text colour is chosen
// against the two combined and not against the plate alone.
void drawOverlayText (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> box, const juce::String& text, juce::Colour under)
{
    const auto plate = overlayPlate (c);
    g.setColour (plate);
    g.fillRect (box);
    g.setColour (readableOn (juce::Colours::darkorange, under.overlaidWith (plate), c));
    g.setFont (overlayFontHeight);
    g.drawText (text, box, juce::Justification::centred);
}
} // namespace

//==============================================================================
CaverlumeUI::FeedbackAlert::FeedbackAlert (CaverlumeProcessor& p)
    : processor (p)
{
    setVisible (false);
    // The audio thread only sets an atomic flag and sends no message, so the alert has to look for
    // it.
    startTimer (periodMs);
}

// Only ever shows the alert; hiding it is left to mouseDown. Once visible, further ticks do
// nothing.
void CaverlumeUI::FeedbackAlert::timerCallback()
{
    if (! isVisible() && processor.feedbackDetected.load())
    {
        setVisible (true);
        repaint();
        // The visible plate darkens or tints what lies under the fader's label, so its text colour
        // has to be worked out again.
        if (auto* editor = findParentComponentOfClass<CaverlumeUI>())
            editor->refreshMeterGround();
        if (auto* parent = getParentComponent())
            parent->repaint();
    }
}

void CaverlumeUI::FeedbackAlert::paint (juce::Graphics& g)
{
    if (processor.feedbackDetected.load())
    {
        // The alert lies over the editor's shaded picture.
        const auto* editor = findParentComponentOfClass<CaverlumeUI>();
        // Taken in the parent's coordinates, which match the picture's own because both fill the
        // editor from its top left corner.
        const auto centre = getBounds().getCentre();
        drawOverlayText (g, *this, getLocalBounds(), text, editor != nullptr ? editor->picture.groundAt (centre.toFloat()) : groundUnder (*this));
    }
}

void CaverlumeUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // Lets the processor sound again, as it outputs silence while the flag is up. The flag and the
    // visibility change before the refresh below, because groundAt reads both.
    processor.feedbackDetected = false;
    setVisible (false);
    if (auto* editor = findParentComponentOfClass<CaverlumeUI>())
        editor->refreshMeterGround();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

//==============================================================================
CaverlumeUI::ParamPanel::ParamPanel (CaverlumeProcessor& p)
{
    // One slider per parameter in the order of ParamIndex; resized places them by that position.
    for (int i = 0; i < p.getNumRegisteredParams(); ++i)
    {
        auto* param = p.getControlParameter (i);
        auto* slider = sliders.add (new QV_Slider (param));
        slider->alwaysKnob = true;
        slider->setName (param->getName (100));
        addAndMakeVisible (slider);
    }
}

void CaverlumeUI::ParamPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto body = findColour (skinColour00).withAlpha (0.9f);
    g.setColour (body);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);
    // A radial gradient whose outer hue shifts slightly with the width: a panel 150 wide turns it
    // by 0.01.
    juce::ColourGradient rim (body.brighter (0.35f), 0.2f * w, 0.2f * h,
                              body.darker (0.25f).withRotatedHue (w / 15000.0f), 0.9f * w, 0.9f * h, true);
    g.setGradientFill (rim);
    for (float inset : { 1.5f, 0.75f })
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (inset), 4.0f, 1.5f);
}

// Gives the first three knobs larger cells and fits the next four below. With eight sliders and a
// height of 560 the upper cells are 92 high and start at 0, 92 and 184; the lower ones start at
// 276 and are 69 high, each knob 4 less than its cell.
void CaverlumeUI::ParamPanel::resized()
{
    const int n = sliders.size();
    // The division below uses n - 2, which would be zero for two sliders, and the first loop needs
    // three.
    if (n < 3)
        return;
    const int w = getWidth(), h = getHeight();
    const int c = (h - 8) / (n - 2);
    int bottom = 0;
    for (int i = 0; i < 3; ++i)
    {
        sliders[i]->setBounds (4, i * c, w - 8, c - 4);
        sliders[i]->showLabels();
        bottom = sliders[i]->getBottom();
    }
    const int e = bottom + 4;
    const int f = (h - e - 8) / 4;
    // Stops before the last slider, which keeps its empty bounds and so does not show.
    for (int i = 3; i <= n - 2; ++i)
    {
        sliders[i]->setBounds (4, e + (i - 3) * f, w - 8, f - 4);
        sliders[i]->showLabels();
    }
    // The last control ("Out") is played on the meter's fader.
}

//==============================================================================
CaverlumeUI::CaverlumeUI (CaverlumeProcessor* p)
    : processor (p),
      meter (nullptr, nullptr),
      browser (p),
      feedbackAlert (*p),
      paramPanel (*p)
{
    // The meter reads the processor's atomics directly, so the processor must outlive this editor.
    meter.setSources (&processor->outputLevels[0], &processor->outputLevels[1]);
    // The fader takes the meter's name: it plays "Out", not the meter's own "Volume".
    auto* out = processor->getControlParameter (CaverlumeProcessor::outIndex);
    meter.setName (out->getName (100));
    meter.addSliderParam (out, false);

    picture.folder = downloadDirectory;
    picture.drawShade = true;
    picture.setOpaque (true);
    addAndMakeVisible (picture);

    struct ButtonLook { juce::DrawableButton* button; juce::DrawablePath StyleSheet::*icon; juce::Colour colour; bool toggles; const char* tip; };
    const ButtonLook looks[] {
        { &loadButton, &StyleSheet::skinIcon56, juce::Colours::black, false, "Load IR\nLoad your own impulse responses!" },
        { &pictureButton, &StyleSheet::skinIcon63, juce::Colours::green, false, "Image\nAdd an image of the space" },
        { &controlsToggle, &StyleSheet::skinIcon68, juce::Colours::green, true, "Show Controls" },
        { &browserToggle, &StyleSheet::skinIcon61, juce::Colours::orange, true, "Show Browser" },
    };
    for (const auto& look : looks)
    {
        setIcon (*look.button, look.icon);
        look.button->setColour (juce::DrawableButton::backgroundColourId, look.colour);
        look.button->setColour (juce::DrawableButton::backgroundOnColourId, look.colour);
        if (look.toggles)
            look.button->setColour (skinColour20, look.colour);
        look.button->setClickingTogglesState (look.toggles);
        look.button->setTooltip (look.tip);
        look.button->addListener (this);
        // Buttons start hidden. The two toggles are shown just below, while the others get their
        // visibility from resized.
        addChildComponent (*look.button);
    }
    controlsToggle.setVisible (true);
    browserToggle.setVisible (true);

    paramPanel.setAlpha (0.85f);
    addChildComponent (paramPanel);
    addChildComponent (meter);
    browser.table->setColumnNames ({ "name", "user_name", "pack_name" });
    browser.setAlpha (0.9f);
    addChildComponent (browser);

    // These views exist for staff only, and resized tests `compressorView` to learn whether they
    // were made. The rights are read once here, so a later login shows them only in a new editor.
    if (isStaff())
    {
        compressorView = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
        // The EQ unit hands over ownership of its component and may return none, hence the null
        // tests wherever it is used.
        eqView.reset (processor->eq.createNativeUI());
        addChildComponent (*compressorView);
        if (eqView != nullptr)
            addChildComponent (*eqView);
        addChildComponent (pictureButton);
    }

    glow.setGlowProperties (2.0f, juce::Colours::white);
    addChildComponent (feedbackAlert);

    // Registered before refreshUI sends its request, so that the answer cannot arrive unheard.
    webClient.addChangeListener (this);
    refreshUI();
    // Triggers resized, which places every child, so it comes after they have all been created.
    setSize (editorWidth, editorHeight);
    processor->addChangeListener (this);
}

CaverlumeUI::~CaverlumeUI()
{
    processor->removeChangeListener (this);
    webClient.removeChangeListener (this);
    // The meter points to `glow`, a member of this editor, and must let go of it before the
    // members are destroyed.
    meter.setComponentEffect (nullptr);
    chooser.reset();
}

void CaverlumeUI::clearPicture()
{
    // Both sources are emptied: the address a picture may still be fetched from and the image
    // already shown.
    picture.setImageURL ({});
    picture.setImage ({});
}

bool CaverlumeUI::isStaff() const
{
    return sharedData->isUserAdmin();
}

//==============================================================================
void CaverlumeUI::refreshUI()
{
    const int id = processor->getAssetId();
    if (id == -1)
    {
        // Without an asset there is nothing to ask for, and an answer still on its way for the
        // former clip will be ignored.
        awaitedClip = -1;
        clearPicture();
        return;
    }
    // The clip and the time are noted before the request goes out, so that even a quick answer is
    // recognised.
    awaitedClip = id;
    askedAt = API_Adaptor::now();
    webClient.getClipInfo (id, false, false);
}

void CaverlumeUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The editor listens to two sources. Any other than the web client is the processor, whose
    // preset has changed.
    if (source != &webClient)
    {
        refreshUI();
        return;
    }
    if (awaitedClip == -1)
        return;

    const auto reply = webClient.getMostRecentResponseOfType (clipInfoURL());
    // Skips an answer older than the request. Taking the difference as a signed 32-bit number
    // keeps the order right when the counter wraps: asked at 0xFFFFFFF0 and answered at 0x10 gives
    // 32, not a huge negative value.
    if ((juce::int32) (reply.time - askedAt) < 0)
        return;
    const auto& names = reply.url.getParameterNames();
    const auto& values = reply.url.getParameterValues();
    const int asked = names.indexOf ("id");
    // An answer about another clip leaves `awaitedClip` set, so the right one can still come.
    if (asked < 0 || values[asked].getIntValue() != awaitedClip)
        return;

    // Cleared first, so later messages from the web client do not handle the same answer again.
    awaitedClip = -1;
    takeClipInfo (reply.tree);
}

// Maps a picture's link to its place below the downloads folder, with escapes such as %20 turned
// back into characters. Gives an empty File when the link has no path or, through parts such as
// "..", leads outside that folder.
juce::File CaverlumeUI::localThumbFile (const juce::String& link)
{
    const auto subPath = juce::URL::removeEscapeChars (juce::URL (link).getSubPath (false));
    if (subPath.isEmpty())
        return {};
    const auto file = downloadDirectory.getChildFile (subPath);
    return file.isAChildOf (downloadDirectory) ? file : juce::File();
}

// The path of a preset's cached picture without its extension, which lookUpMediaCache adds. Spaces
// are dropped, so "Caverlume Hall" is looked up as "CaverlumeHall". A name that is empty or leads
// out of the folder gives an empty File.
juce::File CaverlumeUI::mediaCacheBase (const juce::String& presetName)
{
    const auto folder = mediaDirectory.getChildFile (mediaKind).getChildFile (CaverlumeProcessor::packName);
    const auto name = PresetFiles::toFileName (presetName.removeCharacters (" "));
    if (name.isEmpty())
        return {};
    const auto base = folder.getChildFile (name);
    return base.isAChildOf (folder) ? base : juce::File();
}

// Picks the picture in order: no link leads to the media cache, a link without a usable local path
// clears the picture, a file already on disk is shown directly, and otherwise the link itself is
// handed to the picture.
void CaverlumeUI::takeClipInfo (const juce::ValueTree& info)
{
    const auto link = info["thumb_link"].toString();
    if (link.isEmpty())
    {
        lookUpMediaCache();
        return;
    }
    const auto local = localThumbFile (link);
    if (local == juce::File())
    {
        clearPicture();
        return;
    }
    if (local.existsAsFile())
    {
        picture.setImageFile (local);
        processor->getPresetMetaData().setProperty ("thumb_fileName", local.getFileName(), nullptr);
        return;
    }
    picture.setImageURL (link);
}

void CaverlumeUI::lookUpMediaCache()
{
    const auto base = mediaCacheBase (processor->getPresetMetaData()["preset_name"].toString());
    if (base != juce::File())
    {
        // The first match wins, so a .png hides a .jpg of the same name. The capital form is
        // listed for file systems that tell case apart.
        for (auto* ext : { ".png", ".jpeg", ".jpg", ".JPG" })
        {
            const auto file = base.withFileExtension (ext);
            if (file.existsAsFile())
            {
                picture.setImageFile (file);
                return;
            }
        }
    }
    clearPicture();
}

//==============================================================================
void CaverlumeUI::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
    {
        // Kept in a member because launchAsync returns at once and the chooser has to live until
        // the user has answered.
        chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.wav;*.aif;*.aiff;*.mp3");
        // The editor may be closed while the dialog is open; the pointer is then null and the
        // choice is dropped.
        juce::Component::SafePointer<CaverlumeUI> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  if (safe != nullptr)
                                      safe->impulseChosen (fc.getResult());
                              });
    }
    else if (button == &pictureButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Choose A Picture Of The Space", juce::File(), "*.png;*.jpeg;*.jpg");
        juce::Component::SafePointer<CaverlumeUI> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  if (safe != nullptr)
                                      safe->pictureChosen (fc.getResult());
                              });
    }
    else if (button == &controlsToggle || button == &browserToggle)
    {
        // The button has already changed its state by now, and resized reads it to show or hide
        // the panel and the browser.
        resized();
    }
}

void CaverlumeUI::impulseChosen (const juce::File& result)
{
    // A cancelled dialog gives an empty path. The dialog also lets folders be picked, and one
    // without a matching extension is turned away here.
    if (result.getFullPathName().isEmpty() || ! extensionContainsAny (result, { "wav", "aif", "mp3", "aiff" }))
        return;
    // Read and converted off the message thread; a file that cannot serve leaves the preset as
    // it was (the unit says why).
    processor->loadOwnImpulseInBackground (result, [self = juce::Component::SafePointer<CaverlumeUI> (this), result] (bool taken)
    {
        // Called on the message thread once the file is settled. The editor may have closed by
        // then, in which case the preset has still changed and only the follow-up here is skipped.
        if (taken && self != nullptr)
            self->ownImpulseTaken (result);
    });
}

// Runs after the processor has renamed the preset after the file, so saving and the lookup by
// `name` refer to the new preset.
void CaverlumeUI::ownImpulseTaken (const juce::File& result)
{
    clearPicture();
    repaint();

    // For other users the work ends here: the preset stays unsaved until they save it themselves.
    if (! isStaff())
        return;
    const auto name = result.getFileNameWithoutExtension();
    if (! processor->saveCurrentPreset())
        return;
    const auto written = processor->getFileForPreset (name);
    if (written.existsAsFile())
        processor->webClient.uploadPreset (processor->getPresetMetaData(), written);
}

void CaverlumeUI::pictureChosen (const juce::File& result)
{
    if (result.getFullPathName().isEmpty() || ! extensionContainsAny (result, { "png", "jpg", "jpeg" }))
        return;
    // Shown at once from the local path, whether or not the upload below goes ahead.
    picture.setImageURL (result.getFullPathName());

    const int id = processor->getAssetId();
    // The picture is sent only for a preset with an id and a clip to attach it to, and only if the
    // file exists and is no larger than `maxPictureBytes`.
    if (! processor->getPresetMetaData().hasProperty ("id") || id == -1 || ! result.existsAsFile()
        || result.getSize() > maxPictureBytes)
        return;

    const auto mime = result.hasFileExtension ("png") ? "image/png" : "image/jpeg";
    const auto url = juce::URL (apiBaseAddress() + thumbnailPath)
                         .withParameter ("id", juce::String (id))
                         .withFileToUpload ("thumb_file", result, mime);
    // The job holds its own copy of the address and nothing of the editor, which may close during
    // the upload. The reply is not looked at.
    webClient.addJob ([url] { API_Adaptor::fetchText (url, pictureUploadTimeoutMs); });
}

//==============================================================================
void CaverlumeUI::resized()
{
    const int w = getWidth(), h = getHeight();
    picture.setBounds (0, 0, w, h);
    picture.toBack();

    controlsToggle.setBounds (gap, gap, toggleSize, toggleSize);
    const bool controls = controlsToggle.getToggleState();
    paramPanel.setBounds (gap, controlsToggle.getBottom() + gap, w / 8, h - gap - (controlsToggle.getBottom() + gap));
    paramPanel.setVisible (controls);

    browserToggle.setBounds (w - 24, gap, browserToggleSize, browserToggleSize);
    browserToggle.setAlwaysOnTop (true);
    const bool browsing = browserToggle.getToggleState();
    const int browserY = browserToggle.getBottom() + gap;
    // Takes the right 30 percent: an editor 1000 wide puts the browser at x = 700 with a width of
    // 300.
    browser.setBounds ((int) (0.7 * w), browserY, (int) (0.3 * w), h - gap - browserY);
    browser.setVisible (browsing);
    // Sits just above the browser's left edge, so it must be placed after the browser. The two
    // show and hide together.
    loadButton.setBounds (browser.getX(), browser.getY() - 24, loadSize, loadSize);
    loadButton.setAlwaysOnTop (true);
    loadButton.setVisible (browsing);

    // Read at each layout, so a change of the debug setting shows at the next call of resized.
    const bool staffViews = isStaff() && sharedData->debugViewShown.load();
    if (compressorView != nullptr)
    {
        pictureButton.setBounds (w / 2 - 140, h - 34, 30, 30);
        pictureButton.toFront (false);
        pictureButton.setVisible (staffViews);
        compressorView->setBounds (100, h - 100, 100, 100);
        compressorView->setVisible (staffViews);
        if (eqView != nullptr)
        {
            eqView->setBounds (300, 50, 300, 300);
            eqView->setVisible (staffViews);
        }
    }

    feedbackAlert.setBounds (getLocalBounds());
    // The alert covers the whole editor to catch the click. The meter is brought forward after it,
    // so its fader stays on top and within reach.
    feedbackAlert.toFront (false);

    // Placed from the panel's right edge even when the panel is hidden. At a height of 600 it
    // starts at 400 and is 200 - gap high.
    meter.setBounds (paramPanel.getRight() + gap, 2 * h / 3, meterWidth, h / 3 - gap);
    // Reads the meter's bounds, so it has to follow setBounds.
    refreshMeterGround();
    meter.setVisible (controls || processor->feedbackDetected.load());
    meter.toFront (false);
}

void CaverlumeUI::paint (juce::Graphics& g)
{
    g.setColour (findColour (skinColour00).withAlpha (0.5f));
    g.fillRect (0, 0, stripWidth, getHeight());
}

// The colour behind a point given in editor coordinates, with the alert's plate laid over the
// picture's colour while the alert shows. The flag is tested as well as the visibility because the
// alert paints its plate only while the flag is up.
juce::Colour CaverlumeUI::groundAt (juce::Point<int> p) const
{
    const auto ground = picture.groundAt ((p - picture.getPosition()).toFloat());
    const bool alertShows = feedbackAlert.isVisible() && processor->feedbackDetected.load();
    return alertShows ? ground.overlaidWith (overlayPlate (*this)) : ground;
}

void CaverlumeUI::refreshMeterGround()
{
    // The fader's value label lies over the picture at the meter's top, not on a panel.
    meter.setColour (textGroundColourId, groundAt ({ meter.getBounds().getCentreX(), meter.getY() + faderLabelMiddle }));
}

// The label's place as it appears on screen, standing upright. paintOverChildren draws the text
// lying down and turns it into this area.
juce::Rectangle<int> CaverlumeUI::gainLabelArea() const
{
    return { meter.getRight(), meter.getBottom() - gainLabelLength, gainLabelThickness, gainLabelLength };
}

void CaverlumeUI::paintOverChildren (juce::Graphics& g)
{
    // The picture covers the editor, so the meter's label goes over it, read upwards along the
    // meter's right edge where no control sits.
    if (meter.isVisible())
    {
        const auto area = gainLabelArea();
        const juce::Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise about the area's bottom left corner. The flat rectangle
        // drawn below that corner, 200 long and 20 thick, lands on the area as 20 wide and 200
        // high.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) area.getX(), (float) area.getBottom()));
        g.setColour (readableOn (findColour (skinColour06), groundAt (area.getCentre()), *this));
        g.setFont (12.0f);
        g.drawText ("Gain", juce::Rectangle<int> (area.getX(), area.getBottom(), gainLabelLength, gainLabelThickness),
                    juce::Justification::centred);
    }

    const juce::File playing (processor->convolution.getImpulseFile());
    // The convolution unit names a response file that is no longer on disk. An empty path means
    // that no file is named, and then there is nothing to report.
    if (playing.getFullPathName().isNotEmpty() && ! playing.existsAsFile())
    {
        // Cleared only when there is something to clear, since changing the picture on each paint
        // would call for yet another paint.
        if (picture.mainImage.isValid() || picture.getImageURL().isNotEmpty())
            clearPicture();
        const auto box = juce::Rectangle<int> (overlayWidth, overlayHeight).withCentre (getLocalBounds().getCentre());
        drawOverlayText (g, *this, box, notLoadedText, groundAt (box.getCentre()));
    }

    const bool feedback = processor->feedbackDetected.load();
    if (feedback)
    {
        // `glowing` remembers what has been applied, so the effect is set once when the flag goes
        // up and not on each paint.
        if (! glowing)
        {
            glow.setGlowProperties (3.0f, juce::Colours::orange);
            meter.setComponentEffect (&glow);
            // Shown even with the controls hidden, so that the user can reach the fader.
            meter.setVisible (true);
            meter.repaint();
            glowing = true;
        }
        const juce::Rectangle<int> note (meter.getRight() + gap, meter.getBottom() - 20, 100, 20);
        g.setColour (readableOn (juce::Colours::orange, groundAt (note.getCentre()), *this));
        g.setFont (14.0f);
        g.drawText ("Volume lowered", note, juce::Justification::centredLeft);
    }
    else if (glowing)
    {
        meter.setComponentEffect (nullptr);
        // Once the flag is cleared, the meter goes back to following the controls toggle.
        meter.setVisible (controlsToggle.getToggleState());
        glowing = false;
    }
    refreshMeterGround();   // for the next paint, should the skin have changed
}
