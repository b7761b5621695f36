// The built Standalone app on a real driver whose capture opens all its channels at once: ALSA's
// JACK plug-in, with a device of 2, 4, 6 or 8 capture channels defined in the app's own
// ~/.asoundrc, on a JACK server with a dummy back end. The input comes on with each pair chosen
// and the app keeps playing; the server going away under it leaves it running, and the app takes
// its device back when the server returns, also when the server was down as the app started.
// The app is ended the way a desktop ends it (SIGTERM, as its close button), with its device
// playing and right after the server went away, and must end cleanly.

#include "BuiltPaths.h"
#include "support/AppDisplay.h"
#include "support/TestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#ifdef RONDIVO_PLUGIN_STANDALONE

namespace
{
/** Polls made while waiting for a program; each is followed by a short sleep. Only a hang is
    bounded by it: the machine may be loaded. */
constexpr int generousPolls = 1200;
constexpr int pollMs = 50;
constexpr const char* deviceDescription = "Rondivo test input";

/** A program's output, run to its end. */
juce::String run (const juce::StringArray& command, juce::uint32* exitCode = nullptr)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    // A JACK client can hang while its server is stuck: it is ended, and says nothing.
    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        return {};
    }
    if (exitCode != nullptr)
        *exitCode = process.getExitCode();
    return process.readAllProcessOutput();
}

/** A JACK server of the tests' own with the dummy back end: eight capture and two playback
    ports, clocked at 48 kHz in periods of 256 frames.
    JACK keeps a machine-wide table of eight server names, and frees the entry of a server that
    died without ending cleanly only for a server of the same name: the tests take the first of a
    few fixed names that no running server holds, so that such leftovers are taken back. */
class JackServer
{
public:
    explicit JackServer (const juce::File& workFolder)
        : folder (workFolder), pidFile (workFolder.getChildFile ("jackd.pid"))
    {
    }

    ~JackServer()
    {
        end();
        letNameGo();
    }

    /** Starts the server under the first free name and waits until clients can reach it. While
        every name is taken (by other tests' servers), it waits for one to be free. */
    bool waitUntilUp()
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) (generousPolls * pollMs * 4);
        while (juce::Time::getMillisecondCounter() < giveUp)
        {
            for (int slot = 1; slot <= serverNames; ++slot)
                if (startAs ("rondivo-test-" + juce::String (slot)))
                    return true;
            juce::Thread::sleep (1000);
        }
        return false;
    }

    /** Starts the server again under the name it had, as a server that comes back. */
    bool startAgain() { return name.isNotEmpty() && startAs (name); }

    juce::String log() const { return folder.getChildFile ("jackd.log").loadFileAsString(); }

    /** Lets the server run a second of frames (48000, counted by a client that records them) and
        says whether it did. */
    bool runFrames (const juce::File& folder)
    {
        const auto frames = folder.getChildFile ("frames.wav");
        lastRecording.clear();
        // On a loaded machine the server may turn a client away as it opens ("Cannot open
        // jackrec client"): that says nothing of the server's frames, and the client tries again.
        for (int attempt = 1; attempt <= 5 && server.isRunning(); ++attempt)
        {
            frames.deleteFile();
            juce::uint32 code = 1;
            const auto said = run ({ "env", "JACK_DEFAULT_SERVER=" + name, "jack_rec", "-f", frames.getFullPathName(), "-d", "1", "system:capture_1" }, &code);
            lastRecording << said << "(attempt " << attempt << ": exit " << (int) code << ", " << frames.getSize() << " bytes)\n";
            if (code == 0 && frames.getSize() > 48000)
                return true;
            if (! said.contains ("Cannot open jackrec client"))
                return false;
            juce::Thread::sleep (500);
        }
        return false;
    }

    /** What the recording client of the latest runFrames() said. */
    juce::String lastRecording;

    /** The server's ports, with their connections. */
    juce::String ports() const { return run ({ "jack_lsp", "-s", name, "-c" }); }

    /** Ends the server and waits until it has gone. */
    bool stop()
    {
        const int pid = pidFile.loadFileAsString().trim().getIntValue();
        return pid > 0 && ::kill ((pid_t) pid, SIGTERM) == 0 && server.waitForProcessToFinish (60000);
    }

    juce::String name;

