/*
 * Shows and edits account profiles: a picture box that loads, crops, stores and uploads a profile
 * picture, a box presenting one user's details, and the signed-in user's own profile panel. Each
 * component listens to its web client, and a change message carries no data, so the handlers walk
 * a snapshot of the stored replies and pick out the ones they understand. Text edits travel the
 * other way: when a field loses the focus, a changed text goes into the shared user tree, is
 * saved, and is posted by a worker job. Slow work (reading pictures, uploading) comes back through
 * callbacks holding a SafePointer, because the component may have been deleted meanwhile.
 */
#include "online/UserBox.h"
#include "online/ReplySnapshot.h"

#include "framework/JsonToJuceReader.h"
#include "framework/globals.h"
#include "online/AccountSession.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/PictureFiles.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"
#include "ui/style/StyleSheet.h"

#include <algorithm>

namespace
{
// With this many replies stored, takeReplySnapshot() prunes old ones; below it, it merely starts
// the lifetime of those not seen yet.
constexpr int pruneAtReplies = 10;
constexpr int outputBufferBytes = 16384;

// Compares the address without its GET parameters, so a reply matches whichever user was asked
// about. The base address must end in a slash, since the path is appended directly.
bool isUserInfoReply (const API_Adaptor::Response& r)
{
    return r.url.toString (false) == apiBaseAddress() + "registration/get_user_info/";
}

/** The client's replies, newest first, after dropping old ones when many are stored. */
juce::Array<API_Adaptor::Response> newestFirst (API_Adaptor& client)
{
    // The snapshot is a copy, so callers can remove a reply from the client in the middle of their
    // loop without disturbing it.
    auto copy = takeReplySnapshot (client, pruneAtReplies);
    std::reverse (copy.begin(), copy.end());
    return copy;
}

/** Where a profile field keeps the text the program last put into it: what the user edits
    is measured against it, so a click in and out of a field sends nothing. */
const juce::Identifier shownTextKey ("shownProfileText");

/** Puts a text into a profile field as the program's own, not as an edit. */
void showProfileText (juce::TextEditor& editor, const juce::String& text, bool notify)
{
    // Recorded before setText(), so that whatever reacts to the new text already finds it marked
    // as the program's own.
    editor.getProperties().set (shownTextKey, text);
    editor.setText (text, notify);
}

/** True while the field has the focus and holds a text the user typed. */
bool isBeingEdited (const juce::TextEditor& editor)
{
    // A field whose property was never set compares against an empty string, so an untouched empty
    // field does not count as edited.
    return editor.hasKeyboardFocus (false) && editor.getText() != editor.getProperties()[shownTextKey].toString();
}

/** Stores an edit of a profile field in the user tree (saved) and sends it to the web API on
    the client's worker. Only a text the user changed is stored. The name field edits the public
    "name"; the login name "user_name" is the account's own and never changed here. Returns the
    profile key stored ("name", "headline" or "url"), empty when nothing was. */
juce::String storeProfileEdit (juce::TextEditor& editor, MySharedData& shared, API_Adaptor& client)
{
    // One profile field has up to three names: the editor's component name, the user tree's
    // property and the web API's property. The headline, for example, is stored as "userHeadline"
    // but sent and returned as "headline".
    struct Key { const char* editorName; const char* userKey; const char* infoKey; };
    static const Key keys[] = { { "userName", "name", "name" },
                                { "userHeadline", "userHeadline", "headline" },
                                { "userURL", "userURL", "url" } };
    const auto text = editor.getText();
    // If the program showed "Ann" and the user clicks in and out, both texts are "Ann" and nothing
    // is stored or sent.
    if (text == editor.getProperties()[shownTextKey].toString())
        return {};
    for (auto& k : keys)
    {
        if (editor.getName() != k.editorName)
            continue;
        // The edit becomes the new shown text, so losing the focus again without typing sends
        // nothing. It comes before the tree changes because setProperty() calls the tree's
        // listeners at once, and UserProfileLayout::refreshUI() checks this property through
        // isBeingEdited().
        editor.getProperties().set (shownTextKey, text);
        juce::ValueTree info ("userInfo");
        info.setProperty (k.infoKey, text, nullptr);
        shared.userTree.setProperty (k.userKey, text, nullptr);
        shared.saveUserData();
        // The email is read here and captured by value, so the worker job does not touch the
        // shared data; info belongs to this call and is handed over to the job.
        client.addJob ([info, email = shared.getEmail()] { API_Adaptor::setUserInfo (info, email); });
        return k.infoKey;
    }
    return {};
}

} // namespace

