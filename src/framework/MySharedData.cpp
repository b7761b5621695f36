/*
 * Owns what the plug-in instances of a process share: settings file, user record, plug-in list,
 * audio device setup, library and preview player. The constructor opens the settings first,
 * because later steps read from them, then loads the plug-in list and the user record and unpacks
 * zip packs. Library, device manager and preview player are made on first request, each under its
 * own lock. Change messages from the plug-in list and the device manager arrive in one callback,
 * which writes the list or takes over the setup. The destructor stops background work before the
 * last saves and deletes the shared objects after them.
 */
#include "framework/MySharedData.h"
#include "online/Preset_Scanner.h"

#include "framework/CrashHandler.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/PluginListWindow.h"
#include "framework/SettingsFiles.h"
#include "framework/ThreadStopping.h"
#include "framework/ValueTreeFiles.h"
#include "framework/ZipPacks.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "online/AutoUpdater.h"
#include "online/WebSettings.h"
#include "sampler/AudioPlayer.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/StyleSheet.h"

namespace
{
const juce::String nameCharacters { "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_" };
// The trailing space belongs to the prefix: "QV Example" loses three characters and becomes
// "Example", while "QVExample" stays whole.
const juce::String makerInitials { "QV " };

// A static inside the function is built on first use, and the reference returned lets the test
// setter replace it in place.
std::function<juce::uint32()>& uptimeSource()
{
    static std::function<juce::uint32()> source = [] { return juce::Time::getMillisecondCounter(); };
    return source;
}

// Deep merge keyed by (type, position among same-typed siblings): applying the same reply
// twice changes nothing the second time, while distinct children of one type stay distinct.
void mergeTree (juce::ValueTree target, const juce::ValueTree& source)
{
    // A ValueTree is a handle to shared data, so these writes reach the caller's tree although
    // target is passed by value. Properties that source lacks keep their value.
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        target.setProperty (name, source.getProperty (name), nullptr);
    }

    // Counts the siblings of each type met so far. For source children A, B, A the second A gets
    // occurrence 1 and is paired with the second A in target; if target has just one, a copy is
    // appended. Children appended earlier in this loop count too, so two new siblings do not merge
    // into one.
    juce::HashMap<juce::String, int> seen;
    for (const auto& child : source)
    {
        const auto type = child.getType().toString();
        const int occurrence = seen[type];
        seen.set (type, occurrence + 1);

        juce::ValueTree match;
        int found = 0;
        for (const auto& existing : target)
            if (existing.hasType (child.getType()) && found++ == occurrence)
            {
                // The occurrence counter moves on same-typed children alone, since hasType is
                // tested before found is incremented.
                match = existing;
                break;
            }

        if (match.isValid())
            mergeTree (match, child);
        else
            target.appendChild (child.createCopy(), nullptr);
    }
}
} // namespace

//==============================================================================
MySharedData::MySharedData()
{
    // Every shared state brings a fresh skin; instances of the process all draw with it.
    lookAndFeel = StyleSheet::installNew();
    // Messages that other threads (the audio thread among them) show wait in a queue that the
    // message thread empties from now on.
    MessageWindowQueue::startDraining();
    // A starting value: loadUserRecord replaces it when the record names a folder that still
    // exists.
    lastDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    deviceSetup.sampleRate = defaultSampleRate;
    deviceSetup.bufferSize = defaultBlockSize;

    commandManager.registerAllCommandsForTarget (this);
    commandManager.setFirstCommandTarget (this);

    formatManager.addDefaultFormats();

    // Settings from the older place move to the new one before the file is opened below; moved
    // later, they would not be read in this session. Once moved, the old file is gone and the step
    // is skipped.
    const auto oldSettings = appDir.getChildFile (getCurrentProductName() + ".");
    if (oldSettings.existsAsFile())
    {
        const auto target = settingsDir.getChildFile (getCurrentProductName() + ".settings");
        target.getParentDirectory().createDirectory();
        oldSettings.moveFileTo (target);
    }
    openSettingsFile();
    applyWebSettings();

    autoUpdater = std::make_unique<AutoUpdater>();

    // Listening begins before the list is filled, so changes announced during loading and by
    // AddNativePlugs lead to a rewrite of plugins.xml as well.
    knownPlugins.addChangeListener (this);
    loadKnownPlugins();
    AddNativePlugs (&knownPlugins);

    CrashHandler::install (appDir.getChildFile ("crashLog"));

    loadUserRecord();

    // Must follow loadUserRecord, which can replace userTree as a whole; a version set earlier
    // would go with the old tree.
    getProductNode().setProperty ("version", (double) productVersion, nullptr);

    unpackZipPacks();
}

