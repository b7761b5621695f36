/*
 * Turns a filled-in form into a preset file and two uploads. buttonClicked() checks the name,
 * writes the form into metaData, has the unit save, finds the file on disk and registers it, and
 * only then calls startUploads(). Each upload reports through a posted uploadEnded(), which counts
 * pendingUploads down to zero and then hides the panel or leaves the problems on show. Sign-in
 * changes and the upload count meet in refreshSaveState(). A poll of the weak unit reference
 * closes the panel when the unit goes.
 */
#include "library/PresetSavePanel.h"

#include "framework/PresetFiles.h"
#include "online/WebRequest.h"
#include "ui/style/TextContrast.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/SkinColours.h"

namespace
{
// The constructor shows this as the title when the metadata has no name, and buttonClicked()
// refuses it as a name; the match is exact, so "Name" passes.
constexpr const char* namePlaceholder = "name";
constexpr float captionFontHeight = 15.0f;
/** A service's message is shown up to this long. */
constexpr int maxToldText = 200;
/** A save sends the unit's assets and the preset itself. */
constexpr int uploadsPerSave = 2;
} // namespace

PresetSavePanel::PresetSavePanel (InternalPlugin* unitToSave)
    : unit (unitToSave)
{
    // The unit must be alive here, as the constructor uses it throughout; the weak reference is
    // there for its going later.
    jassert (unit != nullptr);
    metaData = unit->getPresetMetaData();
    if (! metaData.hasProperty ("userId"))
        unit->refreshPresetMeta (false);   // queued on the unit's client: opening never waits

    auto name = metaData["preset_name"].toString();
    if (name.isEmpty())
        name = metaData.getProperty ("name", namePlaceholder).toString();
    // The title falls back from "preset_name" to "name" to the placeholder. The last step is for a
    // missing key only: a "name" that is present but empty gives an empty title.
    nameField.setText (name, false);
    nameField.addListener (this);

    const auto packs = unit->getPresetPacks();
    for (int i = 0; i < packs.size(); ++i)
        if (packs[i].isNotEmpty())
            packSelector.addItem (packs[i], i + 1);
    packSelector.addItem (userPackName, packSelector.getNumItems() + 1);

    if (sharedData->isUserAdmin())
    {
        // Staff may type a pack that is not in the list, since buttonClicked() reads the
        // selector's text and not its index.
        packSelector.setEditableText (true);
        const auto pack = metaData.getProperty ("pack", userPackName).toString();
        for (int i = 0; i < packSelector.getNumItems(); ++i)
            if (packSelector.getItemText (i) == pack)
                packSelector.setSelectedItemIndex (i, juce::dontSendNotification);
    }
    else
    {
        // The selector is for show here: buttonClicked() files a non-staff save under userPackName
        // whatever it displays.
        packSelector.setEditableText (false);
        packSelector.setEnabled (false);
        packSelector.setSelectedItemIndex (packSelector.getNumItems() - 1, juce::dontSendNotification);
    }

    // Hints, not texts: a field left alone saves empty rather than saving its hint.
    tagsField.setText (metaData["tags"].toString(), false);
    tagsField.setTextToShowWhenEmpty ("tags", dimmedReadableOn (findColour (skinColour06), tagsField.findColour (juce::TextEditor::backgroundColourId), tagsField));
    commentsField.setText (metaData["comments"].toString(), false);
    commentsField.setTextToShowWhenEmpty ("comments", dimmedReadableOn (findColour (skinColour06), commentsField.findColour (juce::TextEditor::backgroundColourId), commentsField));
    commentsField.setMultiLine (true, true);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.addListener (this);

    userBox = std::make_unique<UserInfoBox> (0);
    userBox->setUser (sharedData->userTree);

    for (auto* c : std::initializer_list<juce::Component*> { &packSelector, &nameField, &tagsField, &commentsField,
                                                              &saveButton, userBox.get() })
        addAndMakeVisible (c);

    // JUCE keeps listeners with the ValueTree object they were added to, so the panel listens
    // through a handle of its own that lives as long as it does.
    userTree = sharedData->userTree;
    userTree.addListener (this);

    // setSize() runs resized(), which places userBox, so that box must exist by now.
    setSize (panelWidth, panelHeight);
    setVisible (true);
    startTimer (unitPollMs);
}

PresetSavePanel::~PresetSavePanel()
{
    userTree.removeListener (this);
    stopTimer();
    saveButton.removeListener (this);
    nameField.removeListener (this);
}

// A ValueTree listener also hears changes in child trees, hence the test that the changed tree is
// the user's own node.
void PresetSavePanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // A sign-in or sign-out anywhere turns saving on or off at once.
    if (tree == userTree && key == juce::Identifier ("id"))
        refreshSaveState();
}

