#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The login and sign-up form the account panel shows while nobody is signed in.

    Two tabs switch between logging in and signing up; the action button runs the chosen
    operation. The exchanges with the web API (login or sign-up, then the account check and,
    for an account without a public name, storing one) run on the panel's own client's worker,
    one after another; each outcome comes back to the message thread in order. While a chain
    runs, clicks on the buttons are ignored. A change message follows every login or sign-up
    that signed somebody in. Message thread only. */
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    LoginLayout();
    ~LoginLayout() override;

    /** Chooses login or sign-up mode from the sign-up tab and the signed-in state. */
    void checkLayout();
    /** Draws each field as typed text or, when it still holds its placeholder, in clear italic. */
    void refreshUI();

    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;

    /** Puts both password fields back to their placeholders (closing an open editor): no typed
        password outlives the sign-in it was typed for, nor a sign-out. */
    void forgetPasswords();

    /** True while a login or sign-up chain is waiting on the web API. */
    bool isBusy() const noexcept { return busy; }
    bool isSignUpMode() const { return signUpTab.getToggleState(); }

    juce::Label emailField, userField, passwordField, confirmField;
    juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, actionButton { "Login" };

    /** Longest service text shown in a message window; a longer one is cut with an ellipsis. */
    static constexpr int maxShownMessageLength = 120;

private:
    void startLogin();
    void startSignUp();
    /** A login or sign-up answer has arrived (message thread). */
    void answerArrived (juce::ValueTree answer, juce::String signUpName);
    /** Asks the web API for the new account's details (worker). */
    void checkAccount (juce::String signUpName);
    void accountChecked (juce::ValueTree info, juce::String signUpName);
    void finish();

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor client;
    bool busy = false;
    /** Whether the password field holds what the user typed (its placeholder is no password). */
    bool passwordTyped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