MySharedData::~MySharedData()
{
    // Normally gone with their units; any left would outlive what they reach.
    Preset_Scanner::stopAll();
    autoUpdater.reset();
    CrashHandler::uninstall();
    knownPlugins.removeChangeListener (this);
    // A queued write is dropped: the last save below writes the newest record anyway.
    userRecordWriter.removeAllJobs (false, -1);
    // The queued job captures this and uses the mutex and the record, so the pool has to come to
    // rest while those members still exist.
    stopPoolThreadsPatiently (userRecordWriter, 2000);
    saveUserData();

    {
        const juce::ScopedLock sl (deviceManagerLock);
        if (deviceManager != nullptr)
        {
            deviceManager->removeChangeListener (this);
            if (settingsFile != nullptr)
            {
                // Stays empty when the manager has no state to save, and the empty text then
                // replaces whatever was stored under the key.
                juce::String state;
                if (auto xml = deviceManager->createStateXml())
                    state = xml->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
                settingsFile->setValue (deviceSetupKey, state);
            }
        }
    }

    // Comes after the device state was set, which would otherwise miss this write.
    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();

    // Its destructor writes the library files.
    library.reset();
    deviceManager.reset();

    // Cleared before the player is deleted, so the atomic pointer never refers to a destroyed
    // object.
    previewPlayerForAudio.store (nullptr);
    previewPlayer.reset();
}

//==============================================================================
LibraryManager* MySharedData::getLibrary()
{
    // The first caller builds the library while holding the lock. Others look again every 100 ms
    // until it is free and then get the same object, so a call can block for as long as the
    // construction takes.
    while (! libraryLock.tryEnter())
        juce::Thread::sleep (100);
    if (library == nullptr)
        library = std::make_unique<LibraryManager>();
    auto* made = library.get();
    libraryLock.exit();
    return made;
}

//==============================================================================
juce::String MySharedData::getCurrentProductName()
{
    const juce::String name (fullProductName);
    return name.startsWith (makerInitials) ? name.substring (makerInitials.length()) : name;
}

juce::String MySharedData::filterName (const juce::String& name)
{
    // Drops characters instead of replacing them: "My Synth 2" becomes "MySynth2". getProductNode
    // uses the result as a tree type, so changing the character set would make a product with such
    // a name start a new node.
    return name.retainCharacters (nameCharacters);
}

juce::String MySharedData::getFilteredProductName()
{
    return filterName (getCurrentProductName());
}

juce::ValueTree MySharedData::getProductNode()
{
    // Each product has its own child node in the user record; the first call for a product adds
    // it, so even a reading caller may change the tree.
    return userTree.getOrCreateChildWithName (getFilteredProductName(), nullptr);
}

juce::String MySharedData::getSignedOutEmail() const
{
    const juce::String fallback (defaultSignedOutEmail);
    if (settingsFile == nullptr)
        return fallback;
    // A setting that is blank after trimming counts as missing, so the result is not empty unless
    // the default itself is.
    const auto value = settingsFile->getValue (signedOutEmailKey, fallback).trim();
    return value.isNotEmpty() ? value : fallback;
}

juce::String MySharedData::getEmail() const
{
    if (userTree.hasProperty ("email"))
        return userTree.getProperty ("email").toString();
    return getSignedOutEmail();
}

bool MySharedData::isSignedIn() const
{
    // Without an email property getEmail returns the signed-out address, so the comparison gives
    // false. A property that is present but empty is caught by the first test. The comparison is
    // case-sensitive.
    const auto email = getEmail();
    return email.isNotEmpty() && email != getSignedOutEmail();
}

int MySharedData::getUserId() const
{
    // An account without an id is reported as -1, not as 0.
    return userTree.hasProperty ("id") ? (int) userTree.getProperty ("id") : -1;
}