void PresetSavePanel::refreshSaveState()
{
    saveButton.setEnabled (unit != nullptr && sharedData->getUserId() != -1 && ! isUploading());
    // paint() draws the status line from the same state as the button, so both are refreshed
    // together.
    repaint();
}

// The order sets the priority: the first upload may have failed while the second still runs, and
// that problem waits until both have ended. Problems stay, even after a sign-out, until the next
// save clears them.
juce::String PresetSavePanel::getStatusText() const
{
    if (isUploading())
        return "Uploading...";
    if (! uploadProblems.isEmpty())
        return "Saved on this computer. " + uploadProblems.joinIntoString (". ");
    if (sharedData->getUserId() == -1)
        return signedOutText;
    return {};
}

void PresetSavePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    nameField.setBounds (0, 30, w, 20);
    packSelector.setBounds (0, 75, w, 20);
    tagsField.setBounds (0, 120, w, 20);
    commentsField.setBounds (0, 165, w, 60);
    saveButton.setBounds (0, commentsField.getBottom() + 4, w, 30);
    refreshSaveState();
    userBox->setBounds (4, h - 104, w - 8, 100);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    refreshColors();
    g.setFont (juce::Font (captionFontHeight, juce::Font::italic));
    g.setColour (captionColour (*this));
    const int w = nameField.getWidth(), ch = (int) captionFontHeight;
    g.drawText ("Title ", 0, nameField.getY() - 17, w, ch, juce::Justification::centredLeft, true);
    g.drawText ("Pack", 0, packSelector.getY() - 15, w, ch, juce::Justification::centredLeft, true);
    g.drawText ("Tags", 0, tagsField.getY() - 15, w, ch, juce::Justification::centredLeft, true);
    g.drawText ("Comments ", 0, commentsField.getY() - 15, w, ch, juce::Justification::centredLeft, true);
    g.drawText ("Preset by ", 4, userBox->getY() - 16, getWidth() - 8, ch, juce::Justification::centredLeft, true);
    g.setColour (findColour (skinColour20));
    g.fillRect (0, userBox->getY() - 1, getWidth(), 1);

    if (const auto status = getStatusText(); status.isNotEmpty())
    {
        const bool problem = ! uploadProblems.isEmpty() && ! isUploading();
        const auto ground = groundUnder (*this);
        g.setColour (problem ? readableOn (juce::Colours::red, ground, *this) : captionColour (*this));
        g.setFont (juce::Font (captionFontHeight));
        // At the panel's height of 420 the button ends at 259 and userBox starts at 316, so the
        // status gets 316 - 20 - 263 = 33 px; the 20 px keep it clear of the "Preset by" caption.
        const int top = saveButton.getBottom() + 4;
        g.drawFittedText (status, 0, top, getWidth(), userBox->getY() - 20 - top, juce::Justification::centredTop, 4);
    }
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
}

void PresetSavePanel::textEditorReturnKeyPressed (juce::TextEditor&)
{
    repaint();
}

void PresetSavePanel::timerCallback()
{
    // A weak reference empties without telling its holder, so it has to be polled.
    if (unit == nullptr)
        closeForGoneUnit();
}

void PresetSavePanel::closeForGoneUnit()
{
    // Without this each further tick would post another hide. The hide itself is posted because it
    // closes the framing window while a button or timer callback of this panel may still be
    // running.
    stopTimer();
    saveButton.setEnabled (false);
    juce::Component::SafePointer<PresetSavePanel> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* panel = self.getComponent())
            panel->setVisible (false);
    });
}

void PresetSavePanel::buttonClicked (juce::Button* b)
{
    if (unit == nullptr)
        return closeForGoneUnit();
    // A second save during uploads would reset pendingUploads, and the late answers of the first
    // would then be counted as its own.
    if (b != &saveButton || sharedData->getUserId() == -1 || isUploading())
        return;

    const auto typed = nameField.getText();
    // Characters a file name cannot hold are dropped, so "A/B: Lead" becomes "AB Lead"; that form
    // goes into the metadata.
    const auto legalName = juce::File::createLegalFileName (typed);
    const auto fileName = PresetFiles::toFileName (legalName);
    // A name of only dots and blanks would make a hidden or dot-named file: no name at all.
    if (typed == namePlaceholder || fileName.isEmpty() || legalName.removeCharacters (". ").isEmpty())
    {
        displayMessageWindow ("You must name the preset");
        return;
    }
    // Said before anything is written or sent: a name cut here or refused by the market would
    // leave the file and the market's record under different names.
    if (const auto problem = nameLengthProblem (typed); problem.isNotEmpty())
    {
        displayMessageWindow (problem);
        return;
    }
    // The click is dropped without a message; the fields keep their text for another try.
    if (unit->isLoading() || unit->isSaving())
        return;

    const bool staff = sharedData->isUserAdmin();
    metaData.setProperty ("name", legalName, nullptr);
    metaData.setProperty ("preset_name", legalName, nullptr);
    metaData.setProperty ("tags", tagsField.getText(), nullptr);
    metaData.setProperty ("group", "", nullptr);
    metaData.setProperty ("comments", commentsField.getText(), nullptr);
    metaData.setProperty ("pack", staff ? packSelector.getText() : juce::String (userPackName), nullptr);
    metaData.setProperty ("product_name", unit->getName(), nullptr);
    metaData.setProperty ("product_version", juce::String (MySharedData::productVersion, 2), nullptr);

    // saveCurrentPreset() is given no name or tags, so the unit must hold the new metadata before
    // it is called.
    unit->updateMetadata (metaData);
    if (! unit->saveCurrentPreset())
    {
        displayMessageWindow ("Save Failed");
        return;
    }

    // The save reports success but not the path, so the file is looked up by name in the unit's
    // preset folder and those below it. With no match the File stays empty and fails the check
    // after the loop.
    juce::File saved;
    for (const auto& entry : juce::RangedDirectoryIterator (unit->getUnitPresetFolder(), true,
                                                            fileName + PresetFiles::extension, juce::File::findFiles))
    {
        saved = entry.getFile();
        break;
    }
    if (! saved.existsAsFile())
    {
        displayMessageWindow ("Save Failed");
        return;
    }

    // The file is the unit's from here on, whatever becomes of the uploads.
    unit->addPreset (saved);
    unit->refreshPresetsTree (false);
    startUploads (saved, staff);
}

