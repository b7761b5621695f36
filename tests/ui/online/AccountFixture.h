#pragma once

// Account screens against the real service: the client pointed at it, a signed-out user tree,
// no message windows left over, and helpers that make accounts and watch what the screens say.

#include "framework/JsonToJuceReader.h"
#include "framework/MySharedData.h"
#include "online/AccountSession.h"
#include "online/ServiceClientTest.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/editor/StandingNotice.h"

#include <set>

class AccountFixture : public ServiceClientTest
{
protected:
    using ServiceClientTest::ServiceClientTest;

    /** Counts the change messages of the panel it listens to. */
    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    void SetUp() override
    {
        ServiceClientTest::SetUp();
        clearUser();
        closeMessageWindows();
    }

    void TearDown() override
    {
        clearUser();
        closeMessageWindows();
        ServiceClientTest::TearDown();
    }

    juce::ValueTree user() { return shared->userTree; }

    void clearUser()
    {
        user().removeAllChildren (nullptr);
        user().removeAllProperties (nullptr);
        UserSession::setToken ({});
    }

    static void closeMessageWindows()
    {
        MessageWindowQueue::drainNow();
        for (auto* w : juce::Array<DisplayWindow*> (DisplayWindow::getLiveWindows()))
            delete w;
        for (auto* n : juce::Array<StandingNotice*> (StandingNotice::getLiveNotices()))
            delete n;
        seen().clear();
    }

    /** The notice that stays with this title, null when none is shown. */
    static StandingNotice* noticeTitled (const juce::String& title)
    {
        for (auto* n : StandingNotice::getLiveNotices())
            if (n->getTitle() == title)
                return n;
        return nullptr;
    }

    /** Every text a message window has shown since the last closeMessageWindows(). */
    static std::set<juce::String>& seen()
    {
        static std::set<juce::String> texts;
        return texts;
    }

    static void noteMessageWindows()
    {
        MessageWindowQueue::drainNow();
        for (auto* w : DisplayWindow::getLiveWindows())
            seen().insert (w->getText());
    }

    static bool wasShown (const juce::String& text) { return seen().count (text) > 0; }

    /** Pumps messages, noting message windows, until the condition holds (generous time-out). */
    template <typename Condition>
    bool waitFor (Condition&& condition, int timeoutMs = 30000)
    {
        return rondivo::test::pumpUntil ([&] {
            noteMessageWindows();
            return condition();
        }, timeoutMs);
    }

    /** Makes an account through the web client, signed out again afterwards; returns its id. */
    int makeAccount (const juce::String& email, const juce::String& userName, const juce::String& password)
    {
        auto reply = API_Adaptor::customerRegistration (email, userName, password);
        UserSession::setToken ({});
        return (int) reply.getProperty ("id", -1);
    }

    /** Makes a staff account with the service's own maintenance command. */
    void makeStaff (const juce::String& email, const juce::String& userName, const juce::String& password)
    {
        ASSERT_EQ (service.runCommand ({ "create-staff", "--data", service.dataFolder().getFullPathName(),
                                         "--email", email, "--user-name", userName }, password), 0);
    }

    /** Signs in through the web client as the login panel does (token kept, answer merged). */
    void signIn (const juce::String& login, const juce::String& password)
    {
        auto reply = API_Adaptor::customerLogin (login, password);
        ASSERT_GT ((int) reply.getProperty ("id", -1), 0) << reply.toXmlString();
        shared->update_QV_UserData (reply);
    }

    /** The public details of an account as the service serves them to anybody. */
    juce::ValueTree publicInfo (int userId)
    {
        const auto url = juce::URL (service.baseAddress() + "registration/get_user_info/")
                             .withParameter ("user_id", juce::String (userId));
        juce::ValueTree tree ("info");
        JsonToJuceReader reader;
        reader.ReadJsonSynchronous (API_Adaptor::fetchText (url, 5000), tree);
        return tree;
    }

    juce::SharedResourcePointer<MySharedData> shared;
};
