/*
 * Runs the account form: it checks what was typed, sends a login or a sign-up on the client's
 * worker, then asks for the account's details and, where it has no public name, stores one. Each
 * worker job posts its answer back to the message thread, where answerArrived and accountChecked
 * carry the chain on and finish ends it. The busy flag spans the whole chain and blocks the
 * buttons meanwhile. The fields hold their placeholders as real text, so passwordTyped tells a
 * typed password from the placeholder, and refreshUI must follow a text change to style the field.
 */
#include "online/LoginLayout.h"

#include "online/AccountSession.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/SkinColours.h"

namespace
{
constexpr const char* emailPlaceholder = "email";
constexpr const char* loginUserPlaceholder = "username or email";
constexpr const char* signUpUserPlaceholder = "username";
constexpr const char* passwordPlaceholder = "password";
constexpr const char* confirmPlaceholder = "password (confirm)";

// A row is 20 pixels high and the next starts 30 below it, which leaves a gap of 10.
constexpr int rowHeight = 20, rowStep = 30;
constexpr float fieldFontHeight = 12.0f;
constexpr juce::uint8 placeholderAlpha = 0x80;
constexpr int messageBoxFadeMs = 2500;
/** Room between a message window and the panel's sides. */
constexpr int messageBoxMargin = 2;

/** A service text fit for a message window: one line, and short enough for the screen. */
juce::String shownText (const juce::String& text)
{
    // The three characters map one to one to spaces, so a CR LF pair becomes two spaces; trimming
    // comes before the length test so that outer blanks don't count.
    auto line = text.replaceCharacters ("\r\n\t", "   ").trim();
    // With the limit of 120, a text of 200 characters keeps its first 119, loses any blanks at
    // that cut and gains the ellipsis, so the result never exceeds 120.
    if (line.length() > LoginLayout::maxShownMessageLength)
        line = line.substring (0, LoginLayout::maxShownMessageLength - 1).trimEnd() + juce::String::charToString (0x2026);
    return line;
}

/** A message window centred on the panel that shrinks to half its size while fading out. The
    window is never wider than the panel, which would cut it off: its text takes two lines instead. */
void displayMessageBox (juce::Component& panel, const juce::String& text)
{
    // Adding the window to the panel passes no ownership. The delayed call at the end deletes it,
    // even when the panel has gone before the fade is over.
    auto* window = new DisplayWindow (text);
    window->stopTimer();
    panel.addAndMakeVisible (window);
    const auto wanted = DisplayWindow::sizeFor (text);
    // A panel 200 wide allows at most 196, so a window wanting 260 gets 196. The lower bound of 1
    // keeps the width positive while the panel has no size yet.
    window->setSize (juce::jmax (1, juce::jmin (wanted.getWidth(), panel.getWidth() - 2 * messageBoxMargin)), wanted.getHeight());
    window->setCentrePosition (panel.getLocalBounds().getCentre());
    // The end bounds keep the centre: a window of 160 by 40 at (20, 80) shrinks to 80 by 20 at
    // (60, 90), both centred on (100, 100).
    const auto b = window->getBounds();
    juce::Desktop::getInstance().getAnimator().animateComponent (
        window, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2 },
        0.0f, messageBoxFadeMs, false, 0.0, 1.0);
    // The window deletes itself once the fade is over (its own ticks see the animation end).
    juce::Component::SafePointer<DisplayWindow> safe (window);
    // The call comes 100 ms after the fade should end. The safe pointer is null if the window has
    // been deleted by then, and deleting null does nothing.
    juce::Timer::callAfterDelay (messageBoxFadeMs + 100, [safe] { delete safe.getComponent(); });
}

// Tests only for the needed characters and for the absence of spaces. The untouched placeholder
// fails because it has no '@'.
bool isValidSignUpEmail (const juce::String& email)
{
    return email.isNotEmpty() && email.containsChar ('@') && email.containsChar ('.') && ! email.containsChar (' ');
}