juce::String PresetSavePanel::nameLengthProblem (const juce::String& typed)
{
    // Characters are counted in the typed text because the legal name is already cut to 128 and
    // could never be over. Bytes are counted in the legal name: 100 times "é" is 200 bytes and
    // fits, 101 times is 202 and does not.
    const auto characters = typed.length();
    const auto bytes = (int) juce::File::createLegalFileName (typed).getNumBytesAsUTF8();
    if (characters <= maxNameCharacters && bytes <= maxNameBytes)
        return {};
    return "The name is too long: at most " + juce::String (maxNameCharacters) + " characters and "
           + juce::String (maxNameBytes) + " bytes (this one has " + juce::String (characters) + " characters, "
           + juce::String (bytes) + " bytes)";
}

void PresetSavePanel::startUploads (const juce::File& saved, bool staff)
{
    uploadProblems.clear();
    // Set before either upload starts, because uploadEnded() ignores answers while the count is 0.
    pendingUploads = uploadsPerSave;
    refreshSaveState();

    juce::Component::SafePointer<PresetSavePanel> safe (this);
    // This may run on a worker, so it only posts. The SafePointer is tested on the message thread,
    // where it is empty if the panel was deleted meanwhile.
    auto endedHere = [safe] (const juce::String& problem)
    {
        juce::MessageManager::callAsync ([safe, problem]
        {
            if (safe != nullptr)
                safe->uploadEnded (problem);
        });
    };

    unit->uploadAssetsTelling (staff, endedHere);

    // Sent as a job of the unit's own client rather than queued on it, so the answer is known
    // here; the client then keeps it as any reply of its own. The unit's client outlives the
    // panel, so an answer that comes after the panel closed still reaches the unit.
    const auto request = API_Adaptor::presetUploadRequest (metaData.createCopy(), saved);
    auto* client = &unit->webClient;
    client->addJob ([client, request, endedHere]
    {
        const auto reply = WebRequest::send (request, WebRequest::Method::post, presetUploadTimeoutMs);
        // Text that is not JSON parses to an empty value with no message and no "id". Such a page
        // with status 200 therefore ends as "names no stored preset", and with status 500 as
        // "refused: status 500".
        const auto answer = juce::JSON::parse (reply.text);
        const auto message = answer.getProperty ("error_message", {}).toString().trim().substring (0, maxToldText);
        juce::String problem;
        if (! reply.connected || reply.text.trim().isEmpty())
            problem = "Preset upload got no answer";
        else if (reply.status >= 400 || message.isNotEmpty())
            problem = "Preset upload refused: " + (message.isNotEmpty() ? message : "status " + juce::String (reply.status));
        else if (! answer.hasProperty ("id"))
            problem = "Preset upload got an answer that names no stored preset";

        // The client keeps the reply whatever the outcome, and does so before the panel is told.
        client->saveResponse (request, reply.text, reply.status);
        client->sendChangeMessage();
        endedHere (problem);
    });
}

// Each upload has to report exactly once: the first answer takes the count from 2 to 1 and
// returns, the second reaches 0 and decides. Any problem keeps the panel open with the save button
// usable again.
void PresetSavePanel::uploadEnded (const juce::String& problem)
{
    if (pendingUploads <= 0)
        return;
    if (problem.isNotEmpty())
        uploadProblems.add (problem);
    if (--pendingUploads > 0)
        return;
    if (uploadProblems.isEmpty())
    {
        setVisible (false);
        return;
    }
    refreshSaveState();
}