//==============================================================================
UserImageBox::UserImageBox (int)
{
    pictureFile = settingsDir.getChildFile ("Profile Image.jpeg");
    // Registered before showUser() asks for the user's record, so the change message for the
    // answer reaches this box.
    client->addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    showUser (sharedData->getUserId());
}

// The client must not call a box that has gone. Reads and uploads still under way are covered
// separately by their SafePointers.
UserImageBox::~UserImageBox()
{
    client->removeChangeListener (this);
}

// Switches the box to another user. Asking for the same id again returns early, which lets the
// refreshUI() of the profile panel call this on each property change without a new request. The
// picture arrives later, through changeListenerCallback().
void UserImageBox::showUser (int id)
{
    if (id == userId)
        return;
    userId = id;
    // Blanks the previous user's picture, which would otherwise stay visible under the new id
    // until another one is read.
    picture.clear (picture.getBounds(), juce::Colours::darkgrey);
    client->getUserInfo (id);
    repaint();
}

void UserImageBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::darkgrey);
    if (userId == -1)
    {
        if (auto* skin = StyleSheet::get())
        {
            // The icon takes half the box's width and sits in the middle: for a box of 100 by 100,
            // s is 50 and the square starts at 25, 25.
            const int s = w / 2;
            const juce::Rectangle<float> square ((float) (s - s / 2), (float) (h / 2 - s / 2), (float) s, (float) s);
            skin->skinIcon66.drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
        }
    }
    else if (picture.isValid())
    {
        g.drawImageWithin (picture, 0, 0, w, h, juce::RectanglePlacement::centred);
    }
    if (isReading())
    {
        // Over whatever the box shows meanwhile (the grey of a box without a picture, or the last
        // picture), on a band of the box's own grey so it reads on any picture.
        const auto band = getLocalBounds().withSizeKeepingCentre (w, juce::jmin (h, 20));
        g.setColour (juce::Colours::darkgrey.withAlpha (0.85f));
        g.fillRect (band);
        g.setColour (juce::Colours::white);
        // The text shrinks with the band: a band 20 high gives 14 point, one 10 high gives 7.
        g.setFont (juce::Font (juce::jmin (14.0f, (float) band.getHeight() * 0.7f)));
        g.drawText (readingText, band, juce::Justification::centred, true);
    }
    if (w >= 8 && h >= 8)
        paintBorder (g, this);
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    // Only the signed-in user's own picture can be replaced, and not while an earlier choice is
    // still being handled or a chooser is already open.
    if (userId != (int) sharedData->userTree.getProperty ("userId", 0) || isWorking() || chooser != nullptr)
        return;
    // The account window is an overlay: a chooser of the system's would open under it.
    chooser = std::make_unique<StackedFileChooser> ("Set Profile Image",
                                                    juce::File::getSpecialLocation (juce::File::userPicturesDirectory),
                                                    "*.jpg;*.jpeg;*.png");
    // The box can be deleted while the chooser is open; the pointer is then null and the choice is
    // dropped.
    juce::Component::SafePointer<UserImageBox> safe (this);
    chooser->launch ([safe] (const juce::File& file)
    {
        if (safe == nullptr)
            return;
        safe->chooser.reset();
        safe->pictureChosen (file);
    });
}

