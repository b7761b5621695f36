// The login and sign-up panel against the real service: modes, the sign-up checks, signing in
// and its failures, the public name, and the masked password fields.

#include "online/LoginLayout.h"
#include "ui/online/AccountFixture.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <sys/stat.h>

namespace
{
// Fills in the panel's fields as a user would, clicks its action button and checks what the
// service, the settings tree and the token file hold afterwards. Sign-up and login each run as a
// chain of requests, during which the panel is busy; act clicks and waits for that chain to end.
// Message windows are noted as they appear and looked up later with wasShown, so
// closeMessageWindows has to come before each step whose messages are to be told apart from
// earlier ones.
class LoginPanel : public AccountFixture
{
protected:
    /** Types into a field as a user would (notifying the panel). */
    static void type (juce::Label& field, const juce::String& text) { field.setText (text, juce::sendNotification); }

    /** Clicks the action button and waits for the chain it starts to end. */
    void act (LoginLayout& panel)
    {
        panel.buttonClicked (&panel.actionButton);
        // If the chain does not end in time, only this helper returns, and the checks of the
        // calling test then fail by themselves.
        ASSERT_TRUE (waitFor ([&] { return ! panel.isBusy(); }));
        // The last outcome's window may come with the chain's final message.
        rondivo::test::pumpMessages (20);
        // The windows are noted only after the last message has run; wasShown knows nothing of a
        // window that came up after this call.
        noteMessageWindows();
    }

    // The tab is clicked before anything is typed, because the mode decides which fields are in
    // use. The texts go in as given, bad ones included, and nothing is sent until the action
    // button is clicked.
    void fillSignUp (LoginLayout& panel, const juce::String& email, const juce::String& name,
                     const juce::String& password, const juce::String& confirmation)
    {
        panel.buttonClicked (&panel.signUpTab);
        type (panel.emailField, email);
        type (panel.userField, name);
        type (panel.passwordField, password);
        type (panel.confirmField, confirmation);
    }

    void fillLogin (LoginLayout& panel, const juce::String& login, const juce::String& password)
    {
        panel.buttonClicked (&panel.loginTab);
        type (panel.userField, login);
        type (panel.passwordField, password);
    }

