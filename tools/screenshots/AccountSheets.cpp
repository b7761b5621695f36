// The account screens: the login panel in both tabs with a typed password, the profile page
// with a picture, the info box at its two heights, and the save panel for staff and others.

#include "Sheets.h"

#include "effects/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "library/PresetSavePanel.h"
#include "online/LoginLayout.h"
#include "online/UserBox.h"
#include "online/WebSettings.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Web requests the screens make go to a closed local port: the sheets show no network state. */
struct Offline
{
    Offline() : previous (apiBaseAddress()) { setApiBaseAddress ("http://127.0.0.1:9/"); }
    ~Offline()
    {
        shared->userTree.removeAllProperties (nullptr);
        setApiBaseAddress (previous);
    }

    void signIn (bool staff)
    {
        shared->settingsFile->setValue (MySharedData::staffListKey, staff ? "@staff.example" : "");
        shared->userTree.setProperty ("id", 42, nullptr).setProperty ("userId", 42, nullptr)
            .setProperty ("email", staff ? "editor@staff.example" : "dj@example.com", nullptr)
            .setProperty ("user_name", "dj_one", nullptr).setProperty ("name", "DJ One", nullptr)
            .setProperty ("headline", "Scratch and cut", nullptr);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::String previous;
};

/** A stand-in photo: a warm gradient with a pale disc. */
juce::Image samplePicture()
{
    juce::Image image (juce::Image::RGB, 80, 80, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkorange, 0, 0, juce::Colours::purple, 80, 80, false));
    g.fillAll();
    g.setColour (juce::Colours::bisque);
    g.fillEllipse (22.0f, 14.0f, 36.0f, 40.0f);
    return image;
}

/** Draws components side by side under captions. */
juce::Image row (std::initializer_list<std::pair<const char*, juce::Component*>> items, int width, int height)
{
    juce::Image sheet (juce::Image::ARGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour00));
    int x = 10;
    for (auto& [text, component] : items)
    {
        caption (g, text, { x, 6, component->getWidth(), 16 });
        g.drawImageAt (snapshot (*component), x, 28);
        x += component->getWidth() + 20;
    }
    return sheet;
}

juce::Image loginSheet()
{
    Offline offline;
    LoginLayout login, signUp;
    for (auto* panel : { &login, &signUp })
        panel->setSize (300, 180);
    login.buttonClicked (&login.loginTab);
    login.userField.setText ("dj@example.com", juce::sendNotification);
    login.passwordField.setText ("hunter2", juce::sendNotification);

    signUp.buttonClicked (&signUp.signUpTab);
    signUp.emailField.setText ("dj@example.com", juce::sendNotification);
    signUp.userField.setText ("dj_one", juce::sendNotification);
    signUp.passwordField.setText ("correct horse", juce::sendNotification);
    return row ({ { "Login tab, password typed", &login }, { "Sign Up tab, confirmation still empty", &signUp } }, 660, 220);
}

juce::Image profileSheet()
{
    Offline offline;
    offline.signIn (false);
    UserProfileLayout page;
    page.setSize (400, 200);
    page.imageBox.picture = samplePicture();
    page.refreshUI();
    return row ({ { "Profile page, signed in with a picture", &page } }, 430, 240);
}

juce::Image signedOutProfileSheet()
{
    Offline offline;
    UserProfileLayout page;
    page.setSize (400, 200);
    return row ({ { "Profile page after logout", &page } }, 430, 240);
}

juce::Image infoBoxSheet()
{
    Offline offline;
    offline.signIn (false);
    juce::ValueTree producer ("producer");
    producer.setProperty ("label_name", "Beatsmith Records", nullptr).setProperty ("headline", "Breaks since 1994", nullptr)
            .setProperty ("url", "https://beatsmith.invalid", nullptr);
    UserInfoBox tall, low, own;
    tall.setUser (producer);
    low.setUser (producer);
    own.setUser (offline.shared->userTree);
    tall.setSize (290, 100);
    low.setSize (290, 60);
    own.setSize (290, 100);
    for (auto* box : { &tall, &low, &own })
        box->imageBox.picture = samplePicture();
    return row ({ { "Producer, 100 high", &tall }, { "Producer, 60 high", &low }, { "Own profile (editable)", &own } }, 950, 140);
}

juce::Image savePanelSheet()
{
    Offline offline;
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    unit->getPresetMetaData().setProperty ("name", "Big Boost", nullptr);

    offline.signIn (false);
    PresetSavePanel user (unit.get());
    offline.signIn (true);
    PresetSavePanel staff (unit.get());
    staff.packSelector.setText ("Festival Pack", juce::dontSendNotification);
    staff.tagsField.setText ("loud, drums");
    for (auto* panel : { &user, &staff })
    {
        panel->removeFromDesktop();
        panel->userBox->imageBox.picture = samplePicture();
        panel->resized();
    }
    offline.shared->settingsFile->setValue (MySharedData::staffListKey, "");
    return row ({ { "Save panel, ordinary account", &user }, { "Save panel, staff account", &staff } }, 660, 460);
}
} // namespace

std::vector<Sheet> accountSheets()
{
    return { { "account-login.png", loginSheet },
             { "account-profile.png", profileSheet },
             { "account-profile-signed-out.png", signedOutProfileSheet },
             { "account-info-box.png", infoBoxSheet },
             { "account-save-panel.png", savePanelSheet } };
}