// Turns a picture of any shape into an RGB square with sides of pictureSide. It uses no state of
// the box, so PictureReader can be given it as a plain function. An invalid source gives an
// invalid image, which pictureRead() reports.
juce::Image UserImageBox::makeProfilePicture (const juce::Image& source)
{
    if (! source.isValid())
        return {};
    const int width = source.getWidth(), height = source.getHeight();
    // The largest centred square is kept: from 4000 by 3000, m is 3000 and the crop starts at x
    // 500, y 0, losing 500 pixels on the left and on the right.
    const int m = juce::jmin (width, height);
    auto square = source.getClippedImage ({ (width - m) / 2, (height - m) / 2, m, m });
    // Halving first keeps the final resampling from skipping most of a large picture's pixels.
    while (square.getWidth() >= 4 * pictureSide)
        square = square.rescaled (square.getWidth() / 2, square.getHeight() / 2, juce::Graphics::mediumResamplingQuality);
    auto result = square.rescaled (pictureSide, pictureSide, juce::Graphics::highResamplingQuality);
    return result.convertedToFormat (juce::Image::RGB);
}

// Starts the path of a newly chosen picture: check the file, read and crop it through
// PictureReader, then store and upload it in pictureRead(). An empty path changes nothing.
void UserImageBox::pictureChosen (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || isWorking())
        return;
    const auto name = file.getFileName();
    // Opened here, which never waits: what is no regular file is told at once.
    auto opened = std::make_shared<OpenPictureFile> (file);
    if (opened->getOutcome() != PictureBytes::read || opened->getSize() > maxPictureFileBytes)
    {
        // A file that opened well but is over the size limit has the outcome "read", so it is
        // turned into tooLarge here; pictureRead() would otherwise word it as "Not a picture".
        pictureRead ({}, opened->getOutcome() == PictureBytes::read ? PictureBytes::tooLarge : opened->getOutcome(), name);
        return;
    }

    // Makes paint() show the reading band until pictureRead() clears it, whether the read succeeds
    // or fails.
    reading = true;
    // A chosen picture replaces whatever else was on its way.
    shownRead.reset();
    juce::Component::SafePointer<UserImageBox> safe (this);
    chosenRead = PictureReader::read ({ file, opened, maxPictureFileBytes, 0, &makeProfilePicture }, [safe, name] (const LoadedPicture& read)
    {
        if (safe != nullptr)
            safe->pictureRead (read.image, read.outcome, name);
    });
    repaint();
}

// Reads a picture for display alone: unlike pictureChosen(), it neither stores nor uploads
// anything. A file that yields no valid image leaves the current picture in place. A further call
// replaces the read held in shownRead.
void UserImageBox::showPictureFile (const juce::File& file)
{
    juce::Component::SafePointer<UserImageBox> safe (this);
    shownRead = PictureReader::read ({ file, {}, maxPictureFileBytes, 0, {} }, [safe] (const LoadedPicture& read)
    {
        if (safe == nullptr)
            return;
        safe->shownRead.reset();
        if (read.image.isValid())
            safe->picture = read.image;
        safe->repaint();
    });
    repaint();
}

// Ends a choice, good or bad. An invalid image leads to a message and leaves the old picture and
// its file alone; a valid one is shown, written to pictureFile and uploaded from there.
void UserImageBox::pictureRead (const juce::Image& made, int outcome, const juce::String& name)
{
    reading = false;
    chosenRead.reset();
    repaint();
    if (! made.isValid())
    {
        displayMessageWindow ((outcome == PictureBytes::tooLarge ? "Picture too large: " : "Not a picture: ") + name);
        return;
    }

    picture = made;
    repaint();

    // A juce::FileOutputStream opened on an existing file writes on at its end, so the old picture
    // has to be deleted first.
    pictureFile.deleteFile();
    pictureFile.getParentDirectory().createDirectory();
    // The format follows from the ".jpeg" extension of pictureFile and has to agree with the
    // "image/jpeg" type declared for the upload below.
    if (auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (pictureFile))
    {
        // The stream lives in this block alone, so it is flushed and closed before the upload job
        // can read the file.
        juce::FileOutputStream out (pictureFile, outputBufferBytes);
        if (out.openedOk())
            format->writeImageToStream (picture, out);
    }

    const auto email = sharedData->userTree.getProperty ("email", "none").toString();
    const auto url = juce::URL (apiBaseAddress() + "registration/upload_profile_image/")
                         .withFileToUpload ("profile_image", pictureFile, "image/jpeg")
                         .withParameter ("user_email", email);
    uploading = true;
    juce::Component::SafePointer<UserImageBox> safe (this);
    // The worker merely carries the SafePointer along; it is tested on the message thread, where
    // components are deleted, and uploadAnswered() runs there too.
    client->addJob ([safe, url] {
        const auto answer = API_Adaptor::fetchText (url, uploadTimeoutMs);
        juce::MessageManager::callAsync ([safe, answer] {
            if (safe != nullptr)
                safe->uploadAnswered (answer);
        });
    });
}

