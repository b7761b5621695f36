#include "online/AccountSession.h"

#include "framework/MySharedData.h"
#include "online/WebSettings.h"

#include <juce_events/juce_events.h>

namespace AccountSession
{
void signOut()
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    juce::SharedResourcePointer<MySharedData> shared;
    auto& user = shared->userTree;

    for (int i = user.getNumChildren(); --i >= 0;)
        if (! user.getChild (i).hasProperty ("version"))
            user.removeChild (i, nullptr);
    user.removeAllProperties (nullptr);

    // The token goes at once; the record's file write (tens of milliseconds on a busy disk) goes
    // to the shared data's writer, so a login, which starts by signing out, never holds the
    // message thread for it. The writer keeps the order of saves and the last one lands on exit.
    UserSession::setToken ({});
    shared->saveUserDataInBackground();
}

void tokenRefused (const juce::String& refusedToken)
{
    if (refusedToken.isEmpty() || UserSession::getToken() != refusedToken)
        return;
    UserSession::setToken ({});
    // The user tree belongs to the message thread; a refusal seen by a worker signs out there.
    juce::MessageManager::callAsync ([] { signOut(); });
}
} // namespace AccountSession