private:
    /** How many names the tests' servers take turns with; JACK holds eight servers at most. */
    static constexpr int serverNames = 6;

    /** Starts a server under the name unless another test holds it; true once clients can reach
        it. The name stays this test's until it ends, through stops and new starts: a test whose
        server is down for a while must not find another test's server under its name. */
    bool startAs (const juce::String& serverName)
    {
        if (serverName != name && ! holdName (serverName))
            return false;
        if (! run ({ "jack_wait", "-s", serverName, "-c" }).contains ("not running"))
        {
            letNameGo();
            return false; // a server the tests did not start
        }
        pidFile.deleteFile();
        const auto script = "echo $$ > " + pidFile.getFullPathName().quoted() + "; exec env JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "
                            + serverName + " -d dummy -r 48000 -p 256 -C 8 -P 2 > " + folder.getChildFile ("jackd.log").getFullPathName().quoted() + " 2>&1";
        if (! server.start (juce::StringArray { "sh", "-c", script }, 0))
        {
            letNameGo();
            return false;
        }
        // A client that tries while the server is still setting up can be turned away at once
        // ("jack_client_open() failed") rather than wait: it tries again while the server runs.
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (server.isRunning() && ! log().contains ("already active") && juce::Time::getMillisecondCounter() < giveUp)
        {
            juce::uint32 code = 1;
            if (run ({ "jack_wait", "-s", serverName, "-w", "-t", "60" }, &code).contains ("available") && code == 0)
                return true;
            juce::Thread::sleep (200);
        }
        end(); // the name was taken meanwhile, or the server never answered
        letNameGo();
        return false;
    }

    /** Takes the name for this test, machine-wide, unless another test holds it. */
    bool holdName (const juce::String& serverName)
    {
        letNameGo();
        const auto lockFile = "/tmp/rondivo-test-jack-" + serverName + ".lock";
        nameLock = ::open (lockFile.toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (nameLock >= 0 && ::flock (nameLock, LOCK_EX | LOCK_NB) == 0)
        {
            name = serverName;
            return true;
        }
        letNameGo();
        return false;
    }

    void letNameGo()
    {
        if (nameLock >= 0)
            ::close (nameLock);
        nameLock = -1;
        name.clear();
    }

    void end()
    {
        if (server.isRunning())
            if (const int pid = pidFile.loadFileAsString().trim().getIntValue(); pid > 0)
                ::kill ((pid_t) pid, SIGTERM);
        if (! server.waitForProcessToFinish (60000))
            server.kill();
    }

    juce::File folder, pidFile;
    juce::ChildProcess server;
    int nameLock = -1;
};


/** The app under a private X server with a home of its own, whose ~/.asoundrc defines an ALSA
    device of the given capture channels on the JACK server, chosen in the app's saved audio
    setup with the given input channels and the input on. */