// Sorts the service's answer into three cases: empty or unreadable JSON counts as a connection
// error, an "errorMessage" property is shown as the service's refusal, and anything else is a
// success. Both failures are also reported by sendEmail() on the client's worker.
void UserImageBox::uploadAnswered (const juce::String& answer)
{
    uploading = false;
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    const bool readable = answer.isNotEmpty() && reader.ReadJsonSynchronous (answer, tree);

    juce::String report;
    if (! readable)
    {
        displayMessageWindow ("connection error");
        report = "connection error trying to upload profile image";
    }
    else if (tree.hasProperty ("errorMessage"))
    {
        // Keeps a long error text from filling the message window and the report: at most 200
        // characters are used.
        const auto text = tree["errorMessage"].toString().substring (0, 200);
        displayMessageWindow (text);
        report = "connection error " + text;
    }
    else
    {
        displayMessageWindow ("Profile Updated");
        return;
    }
    client->addJob ([report] { API_Adaptor::sendEmail ("ERROR", report); });
}

// A picture takes two rounds. A user record names the picture's address, which is then downloaded;
// the finished download appears as a reply with a "file" address whose text is the local path, and
// that file is shown.
void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == client.get())
    {
        for (auto& reply : newestFirst (*client))
        {
            if (isUserInfoReply (reply))
            {
                const juce::URL address (reply.tree["profile_image"].toString());
                // The prefix test accepts both http and https.
                if (address.isWellFormed() && address.getScheme().startsWith ("http"))
                {
                    const auto local = getLocalFileForDownload (address);
                    // A copy from an earlier download is shown at once, without waiting for the
                    // request that follows.
                    if (local.existsAsFile())
                        showPictureFile (local);
                    client->download (address);
                }
            }
            else if (reply.url.toString (false).startsWith ("file"))
            {
                // juce::File expects an absolute path, so a reply holding any other text is passed
                // over.
                if (! juce::File::isAbsolutePath (reply.text))
                    continue;
                const juce::File local (reply.text);
                // Downloads that are not pictures stay stored, since they may concern another
                // listener of the client.
                if (pictureFileExtensions.contains (local.getFileExtension(), true))
                {
                    showPictureFile (local);
                    // Taken out so that the next change message does not read the same file again.
                    client->removeResponse (reply);
                }
            }
        }
    }
    repaint();
}

//==============================================================================
UserInfoBox::UserInfoBox (int)
{
    // The picture box starts out on the signed-in user; here it shows nobody until setUser() names
    // someone.
    imageBox.showUser (-1);
    addAndMakeVisible (imageBox);
    for (auto* e : { &nameEditor, &headlineEditor, &urlEditor })
    {
        e->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        e->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (e);
        e->addListener (this);
    }
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
    client->addChangeListener (this);
    setVisible (true);
    refreshUI();
}

UserInfoBox::~UserInfoBox()
{
    client->removeChangeListener (this);
}

// Fills the box from a user record. "label_name" wins over "name", and a missing property is shown
// as "-". The refresh comes last because it judges both the stored record and the texts just set.
void UserInfoBox::setUser (juce::ValueTree tree)
{
    shownUser = tree;
    auto text = [&tree] (const char* key) { return tree.hasProperty (key) ? tree[key].toString() : juce::String ("-"); };
    showProfileText (nameEditor, tree.hasProperty ("label_name") ? tree["label_name"].toString() : text ("name"), true);
    showProfileText (headlineEditor, text ("headline"), true);
    showProfileText (urlEditor, text ("url"), true);
    imageBox.showUser ((int) tree.getProperty ("id", -1));
    refreshUI();
}

