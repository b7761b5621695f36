#include "support/ServiceFixture.h"
#include "BuiltPaths.h"

#include "online/WebSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rondivo::test
{
namespace
{
/** Starts the service binary with its standard input and output (and error, when given) on the
    descriptors. The child is tied to this test process: it is killed when the process dies,
    however it dies, so a crashed test never leaves a service behind holding ctest's output pipe.
    (The signal follows the thread that forks: fixtures are made on the test's main thread.) */
pid_t spawn (const juce::StringArray& arguments, int stdinFd, int stdoutFd, int stderrFd = -1,
             const juce::StringArray& extraEnvironment = {})
{
    // Everything the child needs is prepared before the fork: after it, only async-signal-safe
    // calls are allowed in a threaded process.
    std::vector<std::string> storage, environmentStorage;
    for (auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    // An extra entry takes the place of an inherited one of its name.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        const auto name = entry.upToFirstOccurrenceOf ("=", true, false);
        if (! std::any_of (extraEnvironment.begin(), extraEnvironment.end(), [&name] (const juce::String& x) { return x.startsWith (name); }))
            environmentStorage.push_back (*e);
    }
    for (auto& e : extraEnvironment)
        environmentStorage.push_back (e.toStdString());
    std::vector<char*> envp;
    for (auto& e : environmentStorage)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    const pid_t parent = getpid();

    const pid_t child = fork();
    if (child != 0)
        return child;   // the parent, or -1 when the fork failed

    if (prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit (127);    // the parent already died between fork and prctl
    if ((stdinFd >= 0 && dup2 (stdinFd, 0) < 0) || (stdoutFd >= 0 && dup2 (stdoutFd, 1) < 0)
        || (stderrFd >= 0 && dup2 (stderrFd, 2) < 0))
        _exit (127);
    execvpe (argv[0], argv.data(), envp.data());
    _exit (127);
}

int waitFor (pid_t child)
{
    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** How a process ended, in words. */
std::string endingOf (int status)
{
    if (WIFEXITED (status))
        return "exited with status " + std::to_string (WEXITSTATUS (status));
    if (WIFSIGNALED (status))
        return "was killed by signal " + std::to_string (WTERMSIG (status)) + " (" + strsignal (WTERMSIG (status)) + ")";
    return "ended with wait status " + std::to_string (status);
}

/** True when the text holds a report of one of the sanitizers (address, leak, undefined
    behaviour, thread): they print it on standard error, and not all of them change the exit status. */
bool hasSanitizerReport (const juce::String& text)
{
    for (auto* sign : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                        "ERROR: ThreadSanitizer", "runtime error: ", "UndefinedBehaviorSanitizer", "SUMMARY: " })
        if (text.contains (sign))
            return true;
    return false;
}

/** The part of a file from a byte offset on. */
juce::String textFrom (const juce::File& file, std::int64_t offset)
{
    juce::FileInputStream in (file);
    if (! in.openedOk() || ! in.setPosition (offset))
        return {};
    return in.readEntireStreamAsString();
}
} // namespace

juce::String ServiceFixture::binaryPath()
{
#ifdef RONDIVO_SERVICE_BINARY
    return RONDIVO_SERVICE_BINARY;
#else
    return {};
#endif
}

ServiceFixture::ServiceFixture() : ServiceFixture (Options {}) {}

ServiceFixture::ServiceFixture (Options options)
{
    folder = juce::File::createTempFile ("service");
    folder.createDirectory();
    data = options.data;
    environment = options.environment;

    if (binaryPath().isEmpty() || ! juce::File (binaryPath()).existsAsFile())
    {
        startProblem = "no service binary in this build";
        return;
    }
    if (options.catalogue != juce::File() && runCommand ({ "import", "--data", dataFolder().getFullPathName(),
                                                           "--catalogue", options.catalogue.getFullPathName() }) != 0)
    {
        startProblem = "catalogue import failed: " + errorLog().loadFileAsString().trim();
        return;
    }

    launched = ! options.launcher.isEmpty();
    launchArguments = options.launcher;
    launchArguments.addArray ({ binaryPath(), "serve", "--host", "127.0.0.1", "--port", "0",
                        "--port-file", folder.getChildFile ("port").getFullPathName(),
                        "--data", dataFolder().getFullPathName(),
                        "--request-trace", folder.getChildFile ("requests.log").getFullPathName(),
                        "--starting-balance", juce::String (options.startingBalance) });
    launchArguments.addArray (options.extraArguments);
    launch();
}

void ServiceFixture::restart()
{
    stop();
    if (! launchArguments.isEmpty())
        launch();
}

void ServiceFixture::killAndRestart()
{
    kill();
    if (! launchArguments.isEmpty())
        launch();
}

void ServiceFixture::launch()
{
    const auto portFile = folder.getChildFile ("port");
    portFile.deleteFile();
    startProblem = {};
    const auto& args = launchArguments;
    const int devNull = open ("/dev/null", O_WRONLY | O_CLOEXEC);
    const int errors = open (errorLog().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    errorsFrom = errorLog().getSize();
    pid = spawn (args, -1, devNull, errors, environment);
    close (devNull);
    if (errors >= 0)
        close (errors);
    if (pid < 0)
    {
        startProblem = "could not start the service";
        return;
    }

    // The service writes its port once it listens; a crash at start-up ends the wait early. On a
    // loaded machine a start takes seconds: the wait of a minute only ends a hung start.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (portFile.existsAsFile())
        {
            port = portFile.loadFileAsString().trim().getIntValue();
            // The plug-in's own requests to this service wait as long as the tests' clients do:
            // their time-outs for users (a sign-up's six seconds) are shorter than what a
            // password check takes behind a queue on a machine loaded many times over.
            setLeastAnswerWait (baseAddress(), answerWaitMs);
            return;
        }
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            startProblem = "the service " + juce::String (endingOf (status)) + " at start-up: " + standardError().trim();
            return;
        }
        juce::Thread::sleep (10);
    }
    startProblem = "the service did not start in time";
    stop();
}

ServiceFixture::~ServiceFixture()
{
    stop();
    folder.deleteRecursively();
}

void ServiceFixture::stop()
{
    end (false);
}

void ServiceFixture::kill()
{
    end (true);
}

pid_t ServiceFixture::servicePid() const
{
    if (! launched)
        return pid;
    // The launcher has started the service as its one child by the time the service has
    // written its port; signals go to the service, which the launcher waits for.
    const auto children = juce::File ("/proc/" + juce::String (pid) + "/task/" + juce::String (pid) + "/children")
                              .loadFileAsString().trim();
    const auto child = children.upToFirstOccurrenceOf (" ", false, false).getIntValue();
    return child > 0 ? (pid_t) child : pid;
}

void ServiceFixture::end (bool hard)
{
    if (pid > 0)
    {
        int status = 0;
        bool killed = hard;
        if (hard)
        {
            // Only the service is killed: a launcher ends once it has reaped the service, so when
            // the wait returns the service is gone and the locks and files it held are let go.
            ::kill (servicePid(), SIGKILL);
            while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        }
        else
        {
            // A polite stop first; a service that does not end within a minute (seconds on a
            // loaded machine) is killed, so a fault there fails its test instead of hanging the run.
            ::kill (servicePid(), SIGTERM);
            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
            while (waitpid (pid, &status, WNOHANG) == 0)
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                {
                    ADD_FAILURE() << "the service ignored SIGTERM; its standard error:\n" << standardError();
                    ::kill (servicePid(), SIGKILL);
                    ::kill (pid, SIGKILL);
                    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
                    killed = true;
                    break;
                }
                juce::Thread::sleep (5);
            }
        }
        const auto errors = standardError();
        if (! killed && ! (WIFEXITED (status) && WEXITSTATUS (status) == 0))
            ADD_FAILURE() << "the service " << endingOf (status) << " when stopped; its standard error:\n" << errors;
        else if (hasSanitizerReport (errors))
            ADD_FAILURE() << "the service wrote a sanitizer report; its standard error:\n" << errors;
        pid = -1;
    }
    if (port > 0)
        setLeastAnswerWait (baseAddress(), 0);
    port = -1;
}