// Keeps just ASCII letters, digits and underscores and compares with the original: "joe.b" becomes
// "joeb", differs, and is refused.
bool isValidUserName (const juce::String& name)
{
    const auto identifier = name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return name.isNotEmpty() && name != loginUserPlaceholder && identifier == name;
}
} // namespace

// Fills the fields silently, so no listener call marks the password as typed. An address
// remembered from an earlier sign-in opens the form on the login tab, otherwise it opens on
// sign-up.
LoginLayout::LoginLayout()
{
    auto email = sharedData->getEmail();
    if (email.isEmpty() || email == sharedData->getSignedOutEmail())
        email = emailPlaceholder;

    passwordField.setName ("password");
    confirmField.setName ("password2");
    // The null entry marks the e-mail field, whose first text is the address worked out above and
    // not a constant.
    const std::pair<juce::Label*, const char*> fields[] = { { &emailField, nullptr },
                                                            { &userField, loginUserPlaceholder },
                                                            { &passwordField, passwordPlaceholder },
                                                            { &confirmField, confirmPlaceholder } };
    for (auto& [field, initial] : fields)
    {
        field->setColour (juce::Label::textWhenEditingColourId, findColour (skinColour06));
        field->setColour (juce::Label::outlineColourId, findColour (skinColour06));
        addAndMakeVisible (field);
        // One click opens the editor, and losing the focus keeps what was typed instead of
        // discarding it.
        field->setEditable (true, false, false);
        field->addListener (this);
        field->setText (initial != nullptr ? juce::String (initial) : email, juce::dontSendNotification);
    }

    for (auto* b : { &signUpTab, &loginTab, &actionButton })
    {
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b->setToggleState (b == &signUpTab, juce::dontSendNotification);
        b->addListener (this);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::purple);
        addAndMakeVisible (b);
    }

    // The tabs are not a radio group, so both states are set by hand and must stay opposite.
    if (email != emailPlaceholder)
    {
        loginTab.setToggleState (true, juce::dontSendNotification);
        signUpTab.setToggleState (false, juce::dontSendNotification);
    }

    // The layout comes first because it rewrites the user field, and refreshUI styles each field
    // by the text it then holds.
    checkLayout();
    refreshUI();
}

LoginLayout::~LoginLayout()
{
    for (auto* b : { &signUpTab, &loginTab, &actionButton })
        b->removeListener (this);
}

// A user id of -1 means nobody is signed in. Login mode needs that and the sign-up tab off; in the
// other cases the form takes its sign-up shape. Each call replaces the user field's text, so a
// name typed before a change of tab is lost, while the password fields keep theirs.
void LoginLayout::checkLayout()
{
    juce::String action;
    if (sharedData->getUserId() == -1 && ! signUpTab.getToggleState())
    {
        emailField.setVisible (false);
        confirmField.setVisible (false);
        const auto email = sharedData->getEmail();
        const bool remembered = email.isNotEmpty() && email != sharedData->getSignedOutEmail();
        userField.setText (remembered ? email : juce::String (loginUserPlaceholder), juce::dontSendNotification);
        action = "Login";
    }
    else
    {
        emailField.setVisible (true);
        confirmField.setVisible (true);
        userField.setText (signUpUserPlaceholder, juce::dontSendNotification);
        action = "Register";
    }

    if (actionButton.getButtonText() != action)
    {
        actionButton.setButtonText (action);
        actionButton.repaint();
    }
    // Called directly, since JUCE calls it by itself only when the size changes.
    resized();
}

void LoginLayout::refreshUI()
{
    const juce::Font plain (fieldFontHeight), italic (fieldFontHeight, juce::Font::italic);
    const auto colour = findColour (skinColour06);
    // The markers are matched as parts of the text: "username" covers both "username" and
    // "username or email", and "password" covers the confirm field's placeholder too.
    const std::pair<juce::Label*, const char*> fields[] = { { &emailField, "email" },
                                                            { &userField, "username" },
                                                            { &passwordField, "password" },
                                                            { &confirmField, "password" } };
    for (auto& [field, marker] : fields)
    {
        const bool placeholder = field->getText().containsIgnoreCase (marker);
        field->setFont (placeholder ? italic : plain);
        field->setColour (skinColour06, placeholder ? colour.withAlpha (placeholderAlpha) : colour.withAlpha ((juce::uint8) 0xff));
        field->repaint();
    }
}