void UserInfoBox::refreshUI()
{
    const int signedIn = sharedData->getUserId();
    // The test against -1 is needed: when signed out, a record without "userId" would otherwise
    // match, as both sides are -1.
    const bool editable = signedIn != -1 && (int) shownUser.getProperty ("userId", -1) == signedIn;
    for (auto* e : { &nameEditor, &headlineEditor, &urlEditor })
        e->setEnabled (editable);
    // Someone who cannot edit the profile sees no empty fields. A property missing from the record
    // still shows, since setUser() gave it the text "-".
    headlineEditor.setVisible (editable || headlineEditor.getText().isNotEmpty());
    urlEditor.setVisible (editable || urlEditor.getText().isNotEmpty());
}

void UserInfoBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 90 or more there is room for a column of fields beside the picture: with h at 100 the
    // picture is 92 square and the rows start at 4, 29 and 54. Lower boxes place just the picture
    // and the name.
    if (h >= 90)
    {
        imageBox.setBounds (4, 4, h - 8, h - 8);
        nameEditor.setBounds (h, 4, w - h - 5, 20);
        headlineEditor.setBounds (h, 29, w - h - 5, 20);
        urlEditor.setBounds (h, 54, w - h - 5, 20);
        urlEditor.setVisible (false);
    }
    else
    {
        imageBox.setBounds (0, 0, h, h);
        nameEditor.setBounds (h + 4, 4, w - h - 8, h - 8);
    }
}

void UserInfoBox::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour01));
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == client.get())
        for (auto& reply : newestFirst (*client))
            if (isUserInfoReply (reply))
            {
                // Shown once: a later change message must not put back what an edit replaced.
                client->removeResponse (reply);
                // Stops at the newest record; going on would let an older one overwrite it. The
                // reply is the snapshot's copy, so it outlives its removal from the client.
                return setUser (reply.tree);
            }
    repaint();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    storeProfileEdit (editor, *sharedData, *client);
}

//==============================================================================
UserProfileLayout::UserProfileLayout()
    : userTree (sharedData->userTree)
{
    // The tree shares its data with sharedData, so edits stored by storeProfileEdit() and values
    // merged from replies come back through valueTreePropertyChanged().
    userTree.addListener (this);

    loginButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (loginButton);
    loginButton.addListener (this);
    const auto email = sharedData->getEmail();
    if (email.isNotEmpty() && email != sharedData->getSignedOutEmail())
        loginButton.setButtonText ("Logout");

    addAndMakeVisible (imageBox);
    // Shows the picture stored by an earlier choice right away, before the web client has
    // answered.
    if (imageBox.pictureFile.existsAsFile())
        imageBox.showPictureFile (imageBox.pictureFile);

    const std::pair<juce::TextEditor*, std::pair<const char*, const char*>> editors[] = {
        { &nameEditor, { "Your Name", "name" } },
        { &headlineEditor, { "Your headline!", "headline" } },
        { &urlEditor, { "Your Website!", "url" } } };
    for (auto& [editor, texts] : editors)
    {
        editor->setTextToShowWhenEmpty (texts.first, dimmedReadableOn (findColour (skinColour06), editor->findColour (juce::TextEditor::backgroundColourId), *editor));
        showProfileText (*editor, userTree[texts.second].toString(), false);
        addAndMakeVisible (editor);
        editor->addListener (this);
    }

    setRepaintsOnMouseActivity (true);
    toFront (false);
    client->addChangeListener (this);
    // Asked for after the listener is registered; the answer is merged in
    // changeListenerCallback().
    client->getUserInfo (sharedData->getUserId());
    refreshUI();
}

UserProfileLayout::~UserProfileLayout()
{
    client->removeChangeListener (this);
    userTree.removeListener (this);
    loginButton.removeListener (this);
}