juce::String MySharedData::getUserName() const
{
    // An account without a public name yet goes by its login name.
    if (userTree.getProperty ("name").toString().isNotEmpty())
        return userTree.getProperty ("name").toString();
    if (userTree.hasProperty ("user_name"))
        return userTree.getProperty ("user_name").toString();
    return {};
}

void MySharedData::update_QV_UserData (juce::ValueTree reply)
{
    if (reply.isValid())
        mergeTree (userTree, reply);
}

juce::StringArray MySharedData::getStaffList() const
{
    if (settingsFile == nullptr)
        return {};
    juce::StringArray entries;
    // Commas, semicolons and line breaks all separate entries, except inside double quotes: the
    // text "ann, bob;;cy" gives ann, bob and cy.
    entries.addTokens (settingsFile->getValue (staffListKey), ",;\r\n", "\"");
    entries.trim();
    entries.removeEmptyStrings();
    return entries;
}

bool MySharedData::isUserAdmin() const
{
    if (! isSignedIn())
        return false;

    const auto email = getEmail();
    // Empty fragments were dropped above: "contains" of an empty text would make everyone staff.
    for (const auto& entry : getStaffList())
        if (email.containsIgnoreCase (entry))
            return true;
    return false;
}

void MySharedData::setUptimeSourceForTesting (std::function<juce::uint32()> source)
{
    // An empty function brings the real clock back, so the source can be called without a null
    // check.
    uptimeSource() = source != nullptr ? std::move (source)
                                       : [] { return juce::Time::getMillisecondCounter(); };
}

bool MySharedData::userRecordMayBeSaved()
{
    // Right after system start hosts may scan plug-ins; nothing is worth writing then.
    if (uptimeSource()() < minimumUptimeForSavingMs)
        return false;

    // Both ways of saving pass through here, so the current folder is in userTree before it is
    // written or copied. loadUserRecord reads it back at the next start.
    userTree.setProperty ("directory", lastDirectory.getFullPathName(), nullptr);
    return true;
}

bool MySharedData::saveUserData()
{
    if (! userRecordMayBeSaved())
        return false;

    // Waits for a background write in progress, then discards the queued copy: that copy is older
    // than userTree, and a job still in the pool would otherwise write it over the newer file.
    const std::lock_guard<std::mutex> hold (userFileMutex);
    queuedUserRecord = {};
    return ValueTreeFiles::writeBinaryFileAtomically (userTree, settingsDir.getChildFile ("user"));
}

bool MySharedData::saveUserDataInBackground()
{
    if (! userRecordMayBeSaved())
        return false;

    {
        const std::lock_guard<std::mutex> hold (userFileMutex);
        // A deep copy, so the pool thread does not read userTree while the caller goes on changing
        // it. It replaces a copy still waiting.
        queuedUserRecord = userTree.createCopy();
    }
    userRecordWriter.addJob ([this] { writeQueuedUserRecord(); });
    return true;
}

void MySharedData::writeQueuedUserRecord()
{
    // Jobs and records are not paired: after three quick requests the first job to run may write
    // the newest copy, and the other two find nothing and return. The mutex is held during the
    // write so that two writes of the file cannot overlap.
    const std::lock_guard<std::mutex> hold (userFileMutex);
    if (! queuedUserRecord.isValid())
        return;
    ValueTreeFiles::writeBinaryFileAtomically (queuedUserRecord, settingsDir.getChildFile ("user"));
    queuedUserRecord = {};
}

juce::Array<juce::PluginDescription> MySharedData::getEffectsList() const
{
    juce::Array<juce::PluginDescription> effects;
    // Inserting at the front reverses the order: effects known as A, B, C are returned as C, B, A.
    // Instruments are left out.
    for (const auto& type : knownPlugins.getTypes())
        if (! type.isInstrument)
            effects.insert (0, type);
    return effects;
}

juce::AudioDeviceManager* MySharedData::getDeviceManager()
{
    // The lock keeps two first callers from making two managers. The listener is added at
    // creation, so later device changes reach changeListenerCallback.
    const juce::ScopedLock sl (deviceManagerLock);
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }
    return deviceManager.get();
}

