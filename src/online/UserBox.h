#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "online/OwnedClient.h"
#include "ui/editor/StackedFileChooser.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/PictureReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  A user's public profile: the picture box, the info box (name, headline, web site beside a
    picture) and the "MY ACCOUNT" page of the account panel. Each owns its own web client and
    reads the shared user tree. Everything that waits on the web API (the picture upload, the
    profile stores, the reports) runs on the owner's client worker; what the user sees of the
    outcome comes back to the message thread. Message thread only otherwise. */

/** A user's picture; for the signed-in user a click picks, crops and uploads a new one. */
class UserImageBox : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ValueTree::Listener
{
public:
    explicit UserImageBox (int unused = 0);
    ~UserImageBox() override;

    /** Shows a user's picture (-1: nobody); the same id again does nothing. */
    void showUser (int id);
    int getUserId() const noexcept { return userId; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** What the file chooser's result does: read, decode and crop the chosen picture off the
        message thread, then store and upload it. Anything but a regular file (a pipe, a device,
        a folder, a link to one of them) is refused at once, and nothing is waited on. */
    void pictureChosen (const juce::File& file);
    /** Shows a stored or downloaded picture once the picture reader has read it (off the message
        thread); an unreadable one leaves the picture as it was. */
    void showPictureFile (const juce::File& file);

    /** The middle square of an image scaled to the stored picture's size; invalid for an invalid image. */
    static juce::Image makeProfilePicture (const juce::Image& source);

    /** True while an upload waits on the web API. */
    bool isUploading() const noexcept { return uploading; }
    /** True while a chosen picture is read or decoded, or its upload waits. */
    bool isWorking() const noexcept { return reading || uploading; }
    /** True while any picture of the box is read or decoded (the box then says "reading"). */
    bool isReading() const noexcept { return reading || shownRead != nullptr; }
    /** What the box says while it reads a picture. */
    static constexpr const char* readingText = "reading";
    /** The picture chooser while it is shown (or its answer is pending), else null. */
    StackedFileChooser* getChooser() const noexcept { return chooser.get(); }

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Image picture { juce::Image::ARGB, 200, 200, true };
    juce::File pictureFile;

    static constexpr int pictureSide = 80;
    /** Larger files are not read: the service takes no larger profile picture in one upload,
        and a bounded read keeps an endless file (a device behind a link) from taking memory. */
    static constexpr juce::int64 maxPictureFileBytes = 5000000;
    static constexpr int uploadTimeoutMs = 10000;

    OwnedClient client;

private:
    /** The chosen picture, read and cropped (invalid when it was none), back on the message thread. */
    void pictureRead (const juce::Image& made, int outcome, const juce::String& name);
    void uploadAnswered (const juce::String& answer);

    int userId = -1;
    std::unique_ptr<StackedFileChooser> chooser;
    bool uploading = false, reading = false;
    /** The chosen picture's read, and a stored or downloaded picture's, while under way. The
        picture reader works on neither once the box has let go of them. */
    PictureReader::Ticket chosenRead, shownRead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};

/** A user's or a producer's name, headline and web site beside their picture; editable only
    when it shows the signed-in user. */
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    explicit UserInfoBox (int unused = 0);
    ~UserInfoBox() override;

    /** Shows a user tree ("label_name" or "name", "headline", "url", "id", "userId"). */
    void setUser (juce::ValueTree tree);
    /** Enables the editors only for the signed-in user's own profile. */
    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    OwnedClient client;
    juce::ValueTree shownUser;
    UserImageBox imageBox;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};

/** The signed-in user's picture, name and the Login/Logout button. */
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster,
                          public juce::DeletedAtShutdown
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    static constexpr int minimumHeight = 200;

    juce::SharedResourcePointer<MySharedData> sharedData;
    OwnedClient client;
    UserImageBox imageBox;
    juce::TextButton loginButton { "Login" };
    juce::ValueTree userTree;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

private:
    /** Profile keys the user edited on this page: replies do not overwrite them. */
    juce::StringArray editedKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