// Brings the name field, picture and button in line with the account. It runs on each property
// change of the user tree, so it must not set tree properties itself, or it would call itself
// again.
void UserProfileLayout::refreshUI()
{
    const int id = sharedData->getUserId();
    juce::String caption;
    if (id == -1)
    {
        // Goes through showProfileText() so that the cleared field counts as the program's text
        // and not as the user deleting the name.
        showProfileText (nameEditor, {}, false);
        nameEditor.setEnabled (false);
        imageBox.showUser (-1);
        caption = "Login";
    }
    else
    {
        nameEditor.setEnabled (true);
        // The field shows the public name (the login name while the account has none); a text
        // the user is typing stays until the field loses the focus.
        if (! isBeingEdited (nameEditor))
            showProfileText (nameEditor, sharedData->getUserName(), false);
        imageBox.showUser (id);
        caption = "Logout";
    }
    if (loginButton.getButtonText() != caption)
    {
        loginButton.setButtonText (caption);
        loginButton.repaint();
    }
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    if (h < minimumHeight)
    {
        // setSize() calls resized() again with the corrected height, and that inner call does the
        // layout.
        setSize (w, minimumHeight);
        return;
    }
    if (sharedData->getUserId() == -1)
        return;

    for (auto* c : std::initializer_list<juce::Component*> { &imageBox, &nameEditor, &loginButton })
        c->setVisible (true);
    // With a width of 400, the picture is 100 square at 10, 20, and the button is 123 wide at 266,
    // 100, so their lower edges meet at 120.
    const int s = (int) (0.25 * w);
    imageBox.setBounds (10, 20, s, s);
    loginButton.setBounds ((2 * w) / 3, imageBox.getBottom() - 20, w / 3 - 10, 20);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    refreshColors();
    // Drawn relative to the picture box, so resized() has to have placed it. With a width of 400,
    // the bar runs from 120 to 390 and the name editor inside it from 220 to 380.
    const int w = getWidth(), x0 = imageBox.getRight() + 10, y0 = imageBox.getY();
    const auto bar = findColour (skinColour20).withRotatedHue (0.1f).withMultipliedBrightness (0.8f);
    g.setColour (bar);
    g.fillRect (x0, y0, w - x0 - 10, 20);
    g.fillRect (w / 2, y0, w / 2 - 10, 20);
    g.setColour (findColour (skinColour06));
    g.drawText ("Username", x0 + 10, y0, 100, 20, juce::Justification::centredLeft, true);
    // The name editor sits in the bar just drawn.
    nameEditor.setBounds (x0 + 100, y0 + 2, w - x0 - 120, 16);
}

void UserProfileLayout::buttonClicked (juce::Button* b)
{
    if (b != &loginButton || sharedData->getUserId() == -1)
        return;
    // Signing out comes before the change message, so listeners find the account already signed
    // out.
    AccountSession::signOut();
    sendChangeMessage();
}

// Merges the signed-in user's own record into the shared user tree. A reply without "userId" reads
// as -2, which is neither a signed-in id nor the signed-out -1.
void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == client.get())
        for (auto& reply : newestFirst (*client))
            // A reply about anybody else, or one still stored after a logout, must not sign anyone in.
            if (isUserInfoReply (reply) && sharedData->getUserId() != -1
                && (int) reply.tree.getProperty ("userId", -2) == sharedData->getUserId())
            {
                for (int i = 0; i < reply.tree.getNumProperties(); ++i)
                {
                    // A reply asked for before an edit must not put back what the user replaced.
                    const auto name = reply.tree.getPropertyName (i);
                    // editedKeys holds the web API's property names returned by
                    // storeProfileEdit(), the same names a reply uses: after an edit of the name,
                    // "name" is skipped while the other properties are still copied.
                    if (! editedKeys.contains (name.toString()))
                        userTree.setProperty (name, reply.tree[name], nullptr);
                }
                // The public profile's name, never the login name the login answer left.
                if (! isBeingEdited (nameEditor))
                    showProfileText (nameEditor, sharedData->getUserName(), false);
                showProfileText (headlineEditor, userTree["userHeadline"].toString(), false);
                // Taken once: copied again later it would undo the user's edits made since.
                client->removeResponse (reply);
            }
    resized();
    repaint();
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    // When signed out there is no account to store an edit for, so a text left in a field is
    // ignored.
    if (sharedData->getUserId() == -1)
        return;
    // An unchanged field returns an empty key, which the next line takes out again so that the
    // list holds real keys alone.
    editedKeys.addIfNotAlreadyThere (storeProfileEdit (editor, *sharedData, *client));
    editedKeys.removeEmptyStrings();
}

// Called once per changed property, so merging one reply can refresh the panel several times;
// refreshUI() leaves a name being typed alone.
void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    refreshUI();
}
