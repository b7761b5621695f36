#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace rondivo::test
{
/** Runs the real web service binary on 127.0.0.1 with a free port and a data folder of its
    own, for as long as the object lives. Tests talk to it over real sockets. */
class ServiceFixture
{
public:
    struct Options
    {
        double startingBalance = 100.0;
        juce::StringArray extraArguments;   // further "--name value" options of "serve"
        juce::File catalogue;               // imported before the service starts, when set
        juce::File data;                    // the data folder, when not one of the fixture's own
                                            // (shared with another fixture, or on a file system of its own)
        juce::StringArray environment;      // "NAME=value" entries added to the service's environment
        juce::StringArray launcher;         // a command "serve" runs under (e.g. in a pid namespace of its own)
    };

    ServiceFixture();
    explicit ServiceFixture (Options options);
    ~ServiceFixture();

    /** True when the binary exists and the service answered its start-up. A test that needs
        the service fails, never skips, when it is not running. */
    bool isRunning() const noexcept { return port > 0; }
    /** Why the service is not running (for test failure messages). */
    juce::String problem() const { return startProblem; }

    int getPort() const noexcept { return port; }
    /** The process id this fixture started (the launcher's, when there is one) while it runs, else -1. */
    pid_t processId() const noexcept { return pid; }
    /** How long any client of the service in a test waits for an answer: a minute, the
        plug-in's own requests to it included (setLeastAnswerWait, set while it runs). On a
        loaded machine a password check behind a queue takes seconds. */
    static constexpr int answerWaitMs = 60000;

    /** "http://127.0.0.1:<port>/", the web API base address of this service. */
    juce::String baseAddress() const;
    juce::File dataFolder() const { return data != juce::File() ? data : folder.getChildFile ("data"); }
    juce::File databaseFile() const { return dataFolder().getChildFile ("rondivo.sqlite"); }
    juce::StringArray requestLogLines() const;
    /** The request log's lines for one path (given without its leading "/"). */
    juce::StringArray requestLogLinesFor (const juce::String& path) const;

    /** Runs a maintenance command of the binary ("create-staff", "import") against this data folder.
        Returns the exit code. */
    int runCommand (const juce::StringArray& arguments, const juce::String& standardInput = {}) const;

    /** Path of the service binary, empty when this build has none. */
    static juce::String binaryPath();

    /** Stops the service with SIGTERM. A service that then ends other than with status 0, or that
        wrote a sanitizer report, fails the running test, which shows its standard error. */
    void stop();
    /** Kills the service at once (SIGKILL), as a crash or a power cut would; only a sanitizer
        report fails the test then. */
    void kill();
    /** Stops the service and starts it again on the same data folder and options. */
    void restart();
    /** Kills the service and starts it again on the same data folder and options. */
    void killAndRestart();

    /** What the service wrote on its standard error since it was last started. */
    juce::String standardError() const;

    /** Writes a small market catalogue into the folder (for Options::catalogue):
        preset packs 1 "Delay Pack" (price 10) and 2 "Free Pack" (free) of "Rondivo", clip pack 3
        "Drum Pack" by "Beatsmith"; presets 10 "Wide" and 11 "Narrow" (pack 1, price 3, "Wide" with
        clip 20 as its asset) and 12 "Free One" (pack 2, free); clips 20..24 in pack 3 with tempos
        120, 90, 128, 100, 70 (clip 20 costs 2 and has a full file and a "_p.mp3" preview; clip 21
        is titled "Snare 100%" and is free); two news items and two product versions. */
    static void writeSampleCatalogue (const juce::File& folder);
    /** Options that import the sample catalogue, written into `folder` first. */
    static Options withSampleCatalogue (const juce::File& folder);

private:
    /** Where the service writes its standard error (shown when it fails to start). */
    juce::File errorLog() const;

    void launch();
    /** Waits for the started process; SIGTERM goes to the service itself first unless `hard`. */
    void end (bool hard);
    /** The pid signals for the service go to: the launcher's child when there is a launcher. */
    pid_t servicePid() const;

    juce::File folder, data;
    juce::StringArray launchArguments, environment;
    bool launched = false;   // under a launcher
    pid_t pid = -1;
    std::int64_t errorsFrom = 0;   // where this run's part of the error log starts
    int port = -1;
    juce::String startProblem;
};
} // namespace rondivo::test