    /** The user tree as saved text and as it is, with no trace of the token. */
    bool tokenInAnyTree (const juce::String& token)
    {
        const auto saved = settingsDir.getChildFile ("user");
        return user().toXmlString().contains (token)
               || (saved.existsAsFile() && saved.loadFileAsString().contains (token));
    }
};

TEST_F (LoginPanel, RememberedEmailOpensLoginModeAndAnEmptyTreeSignUpMode)
{
    {
        LoginLayout panel;
        panel.setSize (300, 200);
        EXPECT_TRUE (panel.isSignUpMode());
        EXPECT_EQ (panel.userField.getText(), "username");
        EXPECT_EQ (panel.actionButton.getButtonText(), "Register");
        EXPECT_TRUE (panel.emailField.isVisible());
        EXPECT_EQ (panel.confirmField.getBounds(), juce::Rectangle<int> (0, 120, 300, 20));
    }

    user().setProperty ("email", "dj@example.com", nullptr);
    LoginLayout panel;
    panel.setSize (300, 200);
    EXPECT_FALSE (panel.isSignUpMode());
    EXPECT_EQ (panel.userField.getText(), "dj@example.com");
    EXPECT_EQ (panel.actionButton.getButtonText(), "Login");
    EXPECT_FALSE (panel.emailField.isVisible());
    EXPECT_FALSE (panel.confirmField.isVisible());
    // The tabs share the width of 300, and the login tab has the right half.
    EXPECT_EQ (panel.loginTab.getBounds(), juce::Rectangle<int> (150, 0, 150, 20));
}

TEST_F (LoginPanel, SignUpChecksRefuseBeforeSendingAnything)
{
    struct Case { const char* email; const char* name; const char* password; const char* confirmation; const char* message; };
    // Each row has one fault, so the message tells which check refused it. "dj-x" fails for its
    // hyphen where "dj_x" passes, and "username" in the last row is a valid name that gets as far
    // as the passwords.
    const Case cases[] = {
        { "a b@c.d", "dj_x", "secret-word", "secret-word", "Invalid Email" },
        { "nobody.example.com", "dj_x", "secret-word", "secret-word", "Invalid Email" },
        { "dj@example.com", "dj-x", "secret-word", "secret-word", "User Name Invalid" },
        { "dj@example.com", "username or email", "secret-word", "secret-word", "User Name Invalid" },
        { "dj@example.com", "a/b", "secret-word", "secret-word", "User Name Invalid" },
        { "dj@example.com", "username", "secret-word", "secret-wordx", "Passwords Don't Match" },
    };
    for (auto& c : cases)
    {
        LoginLayout panel;
        panel.setSize (300, 200);
        fillSignUp (panel, c.email, c.name, c.password, c.confirmation);
        // Clears what earlier cases showed, so that the count of one below covers this click
        // alone.
        closeMessageWindows();
        // Clicked directly and not through act: the refusal has to come within the click, without
        // the panel ever becoming busy.
        panel.buttonClicked (&panel.actionButton);
        EXPECT_FALSE (panel.isBusy()) << c.email << " " << c.name;
        noteMessageWindows();
        EXPECT_TRUE (wasShown (c.message)) << c.email << " " << c.name;
        EXPECT_EQ (seen().size(), 1u);
    }
    // Leaves time for a request sent by mistake to reach the service's log before the log is read.
    rondivo::test::pumpMessages (100);
    EXPECT_TRUE (logged ("customer/register/").isEmpty()) << "a refused form is never sent";
}

TEST_F (LoginPanel, EveryMessageOfThePanelFitsItsWindowInsideThePanelInBothSkins)
{
    // The account window's form is 200 wide; each refusal is told in a window inside it.
    struct Case { bool signUp; const char* email; const char* name; const char* password; const char* message; };
    // The sign-up cases are all filled in with a confirmation that does not match. The first two
    // still have to show their own message, so the e-mail and the name are checked before the
    // passwords.
    const Case cases[] = {
        { false, "", "", "", "Type your user name and password" },
        { true, "a b@c.d", "dj_x", "secret-word", "Invalid Email" },
        { true, "dj@example.com", "dj-x", "secret-word", "User Name Invalid" },
        { true, "dj@example.com", "dj_x", "secret-word", "Passwords Don't Match" },
    };
    auto& skin = StyleSheet::installIfNeeded();
    // Two seed colours, meant to give one dark and one light skin. The label of a failure asks the
    // skin which one it is and does not rely on this order.
    const juce::Colour seeds[] = { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) };
    for (const auto& seed : seeds)
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        for (const auto& c : cases)
        {
            const auto what = juce::String (skin.isDark() ? "dark: " : "light: ") + c.message;
            LoginLayout panel;
            panel.setSize (200, 300);
            if (c.signUp)
                fillSignUp (panel, c.email, c.name, c.password, "other-word");
            else
                panel.buttonClicked (&panel.loginTab);
            closeMessageWindows();
            panel.buttonClicked (&panel.actionButton);

            DisplayWindow* window = nullptr;
            // The list covers every live window of the process, so the one that belongs to this
            // panel is picked out by its parent.
            for (auto* w : DisplayWindow::getLiveWindows())
                if (w->getParentComponent() == &panel)
                    window = w;
            ASSERT_NE (window, nullptr) << what;
            EXPECT_EQ (window->getText(), c.message);
            EXPECT_TRUE (panel.getLocalBounds().contains (window->getBounds())) << what << ": " << window->getBounds().toString();

            // Every letter of the text is drawn, none outside the window, none squeezed past legibility.
            juce::GlyphArrangement glyphs;
            DisplayWindow::layOutText (glyphs, window->getText(), window->getLocalBounds());
            // The glyphs that were laid out are joined and compared with the message without its
            // spaces. A text cut short or ended with dots would give other letters.
            juce::String letters;
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                if (! glyphs.getGlyph (i).isWhitespace())
                    letters << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
            EXPECT_EQ (letters, juce::String (c.message).removeCharacters (" ")) << what;
            // The box covers all glyphs from the first on: -1 means up to the last one, and true
            // counts the spaces as well.
            const auto drawn = glyphs.getBoundingBox (0, -1, true);
            EXPECT_TRUE (window->getLocalBounds().toFloat().contains (drawn)) << what << ": " << drawn.toString();
            // Text can be made to fit by shrinking it, so a lower limit of 14 pixels is set for
            // the height of each glyph.
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                EXPECT_GE (glyphs.getGlyph (i).getBounds().getHeight(), 14.0f) << what << " letter " << i;
            // Deleted while its parent still exists, so that the next case starts without a
            // window.
            delete window;
        }
    }
    // The style sheet is shared by the whole process, so the default colours are put back for the
    // tests that follow.
    skin.buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
}