// The rows start at 30, 60, 90, 120 and 150. A hidden field keeps its row, so the others don't
// move when the mode changes. While somebody is signed in the bounds stay as they were.
void LoginLayout::resized()
{
    if (sharedData->getUserId() != -1)
        return;

    const int w = getWidth(), half = (int) (0.5 * w);
    signUpTab.setBounds (0, 0, half, rowHeight);
    loginTab.setBounds (half, 0, half, rowHeight);
    int y = rowStep;
    for (auto* c : std::initializer_list<juce::Component*> { &emailField, &userField, &passwordField, &confirmField, &actionButton })
    {
        c->setBounds (0, y, w, rowHeight);
        y += rowStep;
    }
    actionButton.setVisible (true);
}

// Showing or hiding the form works out its mode again, as the signed-in state may have changed
// since the last time.
void LoginLayout::visibilityChanged()
{
    checkLayout();
    refreshUI();
    resized();
}

// A label makes a new editor for each edit, so the mask has to be set every time one opens.
void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    if ((label == &passwordField || label == &confirmField) && editor.getPasswordCharacter() != '*')
        editor.setPasswordCharacter ('*');
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    // This must be read before an emptied field gets its placeholder back, or the placeholder
    // would count as a typed password.
    if (label == &passwordField)
        passwordTyped = label->getText().isNotEmpty();
    if (label->getText().isEmpty())
    {
        // An emptied user field gets the login placeholder in either mode; its spaces make
        // isValidUserName refuse it at sign-up.
        const char* placeholder = label == &emailField      ? emailPlaceholder
                                  : label == &userField     ? loginUserPlaceholder
                                  : label == &passwordField ? passwordPlaceholder
                                                            : confirmPlaceholder;
        label->setText (placeholder, juce::dontSendNotification);
    }
    refreshUI();
}

void LoginLayout::buttonClicked (juce::Button* b)
{
    // Covers the tabs as well as the action button, so the mode can't change under a running
    // chain.
    if (busy)
        return;

    if (b == &signUpTab || b == &loginTab)
    {
        signUpTab.setToggleState (b == &signUpTab, juce::dontSendNotification);
        loginTab.setToggleState (b == &loginTab, juce::dontSendNotification);
        checkLayout();
    }
    else if (b == &actionButton)
    {
        if (signUpTab.getToggleState())
            startSignUp();
        else
            startLogin();
    }
}

//==============================================================================
void LoginLayout::startLogin()
{
    // Nothing typed is nothing to send: the placeholders are no credentials.
    if (! passwordTyped || userField.getText() == loginUserPlaceholder)
        return displayMessageBox (*this, "Type your user name and password");

    // A login always begins by ending the current sign-in.
    AccountSession::signOut();

    // Set only after the checks: an early return with busy set would leave the buttons dead, since
    // only finish clears it.
    busy = true;
    // The texts are copied here because the job runs on the worker, where components must not be
    // touched. The safe pointer is followed only back on the message thread, and an answer for a
    // deleted form is dropped.
    const auto user = userField.getText(), password = passwordField.getText();
    juce::Component::SafePointer<LoginLayout> safe (this);
    client.addJob ([safe, user, password] {
        auto answer = API_Adaptor::customerLogin (user, password);
        juce::MessageManager::callAsync ([safe, answer] {
            if (safe != nullptr)
                safe->answerArrived (answer, {});
        });
    });
}