AudioPlayer* MySharedData::getPreviewPlayer()
{
    // Once the player exists this path takes no lock. The acquire load pairs with the release
    // store below, so whoever sees the pointer also sees a fully constructed player.
    if (auto* existing = previewPlayerForAudio.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock sl (previewPlayerLock);
    // Checked again under the lock, since another thread may have made the player after the load
    // above returned null.
    if (previewPlayer == nullptr)
    {
        previewPlayer = std::make_unique<AudioPlayer>();
        previewPlayerForAudio.store (previewPlayer.get(), std::memory_order_release);
    }
    return previewPlayer.get();
}

void MySharedData::setSampleRateAndBlockSize (double newSampleRate, int newBlockSize)
{
    // Each value is judged by itself: a call with rate 0 and block size 512 changes the block size
    // alone. NaN fails the first comparison, infinity the second.
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
    {
        sampleRate.store (newSampleRate, std::memory_order_relaxed);
        deviceSetup.sampleRate = newSampleRate;
    }
    if (newBlockSize > 0)
    {
        blockSize.store (newBlockSize, std::memory_order_relaxed);
        deviceSetup.bufferSize = newBlockSize;
    }
}

//==============================================================================
void MySharedData::openSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getCurrentProductName();
    options.filenameSuffix = ".settings";
    options.folderName = makerFolderName + "/Settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes are gathered for three seconds before they are written; the destructor saves those
    // still pending.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    // Placed explicitly, so the file sits in settingsDir on every platform.
    const auto file = settingsDir.getChildFile (getCurrentProductName() + ".settings");

    // Something else at its place (a folder, a link, a pipe, a file this user may not read) is
    // left as it is: the settings are used without saving, read through a link to a plain file.
    if (const auto problem = SettingsFiles::whyLeftAlone (file); problem.isNotEmpty())
    {
        SettingsFiles::tellOnce (problem);
        options.doNotSave = true;
        const bool readable = file.isSymbolicLink() && SettingsFiles::holdsReadablePlainFile (file);
        // With an empty File nothing is loaded, and the settings live in memory for this session.
        settingsFile = std::make_unique<juce::PropertiesFile> (readable ? file : juce::File(), options);
        return;
    }

    settingsFile = std::make_unique<juce::PropertiesFile> (file, options);

    // An unreadable file would be overwritten by the next save: keep it aside and start empty.
    if (! settingsFile->isValidFile())
    {
        // The old object goes before the file is moved: a PropertiesFile saves pending changes
        // when destroyed, and none may land at this path afterwards. A file that does not exist
        // yet counts as valid and does not come here.
        settingsFile.reset();
        ValueTreeFiles::moveAside (file);
        settingsFile = std::make_unique<juce::PropertiesFile> (file, options);
    }
}

void MySharedData::applyWebSettings()
{
    // Relies on openSettingsFile having run, as each of its paths leaves a settingsFile behind. A
    // missing key leaves the current address untouched.
    if (settingsFile->containsKey (apiBaseAddressKey))
        setApiBaseAddress (settingsFile->getValue (apiBaseAddressKey));
    if (settingsFile->containsKey (marketStoreHostMarkerKey))
        setMarketStoreHostMarker (settingsFile->getValue (marketStoreHostMarkerKey));
}

void MySharedData::loadKnownPlugins()
{
    const auto file = appDir.getChildFile ("plugins.xml");
    if (! file.existsAsFile())
        file.create();

    // An empty file, such as one just created, means no list yet; it must not reach the parser,
    // where it would be moved aside as unreadable.
    if (file.getSize() == 0)
        return;

    auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("KNOWNPLUGINS"))
    {
        // Keep what could not be read: the list is rewritten on its next change.
        ValueTreeFiles::moveAside (file);
        file.create();
        return;
    }

    // The check above ignores case, but recreateFromXml compares the tag exactly, so the name is
    // normalised first.
    xml->setTagName ("KNOWNPLUGINS");
    knownPlugins.recreateFromXml (*xml);
}

