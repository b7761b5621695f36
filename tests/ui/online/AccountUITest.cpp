// The account panel against the real service: its fixed size and selector, the signed-out and
// signed-in views, and the switch on login and logout.

#include "online/AccountUI.h"

#include "effects/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "library/SearchLayout.h"
#include "online/NewsList.h"
#include "online/UserBox.h"
#include "support/OwnerGone.h"
#include "support/WidgetEvents.h"
#include "ui/editor/Screen.h"
#include "ui/online/MakerContentFixture.h"

namespace
{
// Works the panel by calling its button, text and mouse handlers directly, then pumps messages so
// that answers and change notices reach it. Accounts, sign-in and the request log come from the
// base fixtures.
class AccountPanel : public MakerContentFixture
{
protected:
    /** Logs in through the panel's own login form, as a user does. */
    void logIn (AccountUI& panel, const juce::String& email)
    {
        auto& login = panel.loginPanel;
        login.buttonClicked (&login.loginTab);
        login.userField.setText (email, juce::sendNotification);
        login.passwordField.setText ("correct horse", juce::sendNotification);
        login.buttonClicked (&login.actionButton);
        // An idle form alone would also describe a refused login, so a valid user id is asked for
        // too. The 50 ms after it let the change of user reach the panel. A failed ASSERT leaves
        // just this helper, and the calling test runs on.
        ASSERT_TRUE (waitFor ([&] { return ! login.isBusy() && shared->getUserId() != -1; }));
        rondivo::test::pumpMessages (50);
    }

