#include "library/PresetSavePanel.h"

#include "framework/PresetFiles.h"
#include "ui/style/TextContrast.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/SkinColours.h"

namespace
{
constexpr const char* namePlaceholder = "name";
constexpr float captionFontHeight = 15.0f;
} // namespace

PresetSavePanel::PresetSavePanel (InternalPlugin* unitToSave)
    : unit (unitToSave)
{
    jassert (unit != nullptr);
    metaData = unit->getPresetMetaData();
    if (! metaData.hasProperty ("userId"))
        unit->refreshPresetMeta (false);   // queued on the unit's client: opening never waits

    auto name = metaData["preset_name"].toString();
    if (name.isEmpty())
        name = metaData.getProperty ("name", namePlaceholder).toString();
    nameField.setText (name, false);
    nameField.addListener (this);

    const auto packs = unit->getPresetPacks();
    for (int i = 0; i < packs.size(); ++i)
        if (packs[i].isNotEmpty())
            packSelector.addItem (packs[i], i + 1);
    packSelector.addItem (userPackName, packSelector.getNumItems() + 1);

    if (sharedData->isUserAdmin())
    {
        packSelector.setEditableText (true);
        const auto pack = metaData.getProperty ("pack", userPackName).toString();
        for (int i = 0; i < packSelector.getNumItems(); ++i)
            if (packSelector.getItemText (i) == pack)
                packSelector.setSelectedItemIndex (i, juce::dontSendNotification);
    }
    else
    {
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

    setSize (panelWidth, panelHeight);
    setVisible (true);
    startTimer (unitPollMs);
}

PresetSavePanel::~PresetSavePanel()
{
    stopTimer();
    saveButton.removeListener (this);
    nameField.removeListener (this);
}

void PresetSavePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    nameField.setBounds (0, 30, w, 20);
    packSelector.setBounds (0, 75, w, 20);
    tagsField.setBounds (0, 120, w, 20);
    commentsField.setBounds (0, 165, w, 60);
    saveButton.setBounds (0, commentsField.getBottom() + 4, w, 30);
    saveButton.setEnabled (sharedData->getUserId() != -1);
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
    if (unit == nullptr)
        closeForGoneUnit();
}

void PresetSavePanel::closeForGoneUnit()
{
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
    if (b != &saveButton || sharedData->getUserId() == -1)
        return;

    const auto typed = nameField.getText();
    const auto legalName = juce::File::createLegalFileName (typed);
    const auto fileName = PresetFiles::toFileName (legalName);
    // A name of only dots and blanks would make a hidden or dot-named file: no name at all.
    if (typed == namePlaceholder || fileName.isEmpty() || legalName.removeCharacters (". ").isEmpty())
    {
        displayMessageWindow ("You must name the preset");
        return;
    }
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

    unit->updateMetadata (metaData);
    if (! unit->saveCurrentPreset())
    {
        displayMessageWindow ("Save Failed");
        return;
    }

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

    unit->uploadAssets (staff);
    unit->webClient.uploadPreset (metaData, saved);
    unit->addPreset (saved);
    unit->refreshPresetsTree (false);
    setVisible (false);
}