class AppOnJack
{
public:
    AppOnJack (const juce::File& homeFolder, const JackServer& jack, int captureChannels, const juce::BigInteger& chosen)
        : home (homeFolder)
    {
        juce::String capture;
        for (int c = 0; c < captureChannels; ++c)
            capture << " " << c << " system:capture_" << (c + 1);
        home.getChildFile (".asoundrc").replaceWithText ("pcm.rondivotest {\n    type jack\n"
                                                         "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
                                                         "    capture_ports {" + capture + " }\n"
                                                         "    hint { show on description \"" + juce::String (deviceDescription) + "\" }\n}\n");

        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", deviceDescription);
        setup.setAttribute ("audioInputDeviceName", deviceDescription);
        setup.setAttribute ("audioDeviceRate", 48000.0);
        setup.setAttribute ("audioDeviceBufferSize", 256);
        setup.setAttribute ("audioDeviceInChans", chosen.toString (2));
        setup.setAttribute ("audioDeviceOutChans", "11");
        {
            auto settings = appSettings();
            settings->setValue ("audioSetup", &setup);
            settings->setValue ("shouldMuteInput", false);
            settings->saveIfNeeded();
        }

        const auto note = [this] (const char* file) { return home.getChildFile (file).getFullPathName().quoted(); };
        const auto script = "echo $DISPLAY > " + note ("display") + "; echo $XAUTHORITY > " + note ("xauth") + "; echo $$ > " + note ("pid")
                            + "; exec " + juce::String (RONDIVO_PLUGIN_STANDALONE).quoted() + " > " + note ("app.log") + " 2>&1";
        started = app.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(),
                                                 "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                                 "JACK_DEFAULT_SERVER=" + jack.name, "JACK_NO_START_SERVER=1",
                                                 RONDIVO_PRIVATE_X, "-screen 0 1280x800x24", "sh", "-c", script },
                             0);
    }

    ~AppOnJack()
    {
        if (alive())
            ::kill ((pid_t) pid(), SIGKILL);
        if (! app.waitForProcessToFinish (60000))
            app.kill();
    }

    /** The device the app's saved setup names when it is read back. */
    juce::String savedDevice() const
    {
        const auto saved = appSettings()->getXmlValue ("audioSetup");
        return saved != nullptr ? saved->getStringAttribute ("audioInputDeviceName") : juce::String();
    }

    std::unique_ptr<juce::PropertiesFile> appSettings() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Rondivo";
        return std::make_unique<juce::PropertiesFile> (home.getChildFile (".config/Rondivo.settings"), options);
    }

    /** Waits until the app's ALSA device is a client of the server with its capture connected. */
    bool waitForItsDevice (const JackServer& jack) { return waitForANewClient (jack, {}); }

    /** The app's capture client on the server now: "Rondivo.C.<pid>.<n>" (the plug-in names it
        after the program, with a new n for every opening); empty when it has none there. */
    juce::String captureClient (const JackServer& jack) const
    {
        const auto connected = "system:capture_1\n   " + juce::File (RONDIVO_PLUGIN_STANDALONE).getFileName() + ".C.";
        const auto listed = jack.ports();
        if (! listed.contains (connected))
            return {};
        return listed.fromFirstOccurrenceOf ("system:capture_1\n   ", false, false).upToFirstOccurrenceOf (":", false, false);
    }

    /** Waits until the app has a capture client on the server other than `old`: it opened its
        device (again). */
    bool waitForANewClient (const JackServer& jack, const juce::String& old)
    {
        // The app's pid is known only once its shell has started: the launcher's life counts.
        for (int poll = 0; started && poll < generousPolls && app.isRunning(); ++poll)
        {
            if (const auto client = captureClient (jack); client.isNotEmpty() && client != old)
                return true;
            juce::Thread::sleep (pollMs);
        }
        return false;
    }

    /** Waits until the app has taken its devices over (from its first message-loop turn on, after
        JUCE's wrapper opened the saved device its own way): it tells a window manager its
        window's sizes in the same turn. */
    bool waitUntilItTookItsDevicesOver()
    {
        for (int poll = 0; started && poll < generousPolls && app.isRunning(); ++poll)
        {
            juce::StringArray lines;
            lines.addLines (onDisplay ({ "xwininfo", "-root", "-tree" }));
            for (const auto& line : lines)
                if (line.contains ("\"Rondivo\"")
                    && onDisplay ({ "xprop", "-id", line.trim().upToFirstOccurrenceOf (" ", false, false), "WM_NORMAL_HINTS" })
                           .contains ("program specified maximum size"))
                    return true;
            juce::Thread::sleep (pollMs);
        }
        return false;
    }

    /** Waits, while the app runs, until its log holds the text. */
    bool waitForLog (const juce::String& text)
    {
        for (int poll = 0; started && poll < generousPolls && app.isRunning(); ++poll)
        {
            if (log().contains (text))
                return true;
            juce::Thread::sleep (pollMs);
        }
        return false;
    }

    /** Asks the app to quit as a desktop does (SIGTERM: what its close button does) and waits
        until it has ended; its exit status then, or -1 when it never ended. A crash shows as
        128 plus the signal's number. */
    int quit()
    {
        if (! alive() || ::kill ((pid_t) pid(), SIGTERM) != 0)
            return -1;
        return app.waitForProcessToFinish (60000) ? (int) app.getExitCode() : -1;
    }

    bool alive() const
    {
        const int p = pid();
        return p > 0 && juce::File ("/proc/" + juce::String (p) + "/cmdline").loadFileAsString()
                            .contains (juce::File (RONDIVO_PLUGIN_STANDALONE).getFileName());
    }

    juce::String log() const { return home.getChildFile ("app.log").loadFileAsString(); }

private:
    int pid() const { return home.getChildFile ("pid").loadFileAsString().trim().getIntValue(); }

    /** The output of an X client run on the app's display. */
    juce::String onDisplay (const juce::StringArray& command) const { return rondivo::test::outputOnAppDisplay (home, command); }

    juce::File home;
    juce::ChildProcess app;
    bool started = false;
};
} // namespace

TEST (StandaloneDeviceInput, EveryPairOfACaptureOfOneToEightChannelsComesOnWithoutACrash)
{
    rondivo::test::TempFolder jackFolder;
    JackServer jack (jackFolder.get());
    ASSERT_TRUE (jack.waitUntilUp()) << "the JACK server did not start: " << jack.log();

    // A capture of one channel is asked for a pair too, as the app asks by default.
    for (const int channels : { 1, 2, 4, 6, 8 })
        for (int pair = 0; pair < juce::jmax (1, channels / 2); ++pair)
        {
            const auto what = juce::String (channels) + " capture channels, pair from " + juce::String (2 * pair + 1);
            juce::BigInteger chosen;
            chosen.setRange (2 * pair, 2, true);

            rondivo::test::TempFolder home;
            AppOnJack app (home.get(), jack, channels, chosen);
            ASSERT_TRUE (app.waitForItsDevice (jack)) << what << ": the app never opened its device\n" << app.log() << "\n" << jack.ports();
            ASSERT_TRUE (jack.runFrames (jackFolder.get())) << what << "\n" << jack.lastRecording << "\n" << jack.log();
            EXPECT_TRUE (app.alive()) << what << ": the app died with its input on\n" << app.log();
            EXPECT_EQ (app.quit(), 0) << what << ": the app did not end cleanly\n" << app.log();
        }
}