TEST_F (LoginPanel, SignUpThenLoginSignInAndFailuresLeaveNobodySignedIn)
{
    // Declared before the panel, so the listener outlives the object that notifies it.
    ChangeCounter counter;
    const int& changes = counter.count;

    LoginLayout panel;
    panel.setSize (300, 200);
    panel.addChangeListener (&counter);

    // "username" is a name like any other; only the login placeholder is refused.
    fillSignUp (panel, "dj+one@example.com", "username", "p&ss=wörd 1", "p&ss=wörd 1");
    act (panel);
    EXPECT_TRUE (wasShown ("Success!!"));
    EXPECT_EQ (changes, 1);
    const int id = shared->getUserId();
    ASSERT_GT (id, 0);
    EXPECT_EQ ((int) user()["userId"], id) << "the account check merged the service's details";
    EXPECT_EQ (user()["email"].toString(), "dj+one@example.com");

    const auto tokenFile = UserSession::tokenFile();
    ASSERT_TRUE (tokenFile.existsAsFile());
    struct stat info {};
    ASSERT_EQ (stat (tokenFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0600 lets the owner read and
    // write and gives nobody else access to the token.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    const auto token = UserSession::getToken();
    ASSERT_TRUE (token.isNotEmpty());
    EXPECT_FALSE (tokenInAnyTree (token));

    // A wrong password shows the service's refusal and ends the earlier sign-in.
    closeMessageWindows();
    fillLogin (panel, "username", "wrong horse");
    act (panel);
    EXPECT_TRUE (wasShown ("Wrong user name or password"));
    EXPECT_FALSE (wasShown ("Success!!"));
    // -1 is the id while nobody is signed in. The failed attempt also removes the token file of
    // the earlier account, so no half of the old sign-in stays behind.
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (tokenFile.existsAsFile());
    // Listeners hear of successful sign-ins only, so the count is still 1 after the refusal and
    // goes to 2 with the next success.
    EXPECT_EQ (changes, 1);

    // The same account by its e-mail, with the unicode password.
    closeMessageWindows();
    fillLogin (panel, "dj+one@example.com", "p&ss=wörd 1");
    act (panel);
    EXPECT_TRUE (wasShown ("Success!!"));
    EXPECT_EQ (shared->getUserId(), id);
    EXPECT_EQ (changes, 2);

    // No service at all: nothing to merge, so nobody is signed in and nothing claims success.
    service.stop();
    closeMessageWindows();
    fillLogin (panel, "dj+one@example.com", "p&ss=wörd 1");
    act (panel);
    EXPECT_TRUE (wasShown ("Network Error"));
    EXPECT_FALSE (wasShown ("Success!!"));
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_EQ (changes, 2);
}

TEST_F (LoginPanel, ANamelessAccountGetsItsUserNameNeverItsEmail)
{
    const int id = makeAccount ("quiet@example.com", "quiet_one", "correct horse");
    ASSERT_GT (id, 0);
    ASSERT_EQ (publicInfo (id)["name"].toString(), "") << "the service leaves a new account nameless";

    LoginLayout panel;
    panel.setSize (300, 200);
    // Logs in by e-mail on purpose: a panel that used the typed login as the public name would
    // publish the address.
    fillLogin (panel, "quiet@example.com", "correct horse");
    act (panel);
    ASSERT_EQ (shared->getUserId(), id);
    // The name may be set by a request that goes on after the panel is no longer busy, so the
    // service is asked until it has one.
    ASSERT_TRUE (waitFor ([&] { return publicInfo (id)["name"].toString().isNotEmpty(); }));
    EXPECT_EQ (publicInfo (id)["name"].toString(), "quiet_one");
    EXPECT_EQ (logged ("registration/set_user_info/").size(), 1);
}

TEST_F (LoginPanel, ClicksWhileALoginWaitsAreIgnored)
{
    makeAccount ("busy@example.com", "busy", "correct horse");
    LoginLayout panel;
    panel.setSize (300, 200);
    fillLogin (panel, "busy", "correct horse");
    panel.buttonClicked (&panel.actionButton);
    // No messages have run since the click, so the login cannot have ended yet and the next two
    // clicks surely fall into the wait.
    ASSERT_TRUE (panel.isBusy());
    panel.buttonClicked (&panel.actionButton);
    panel.buttonClicked (&panel.signUpTab);
    EXPECT_FALSE (panel.isSignUpMode());
    ASSERT_TRUE (waitFor ([&] { return ! panel.isBusy(); }));
    // A second login in the log would mean that the repeated click had started another chain.
    EXPECT_EQ (logged ("customer/login/").size(), 1);
    EXPECT_GT (shared->getUserId(), 0);
}

TEST_F (LoginPanel, PasswordsAreMaskedAndPlaceholdersDrawnInClearItalic)
{
    LoginLayout panel;
    panel.setSize (300, 200);
    auto& field = panel.passwordField;
    EXPECT_TRUE (field.getFont().isItalic());
    // 0x80 is about half opaque, the look of a placeholder. Typed text is drawn with 0xff, fully
    // opaque, and upright.
    EXPECT_EQ (field.findColour (skinColour06).getAlpha(), 0x80);

    // A label has a text editor only while it is being edited, so the mask character can be read
    // only after this call.
    field.showEditor();
    ASSERT_NE (field.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (field.getCurrentTextEditor()->getPasswordCharacter(), (juce::juce_wchar) '*');
    // The argument discards what is in the editor, so the field keeps its placeholder for the next
    // step.
    field.hideEditor (true);

    type (field, "hunter2");
    EXPECT_FALSE (field.getFont().isItalic());
    EXPECT_EQ (field.findColour (skinColour06).getAlpha(), 0xff);

    type (field, "");
    EXPECT_EQ (field.getText(), "password") << "an emptied field gets its placeholder back";
    EXPECT_TRUE (field.getFont().isItalic());
    type (panel.userField, "");
    // This is the text that the sign-up check refuses as a name, so an emptied field cannot be
    // registered as one.
    EXPECT_EQ (panel.userField.getText(), "username or email");
}

TEST_F (LoginPanel, ARefusedTokenEndsTheSignIn)
{
    makeAccount ("gone@example.com", "gone", "correct horse");
    signIn ("gone", "correct horse");
    // Two nodes with different fates: this one goes when the sign-in ends, while the product's
    // node with its installed version has to survive.
    user().getOrCreateChildWithName ("Crateyard", nullptr);
    auto product = user().getOrCreateChildWithName (MySharedData::getFilteredProductName(), nullptr);
    product.setProperty ("version", "8.28", nullptr);
    ASSERT_GT (shared->getUserId(), 0);

    // Replaces the good token after a real sign-in, so the tree still names a user while the
    // service no longer accepts the requests.
    UserSession::setToken ("bogus-token");
    API_Adaptor client;
    client.get_QV_UserInfo ("gone@example.com", true);   // carries the token; a service refusal is 401
    API_Adaptor::setUserInfo (juce::ValueTree ("userInfo").setProperty ("name", "x", nullptr));
    // The sign-in ends when the refusal comes back, some time after the calls above have returned,
    // so the test waits up to ten seconds for it.
    ASSERT_TRUE (waitFor ([&] { return shared->getUserId() == -1; }, 10000));
    EXPECT_TRUE (UserSession::getToken().isEmpty());
    EXPECT_FALSE (UserSession::tokenFile().existsAsFile());
    EXPECT_FALSE (user().getChildWithName ("Crateyard").isValid());
    EXPECT_EQ (user().getChildWithName (MySharedData::getFilteredProductName())["version"].toString(), "8.28");
}
} // namespace
