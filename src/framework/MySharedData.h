#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/CustomPlayHead.h"
#include "framework/MidiHistory.h"

#include <atomic>

class AudioPlayer;
class AutoUpdater;
class LibraryManager;
#include <functional>
#include <memory>
#include <mutex>

/*  The one object that every unit, window and widget of a host process shares.

    Reach it only through juce::SharedResourcePointer<MySharedData>: the first holder creates it,
    the last one destroys it. It owns the user record ("Settings/user"), the settings file
    ("Settings/<product>.settings"), the known plug-in list ("plugins.xml"), the commands
    "Manage Plugins" (204) and "Download Plugins" (208), the process-wide play head, sample rate,
    block size and MIDI history, the device manager (made on first request) and the crash handler
    writing "crashLog". At start-up it unpacks zip packs left in the maker folder.

    Threads: build, destroy and call the user-record and command functions on the message thread.
    getSampleRate(), getBlockSize(), playHead and midiHistory are safe from any thread, including
    the audio thread. */
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget
{
public:
    /** Command ids owned by the shared object. */
    enum CommandIds
    {
        managePluginsCommand  = 204,
        downloadPluginsCommand = 208
    };

    /** The product's full name; file and tree names use getCurrentProductName(). */
    static constexpr const char* fullProductName = "QV Rondivo";
    /** Stored as "version" in the product node (a float widened to double, as always stored). */
    static constexpr float productVersion = 8.28f;
    /** The system's uptime below which saveUserData() writes nothing. */
    static constexpr juce::uint32 minimumUptimeForSavingMs = 10000;

    /** Default process-wide sample rate and block size until the host prepares the master unit. */
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int defaultBlockSize = 512;

    // Setting keys (in the settings file).
    static constexpr const char* staffListKey = "staffList";            ///< e-mail fragments, comma or line separated
    static constexpr const char* signedOutEmailKey = "signedOutEmail";  ///< placeholder for "nobody signed in"
    static constexpr const char* productsPageKey = "productsPage";      ///< web page of command 208
    static constexpr const char* deviceSetupKey = "DEVICESETUP";
    static constexpr const char* apiBaseAddressKey = "apiBaseAddress";          ///< web API address, when set
    static constexpr const char* marketStoreHostMarkerKey = "marketStoreHostMarker";

    static constexpr const char* defaultSignedOutEmail = "nobody@signed-out.invalid";
    static constexpr const char* defaultProductsPage = "https://www.quorvel.com/products/";

    MySharedData();
    ~MySharedData() override;

    //==============================================================================
    /** "QV Rondivo" without its leading "QV ": "Rondivo". */
    static juce::String getCurrentProductName();
    /** The product name reduced to letters, digits and "_" (the product node's type). */
    static juce::String getFilteredProductName();
    /** `name` reduced to letters, digits and "_" (types of per-unit nodes in the user record). */
    static juce::String filterName (const juce::String& name);

    /** The user record's child for this product, created when missing. */
    juce::ValueTree getProductNode();

    /** The signed-in account's e-mail; the placeholder (getSignedOutEmail()) when "email" is absent.
        An existing but empty "email" is returned as it is. */
    juce::String getEmail() const;
    /** The placeholder e-mail that means nobody is signed in (a setting). */
    juce::String getSignedOutEmail() const;
    /** True when somebody is signed in (an "email" that is neither empty nor the placeholder). */
    bool isSignedIn() const;
    /** The account id ("id"), -1 when absent. */
    int getUserId() const;
    /** "name" when not empty, else "user_name", else empty. */
    juce::String getUserName() const;

    /** Merges an account reply into the user record: every property is set (overwriting); every
        child is merged into the existing child of the same type and position among its
        same-typed siblings, or appended as a deep copy when there is none. Merging the same
        reply twice leaves the record as after the first merge. Does not save. */
    void update_QV_UserData (juce::ValueTree reply);

    /** True when the signed-in e-mail contains, ignoring case, an entry of the staff list
        (a setting). Only a display hint: no server access depends on it. */
    bool isUserAdmin() const;
    /** The staff list entries from the settings. */
    juce::StringArray getStaffList() const;

    /** Stores "directory" and writes the user record to "Settings/user" atomically. Writes
        nothing within the first seconds after system start. Returns true when written. */
    bool saveUserData();
    /** Like saveUserData(), but the record as it is now is written on a background thread, so a
        slow disk never holds the message thread. A later save, of either kind, supersedes a
        write still queued. Returns false when nothing will be written (too soon after start). */
    bool saveUserDataInBackground();

    /** Every non-instrument type of the known plug-in list, in reverse list order. */
    juce::Array<juce::PluginDescription> getEffectsList() const;

    /** The process-wide audio device manager, created on the first call (no device opened). */
    juce::AudioDeviceManager* getDeviceManager();

    /** The process-wide preview player, created on the first call (not prepared here: the master
        unit and device changes prepare it). Not for the audio thread, which may allocate here. */
    AudioPlayer* getPreviewPlayer();
    /** The preview player when it has been created, else null. Lock-free: for the audio thread. */
    AudioPlayer* getPreviewPlayerIfCreated() const noexcept { return previewPlayerForAudio.load (std::memory_order_acquire); }

    /** The process-wide library, built on the first call (which reads its files and starts its
        reader); never null. Any thread: a caller finding another one building it waits in
        100 ms steps, never blocking on the lock itself. */
    LibraryManager* getLibrary();

    /** The update checker built at start-up (its construction tidies the installation); the
        update panel makes one when it is missing. Message thread. */
    std::unique_ptr<AutoUpdater> autoUpdater;

    /** The skin this object made and installed as the default look-and-feel (a StyleSheet).
        JUCE's shutdown list deletes it, never this object; null once it has gone. */
    juce::WeakReference<juce::LookAndFeel> lookAndFeel;

    //==============================================================================
    /** The process-wide sample rate: 44100 until the master unit stores the host's. Any thread. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    /** The process-wide block size: 512 until the master unit stores the host's. Any thread. */
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }
    /** Stores the host's sample rate and block size (called when the master unit is prepared);
        also updates deviceSetup. Not for the audio thread. */
    void setSampleRateAndBlockSize (double newSampleRate, int newBlockSize);

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** Replaces the system uptime used by saveUserData() (tests). */
    static void setUptimeSourceForTesting (std::function<juce::uint32()> source);

    //==============================================================================
    juce::ValueTree userTree { "userData" };
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    MidiHistory midiHistory;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    CustomPlayHead playHead;
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    juce::Array<juce::MidiDeviceInfo> midiInputs, midiOutputs;
    juce::OwnedArray<juce::MidiBuffer> midiInputBuffers, midiOutputBuffers;
    juce::File lastDirectory;
    juce::ApplicationCommandManager commandManager;
    /** Zip packs found at start-up that could not be unpacked, one message each (for the editor to show). */
    juce::StringArray packProblems;
    /** Set by a unit's debug view; the editor frame shows its debug controls while it is set. */
    std::atomic<bool> debugViewShown { false };

private:
    void openSettingsFile();
    void applyWebSettings();
    void loadKnownPlugins();
    void loadUserRecord();
    void writeKnownPlugins();
    void takeDeviceSetupFrom (juce::AudioDeviceManager&);
    void showPluginList();
    void unpackZipPacks();
    void openProductsPage();
    bool userRecordMayBeSaved();
    void writeQueuedUserRecord();

    std::atomic<double> sampleRate { defaultSampleRate };
    std::atomic<int> blockSize { defaultBlockSize };

    juce::CriticalSection deviceManagerLock;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;

    juce::CriticalSection libraryLock;
    std::unique_ptr<LibraryManager> library;

    juce::CriticalSection previewPlayerLock;
    std::unique_ptr<AudioPlayer> previewPlayer;
    std::atomic<AudioPlayer*> previewPlayerForAudio { nullptr };

    // The user record's file is written by one side at a time; a queued copy waits here.
    std::mutex userFileMutex;
    juce::ValueTree queuedUserRecord;
    juce::ThreadPool userRecordWriter { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