juce::String ServiceFixture::standardError() const
{
    return textFrom (errorLog(), errorsFrom);
}

juce::File ServiceFixture::errorLog() const
{
    return folder.getChildFile ("service-errors.log");
}

juce::String ServiceFixture::baseAddress() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/";
}

juce::StringArray ServiceFixture::requestLogLines() const
{
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("requests.log").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

juce::StringArray ServiceFixture::requestLogLinesFor (const juce::String& path) const
{
    juce::StringArray out;
    for (auto& line : requestLogLines())
        if (line.fromFirstOccurrenceOf ("\t", false, false).startsWith ("/" + path + "\t"))
            out.add (line);
    return out;
}

void ServiceFixture::writeSampleCatalogue (const juce::File& folder)
{
    auto table = [&folder] (const char* name, juce::StringArray lines)
    {
        folder.getChildFile (name).replaceWithText (lines.joinIntoString ("\n") + "\n");
    };
    auto file = [&folder] (const juce::String& path, const juce::String& content)
    {
        auto f = folder.getChildFile ("files").getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
    };

    table ("packs.tsv", { "id\tkind\tproduct\tname\tproducer\tprice\timage\tinstaller",
                          "1\tpreset\tRondivo\tDelay Pack\t\t10\tpacks/1/art.png\tpacks/1/Delay Pack.zip",
                          "2\tpreset\tRondivo\tFree Pack\t\t0\t\t",
                          "3\tclip\t\tDrum Pack\tBeatsmith\t5\t\t" });
    table ("presets.tsv", { "id\tpack_id\tproduct\tname\tprice\tversion\ttags\tcomments\tfile\tasset_clip_id\tthumb",
                            "10\t1\tRondivo\tWide\t3\t8.28\twide stereo\t\tpresets/wide.fx\t20\t",
                            "11\t1\tRondivo\tNarrow\t3\t8.28\t\t\tpresets/narrow.fx\t-1\t",
                            "12\t2\tRondivo\tFree One\t0\t8.28\t\t\tpresets/free.fx\t-1\t" });
    table ("clips.tsv", { "id\tpack_id\ttitle\tfilename\tproducer\tartist\tgenre\ttype\tbpm\tlength\tprice\tfile\tpreview\tthumb",
                          "20\t3\tKick One\tkick one.wav\tBeatsmith\tBeatsmith\thouse\tloop\t120\t4\t2\tclips/20/kick one.wav\tclips/20/kick one_p.mp3\t",
                          "21\t3\tSnare 100%\tsnare.wav\tBeatsmith\tBeatsmith\thouse\tone-shot\t90\t1\t0\tclips/21/snare.wav\t\t",
                          "22\t3\tHat_Loop\that.wav\tBeatsmith\tBeatsmith\ttechno\tloop\t128\t8\t1\t\t\t",
                          "23\t3\tBass\tbass.wav\tBeatsmith\tLowman\ttechno\tloop\t100\t8\t1\t\t\t",
                          "24\t3\tPad\tpad.wav\tBeatsmith\tLowman\tambient\tloop\t70\t16\t1\t\t\t" });
    table ("news.tsv", { "headline\tbody\timage\taction\taction_url",
                         "First\tOld news\t\t\t",
                         "Second\tNew pack out\tnews/2.png\tGet it\tpacks/1/Delay Pack.zip" });
    table ("versions.tsv", { "product\tversion\tdownload",
                             "Rondivo\t8.28\tupdates/Rondivo.pkg",
                             "Other Tool\t2.5\tupdates/Other.pkg" });

    file ("presets/wide.fx", "<preset name=\"Wide\"/>");
    file ("presets/narrow.fx", "<preset name=\"Narrow\"/>");
    file ("presets/free.fx", "<preset name=\"Free One\"/>");
    file ("clips/20/kick one.wav", "full kick audio");
    file ("clips/20/kick one_p.mp3", "kick preview");
    file ("clips/21/snare.wav", "snare audio");
    file ("packs/1/art.png", "png");
}

ServiceFixture::Options ServiceFixture::withSampleCatalogue (const juce::File& folder)
{
    writeSampleCatalogue (folder);
    Options o;
    o.catalogue = folder;
    return o;
}

int ServiceFixture::runCommand (const juce::StringArray& arguments, const juce::String& standardInput) const
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return -1;
    juce::StringArray args { binaryPath() };
    args.addArray (arguments);
    const int devNull = open ("/dev/null", O_WRONLY | O_CLOEXEC);
    const int errors = open (errorLog().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const auto errorsBefore = errorLog().getSize();
    const pid_t child = spawn (args, fds[0], devNull, errors, environment);
    close (devNull);
    if (errors >= 0)
        close (errors);
    close (fds[0]);
    const auto text = standardInput.toStdString() + "\n";
    [[maybe_unused]] auto written = write (fds[1], text.data(), text.size());
    close (fds[1]);
    const int status = child > 0 ? waitFor (child) : -1;
    // Callers judge the command by its exit status; a sanitizer report fails the test whatever it is.
    if (const auto said = textFrom (errorLog(), errorsBefore); hasSanitizerReport (said))
        ADD_FAILURE() << "\"" << arguments.joinIntoString (" ") << "\" wrote a sanitizer report:\n" << said;
    return status;
}
} // namespace rondivo::test