// The checks run in order and the first failure alone is shown. Nothing has been sent by then, so
// the typed passwords stay for another try.
void LoginLayout::startSignUp()
{
    const auto email = emailField.getText(), user = userField.getText(), password = passwordField.getText();
    if (! isValidSignUpEmail (email))
        return displayMessageBox (*this, "Invalid Email");
    if (! isValidUserName (user))
        return displayMessageBox (*this, "User Name Invalid");
    if (! passwordTyped)
        return displayMessageBox (*this, "Type a password");
    if (password != confirmField.getText())
        return displayMessageBox (*this, "Passwords Don't Match");

    busy = true;
    juce::Component::SafePointer<LoginLayout> safe (this);
    client.addJob ([safe, email, user, password] {
        auto answer = API_Adaptor::customerRegistration (email, user, password);
        // The chosen name travels with the answer so that accountChecked can make it the public
        // name; a login passes an empty one.
        juce::MessageManager::callAsync ([safe, answer, user] {
            if (safe != nullptr)
                safe->answerArrived (answer, user);
        });
    });
}

void LoginLayout::answerArrived (juce::ValueTree answer, juce::String signUpName)
{
    if (answer.hasProperty ("error_message"))
    {
        displayMessageWindow (shownText (answer["error_message"].toString()));
        return finish();
    }
    // An empty, unreadable or id-less answer signed nobody in, whatever its status said.
    if ((int) answer.getProperty ("id", -1) < 1)
    {
        displayMessageWindow ("Network Error");
        return finish();
    }

    displayMessageWindow ("Success!!");
    // The answer is stored before checkAccount runs, because that reads the e-mail address back
    // from the shared data.
    sharedData->update_QV_UserData (answer);
    sharedData->saveUserDataInBackground();
    sendChangeMessage();
    checkAccount (signUpName);
}

void LoginLayout::checkAccount (juce::String signUpName)
{
    const auto email = sharedData->getEmail();
    juce::Component::SafePointer<LoginLayout> safe (this);
    // The job needs the client off the message thread, where the safe pointer may not be followed,
    // so it takes a plain pointer to the client whose worker runs it.
    auto* worker = &client;
    client.addJob ([safe, worker, email, signUpName] {
        auto info = worker->get_QV_UserInfo (email, true);
        juce::MessageManager::callAsync ([safe, info, signUpName] {
            if (safe != nullptr)
                safe->accountChecked (info, signUpName);
        });
    });
}

void LoginLayout::accountChecked (juce::ValueTree info, juce::String signUpName)
{
    // A failure here doesn't undo the sign-in: the data stored by answerArrived stays, and the
    // change message has already been sent.
    if (! info.hasProperty ("userId"))
    {
        displayMessageWindow ("Network Error");
        return finish();
    }

    sharedData->update_QV_UserData (info);
    sharedData->saveUserDataInBackground();
    if (info["name"].toString().isEmpty())
    {
        // The public name comes from the account's own user name, never from an e-mail typed to log in.
        const auto name = signUpName.isNotEmpty() ? signUpName : info["user_name"].toString();
        if (name.isNotEmpty())
        {
            juce::ValueTree profile ("userInfo");
            profile.setProperty ("name", name, nullptr);
            // The account's public name from now on, here as on the web API.
            sharedData->userTree.setProperty ("name", name, nullptr);
            // The address is read now, on the message thread. Nobody waits for this job: finish
            // clears busy while it may still be queued, and its result is not looked at.
            client.addJob ([profile, email = sharedData->getEmail()] { API_Adaptor::setUserInfo (profile, email); });
        }
    }
    checkLayout();
    refreshUI();
    finish();
}

// Every end of a chain has to pass through here, otherwise the buttons would stay ignored.
void LoginLayout::finish()
{
    busy = false;
    // Whatever the outcome, the password has done its work.
    forgetPasswords();
}

// Editors are closed with their content discarded, so no text change arrives to set passwordTyped
// again. The placeholders are then set silently and the flag is cleared to match them.
void LoginLayout::forgetPasswords()
{
    for (auto* field : { &passwordField, &confirmField })
        if (field->isBeingEdited())
            field->hideEditor (true);
    passwordField.setText (passwordPlaceholder, juce::dontSendNotification);
    confirmField.setText (confirmPlaceholder, juce::dontSendNotification);
    passwordTyped = false;
    refreshUI();
}