TEST (StandaloneDeviceInput, ItsServerGoingAwayLeavesItRunningAndItsReturnBringsTheDeviceBack)
{
    rondivo::test::TempFolder jackFolder, home;
    JackServer jack (jackFolder.get());
    ASSERT_TRUE (jack.waitUntilUp()) << "the JACK server did not start: " << jack.log();

    juce::BigInteger chosen;
    chosen.setRange (2, 2, true);
    AppOnJack app (home.get(), jack, 4, chosen);
    ASSERT_TRUE (app.waitUntilItTookItsDevicesOver()) << app.log();
    ASSERT_TRUE (app.waitForItsDevice (jack)) << app.log();
    ASSERT_TRUE (jack.runFrames (jackFolder.get())) << jack.lastRecording << "\n" << jack.log();
    const auto before = app.captureClient (jack);

    ASSERT_TRUE (jack.stop());
    // The JACK client library in the app says so once its device has lost the server.
    ASSERT_TRUE (app.waitForLog ("JackSocketClientChannel read fail")) << app.log();

    // The server comes back: the app opens its device on it again by itself.
    ASSERT_TRUE (jack.startAgain()) << jack.log();
    EXPECT_TRUE (app.waitForANewClient (jack, before)) << "the device was not taken back\n" << app.log() << "\n" << jack.ports();
    ASSERT_TRUE (jack.runFrames (jackFolder.get())) << jack.lastRecording << "\n" << jack.log();
    EXPECT_TRUE (app.alive()) << app.log();
    EXPECT_EQ (app.quit(), 0) << app.log();
    EXPECT_EQ (app.savedDevice(), deviceDescription);
}

TEST (StandaloneDeviceInput, ASavedDeviceWhoseServerIsDownAtTheStartIsKeptAndTakenWhenTheServerComesUp)
{
    // The JACK client could not start as the app started.
    rondivo::test::TempFolder jackFolder, home;
    JackServer jack (jackFolder.get());
    ASSERT_TRUE (jack.waitUntilUp()) << "the JACK server did not start: " << jack.log();
    ASSERT_TRUE (jack.stop());

    juce::BigInteger chosen;
    chosen.setRange (0, 2, true);
    AppOnJack app (home.get(), jack, 2, chosen);
    // The JACK client library in the app says so as the app tries its device.
    ASSERT_TRUE (app.waitForLog ("jack server is not running")) << app.log();

    ASSERT_TRUE (jack.startAgain()) << jack.log();
    EXPECT_TRUE (app.waitForItsDevice (jack)) << "the saved device was not taken once its server was up\n" << app.log();
    EXPECT_EQ (app.quit(), 0) << app.log();
    EXPECT_EQ (app.savedDevice(), deviceDescription) << "the saved choice was written over";
}

TEST (StandaloneDeviceInput, QuittingRightAfterItsServerWentAwayEndsItCleanly)
{
    // JUCE's ALSA device, closed while its thread sits in the JACK plug-in's read of a server that
    // has gone, closes the driver under that read: the app died as it quit.
    rondivo::test::TempFolder jackFolder;
    JackServer jack (jackFolder.get());
    ASSERT_TRUE (jack.waitUntilUp()) << "the JACK server did not start: " << jack.log();
    for (int round = 1; round <= 3; ++round)
    {
        if (round > 1)
            ASSERT_TRUE (jack.startAgain()) << jack.log();
        rondivo::test::TempFolder home;
        juce::BigInteger chosen;
        chosen.setRange (0, 2, true);
        AppOnJack app (home.get(), jack, 2, chosen);
        // Its device as the app plays it, not yet as JUCE's wrapper first opened it.
        ASSERT_TRUE (app.waitUntilItTookItsDevicesOver()) << "round " << round << "\n" << app.log();
        ASSERT_TRUE (app.waitForItsDevice (jack)) << "round " << round << "\n" << app.log();
        ASSERT_TRUE (jack.stop()) << "round " << round;
        ASSERT_TRUE (app.waitForLog ("JackSocketClientChannel read fail")) << "round " << round << "\n" << app.log();
        EXPECT_EQ (app.quit(), 0) << "round " << round << ": the app did not end cleanly\n" << app.log();
    }
}


#endif