    static void clickSelector (AccountUI& panel, float y)
    {
        panel.selector.mouseDown (rondivo::test::mouseAt (panel.selector, { 30.0f, y }));
        rondivo::test::pumpMessages (20);
    }
};

TEST_F (AccountPanel, SignedOutShowsOnlyTheLoginFormAndALoginShowsTheNews)
{
    makeAccount ("reader@example.com", "reader", "correct horse");
    AccountUI panel (nullptr);
    for (auto size : { juce::Point<int> (400, 300), juce::Point<int> (100, 100), juce::Point<int> (1200, 900) })
    {
        panel.setSize (size.x, size.y);
        EXPECT_EQ (panel.getWidth(), 640);
        EXPECT_EQ (panel.getHeight(), 422);
    }
    EXPECT_TRUE (panel.loginPanel.isVisible());
    EXPECT_FALSE (panel.selector.isVisible());
    EXPECT_FALSE (panel.view.isVisible());
    EXPECT_EQ (panel.loginPanel.getBounds(), juce::Rectangle<int> (20, 140, 200, 322));

    logIn (panel, "reader@example.com");
    EXPECT_FALSE (panel.loginPanel.isVisible());
    EXPECT_TRUE (panel.selector.isVisible());
    EXPECT_TRUE (panel.view.isVisible());
    EXPECT_EQ (panel.selector.getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    // The view keeps 10 px free to the right and below: 250 + 380 = 630 of 640, and 40 + 372 = 412
    // of 422.
    EXPECT_EQ (panel.view.getBounds(), juce::Rectangle<int> (250, 40, 380, 372));

    auto* news = dynamic_cast<NewsList*> (panel.view.getViewedComponent());
    ASSERT_NE (news, nullptr) << "the news section comes first";
    EXPECT_TRUE (waitFor ([&] { return news->cards.size() == 2; })) << "the service's news arrive in the section";
    EXPECT_EQ (logged ("marketing/get_news/").size(), 1);
}

TEST_F (AccountPanel, TheSelectorPicksSectionsAndTheChoiceOutlivesALogout)
{
    makeAccount ("profile@example.com", "profile", "correct horse");
    signIn ("profile@example.com", "correct horse");
    AccountUI panel (nullptr);
    panel.resized();
    ASSERT_EQ (panel.selector.getHeight(), 352);

    struct Case { float y; int index; int shown; };
    // The cases fit three rows of 117 px in the 352 px selector: 116.4 rounds to 116 and falls in
    // row 0, 117 opens row 1, and 3 * 117 = 351 lies past row 2. There the selector takes index 3,
    // which has no section, so the view keeps the profile.
    const Case clicks[] = {
        { 120.0f, 1, AccountUI::profileSection },
        { 350.6f, 3, AccountUI::profileSection },   // rounds to 351: past the rows, nothing changes
        { 250.0f, 2, AccountUI::latestPresetsSection },
        { 116.4f, 0, AccountUI::newsSection },
        { 117.0f, 1, AccountUI::profileSection },
    };
    for (const auto& c : clicks)
    {
        clickSelector (panel, c.y);
        EXPECT_EQ (panel.selector.selected, c.index) << c.y;
        EXPECT_EQ (panel.view.getViewedComponent(), panel.getSection (c.shown)) << c.y;
        EXPECT_EQ (panel.getSection (c.shown)->getBounds(), juce::Rectangle<int> (0, 0, 380, 382)) << c.y;
    }

    // Logging out on "MY ACCOUNT" shows the login form; logging in again shows "MY ACCOUNT".
    auto* profile = dynamic_cast<UserProfileLayout*> (panel.view.getViewedComponent());
    ASSERT_NE (profile, nullptr);
    profile->buttonClicked (&profile->loginButton);
    rondivo::test::pumpMessages (50);
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_TRUE (panel.loginPanel.isVisible());
    EXPECT_FALSE (panel.view.isVisible());

    logIn (panel, "profile@example.com");
    // The selector kept index 1 while it was hidden, so the new login returns to that section and
    // not to the news.
    EXPECT_EQ (panel.selector.selected, 1);
    EXPECT_EQ (panel.view.getViewedComponent(), panel.getSection (AccountUI::profileSection));
    EXPECT_TRUE (panel.view.isVisible());
}

TEST_F (AccountPanel, ATokenRefusedAnywhereShowsTheLoginFormAtOnce)
{
    makeAccount ("refused@example.com", "refused", "correct horse");
    signIn ("refused@example.com", "correct horse");
    AccountUI panel (nullptr);
    panel.resized();
    clickSelector (panel, 120.0f);
    ASSERT_TRUE (panel.view.isVisible());
    ASSERT_FALSE (panel.loginPanel.isVisible());

    // Another part of the program sends a request with a token the service no longer knows.
    UserSession::setToken ("revoked-token");
    juce::ValueTree info ("userInfo");
    info.setProperty ("headline", "never stored", nullptr);
    API_Adaptor::setUserInfo (info, "refused@example.com");
    ASSERT_TRUE (waitFor ([&] { return shared->getUserId() == -1; }));
    rondivo::test::pumpMessages (20);

    EXPECT_TRUE (panel.loginPanel.isVisible()) << "the login form shows without any click on the panel";
    EXPECT_FALSE (panel.selector.isVisible());
    EXPECT_FALSE (panel.view.isVisible());
    EXPECT_FALSE (panel.loginPanel.isSignUpMode());
    EXPECT_EQ (panel.loginPanel.actionButton.getButtonText(), "Login");

    // Signing in again from the form brings the sections back.
    logIn (panel, "refused@example.com");
    EXPECT_TRUE (panel.view.isVisible());
    EXPECT_FALSE (panel.loginPanel.isVisible());
}

TEST_F (AccountPanel, NoPasswordOutlivesItsSignInAndAnUntypedLoginSendsNothing)
{
    makeAccount ("forget@example.com", "forget", "correct horse");
    AccountUI panel (nullptr);
    panel.resized();
    auto& login = panel.loginPanel;

    // A sign-up, then a login: each ends with both password fields back to their placeholders.
    login.buttonClicked (&login.signUpTab);
    login.emailField.setText ("forget2@example.com", juce::sendNotification);
    login.userField.setText ("forget2", juce::sendNotification);
    login.passwordField.setText ("other horse", juce::sendNotification);
    login.confirmField.setText ("other horse", juce::sendNotification);
    login.buttonClicked (&login.actionButton);
    ASSERT_TRUE (waitFor ([&] { return ! login.isBusy() && shared->getUserId() != -1; }));
    rondivo::test::pumpMessages (20);
    EXPECT_EQ (login.passwordField.getText(), "password") << "after a sign-up";
    EXPECT_EQ (login.confirmField.getText(), "password (confirm)") << "after a sign-up";
    auto* profile = dynamic_cast<UserProfileLayout*> (panel.getSection (AccountUI::profileSection));
    ASSERT_NE (profile, nullptr);
    // The section can be fetched while another one is in view, so its logout button is pressed
    // without choosing it first.
    profile->buttonClicked (&profile->loginButton);
    rondivo::test::pumpMessages (20);
    ASSERT_EQ (shared->getUserId(), -1);

    logIn (panel, "forget@example.com");
    EXPECT_EQ (login.passwordField.getText(), "password") << "after a login";
    EXPECT_EQ (login.confirmField.getText(), "password (confirm)") << "after a login";
    // One so far: the two registrations do not count as logins. The later checks build on this
    // number.
    ASSERT_EQ (logged ("customer/login/").size(), 1);

    // MY ACCOUNT's Logout, then Login with nothing typed: the form asks for the password and
    // sends nothing, so nobody is signed in.
    clickSelector (panel, 120.0f);
    profile->buttonClicked (&profile->loginButton);
    rondivo::test::pumpMessages (50);
    ASSERT_TRUE (login.isVisible());
    EXPECT_EQ (login.passwordField.getText(), "password");
    // Clears the record of shown texts, so the message found below must come from the click that
    // follows.
    closeMessageWindows();
    login.buttonClicked (&login.actionButton);
    // There is no event to wait for when nothing should be sent, so messages run for a fixed 100
    // ms. Unlike waitFor, this does not record message windows, hence the call after it.
    rondivo::test::pumpMessages (100);
    noteMessageWindows();
    EXPECT_FALSE (login.isBusy());
    EXPECT_TRUE (wasShown ("Type your user name and password"));
    EXPECT_EQ (logged ("customer/login/").size(), 1) << "no login request without a typed password";
    EXPECT_EQ (shared->getUserId(), -1);

    // A failed login forgets the password too.
    login.passwordField.setText ("wrong horse", juce::sendNotification);
    login.buttonClicked (&login.actionButton);
    // Waits for the form alone: a refused login leaves the user id at -1, so the wait in logIn()
    // would run to its time-out.
    ASSERT_TRUE (waitFor ([&] { return ! login.isBusy(); }));
    EXPECT_EQ (logged ("customer/login/").size(), 2);
    EXPECT_EQ (login.passwordField.getText(), "password") << "after a refused login";
}

} // namespace

TEST_F (AccountPanel, LatestPresetsSearchesTheMarketForTheEditorsUnit)
{
    makeAccount ("latest@example.com", "latest", "correct horse");
    signIn ("latest@example.com", "correct horse");
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    ASSERT_TRUE (unit->waitForLoadSaveIdle (5000));

    // Declared after the unit, so the panel is destroyed before the unit it was given.
    AccountUI panel (unit.get());
    panel.resized();
    auto* search = dynamic_cast<SearchLayout*> (panel.getSection (AccountUI::latestPresetsSection));
    ASSERT_NE (search, nullptr);
    EXPECT_EQ (search->kindButton.getButtonText(), "Presets");
    // The name is escaped as a URL parameter before the comparison, since the log holds the
    // request in that form. The request may arrive later, so the log is read again until a line
    // matches.
    EXPECT_TRUE (waitFor ([&] {
        for (const auto& line : service.requestLogLinesFor ("presets/get_presets/"))
            if (line.contains ("product_name=" + juce::URL::addEscapeChars (unit->getName(), true)))
                return true;
        return false;
    })) << "the section asks the market for the unit's presets";

    // Without a unit there is nothing to search: an empty page, no search view.
    AccountUI unitless (nullptr);
    EXPECT_EQ (dynamic_cast<SearchLayout*> (unitless.getSection (AccountUI::latestPresetsSection)), nullptr);
}

TEST_F (AccountPanel, TheAccountWindowClosesWithItsUnit)
{
    makeAccount ("owner@example.com", "owner", "correct horse");
    signIn ("owner@example.com", "correct horse");
    // Runs once for each thread on which an owner may let go of the unit, with a fresh unit and
    // window each time, and counts screens relative to the start of the pass.
    for (auto goneOn : rondivo::test::everyThreadOwnersGoOn)
    {
        const auto what = rondivo::test::goneOnText ("unit", goneOn);
        std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
        ASSERT_TRUE (unit->waitForLoadSaveIdle (5000)) << what;
        const int screensBefore = Screen::liveCount();
        // The test does not own the panel: closing the window has to delete it. The SafePointer
        // turns null when that happens, so the check below can see it without touching freed
        // memory.
        juce::Component::SafePointer<AccountUI> panel (new AccountUI (unit.get()));
        Screen::show (panel.getComponent(), "My Account");
        ASSERT_EQ (Screen::liveCount(), screensBefore + 1) << what;

        EXPECT_TRUE (rondivo::test::tearDownOn (goneOn, [&] { unit.reset(); })) << what;

        // Its presets section would show the search of a unit that has gone: the window closed with it.
        EXPECT_EQ (panel, nullptr) << what;
        EXPECT_EQ (Screen::liveCount(), screensBefore) << what;
    }
}