void MySharedData::loadUserRecord()
{
    const auto file = settingsDir.getChildFile ("user");
    if (! file.existsAsFile())
    {
        file.create();
    }
    else if (file.getSize() > 0)
    {
        auto tree = ValueTreeFiles::readBinaryFile (file);
        if (tree.isValid())
            userTree = tree;
        else
        {
            ValueTreeFiles::moveAside (file);  // unreadable: keep it for recovery, start fresh
            file.create();
        }
    }

    if (! userTree.isValid())
        userTree = juce::ValueTree ("userData");

    // A relative or empty text must not reach the File constructor, which expects an absolute
    // path. If the folder has gone, the desktop set by the constructor remains.
    const auto remembered = userTree.getProperty ("directory").toString();
    if (juce::File::isAbsolutePath (remembered) && juce::File (remembered).exists())
        lastDirectory = juce::File (remembered);
}

void MySharedData::writeKnownPlugins()
{
    std::unique_ptr<juce::XmlElement> xml (knownPlugins.createXml());
    if (xml == nullptr)
        return;

    const auto file = appDir.getChildFile ("plugins.xml");
    file.getParentDirectory().createDirectory();
    xml->writeTo (file);
}

void MySharedData::takeDeviceSetupFrom (juce::AudioDeviceManager& manager)
{
    // A rate of zero means that no device is running; the last usable setup is then kept.
    const auto current = manager.getAudioDeviceSetup();
    if (current.sampleRate <= 0.0)
        return;

    deviceSetup = current;
    sampleRate.store (current.sampleRate, std::memory_order_relaxed);
    if (current.bufferSize > 0)
        blockSize.store (current.bufferSize, std::memory_order_relaxed);

    midiInputs = juce::MidiInput::getAvailableDevices();
    midiOutputs = juce::MidiOutput::getAvailableDevices();

    // One buffer per device, in the same order, so an index into a device list also finds its
    // buffer. Both sets are rebuilt because the lists may have changed length.
    midiInputBuffers.clear();
    midiOutputBuffers.clear();
    for (int i = 0; i < midiInputs.size(); ++i)
        midiInputBuffers.add (new juce::MidiBuffer());
    for (int i = 0; i < midiOutputs.size(); ++i)
        midiOutputBuffers.add (new juce::MidiBuffer());

    if (auto* player = getPreviewPlayerIfCreated())
        player->prepareToPlay (deviceSetup.bufferSize, deviceSetup.sampleRate);
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPlugins)
    {
        writeKnownPlugins();
        return;
    }

    juce::AudioDeviceManager* manager = nullptr;
    {
        // Guards the pointer alone, which getDeviceManager may be setting on another thread; the
        // lock is free again before the setup is taken over.
        const juce::ScopedLock sl (deviceManagerLock);
        manager = deviceManager.get();
    }
    if (manager != nullptr && source == manager)
        takeDeviceSetupFrom (*manager);
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand);
    commands.add (downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == managePluginsCommand)
    {
        showPluginList();
        return true;
    }
    if (info.commandID == downloadPluginsCommand)
    {
        openProductsPage();
        return true;
    }
    // Tells the command manager that this target did not handle the command, so that it can try
    // the next one.
    return false;
}

void MySharedData::showPluginList()
{
    PluginListWindow::show();
}

void MySharedData::unpackZipPacks()
{
    const juce::Array<juce::File> ownFiles { settingsDir.getChildFile ("user"),
                                             appDir.getChildFile ("plugins.xml"),
                                             appDir.getChildFile ("crashLog") };

    for (const auto& outcome : ZipPacks::unpackAll (appDir, ownFiles))
    {
        if (outcome.extracted)
            continue;
        const auto message = "Could not unpack " + outcome.pack.getFileName() + ": " + outcome.problem
                               + " (kept as " + outcome.pack.getFileName() + ".failed)";
        // Kept in the list as well as logged; a failed pack does not stop the loop from reporting
        // the others.
        packProblems.add (message);
        juce::Logger::writeToLog (message);
    }
}

void MySharedData::openProductsPage()
{
    const juce::String fallback (defaultProductsPage);
    // The setting takes the place of the default page as it stands. If it starts with neither
    // prefix below, nothing opens, and the default is not tried instead.
    const auto address = settingsFile != nullptr ? settingsFile->getValue (productsPageKey, fallback) : fallback;
    const juce::URL url (address);
    // Only web pages: a setting must not be able to launch arbitrary programs or files.
    if (address.startsWithIgnoreCase ("https://") || address.startsWithIgnoreCase ("http://"))
        url.launchInDefaultBrowser();
}
