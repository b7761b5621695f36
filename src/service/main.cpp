// rondivo_service: the market's web API.
//   rondivo_service serve [--host H] [--port P] [--data DIR] [--cert F --key F] ...
//   rondivo_service create-staff --data DIR --email E --user-name N   (password on standard input)
//   rondivo_service import --data DIR --catalogue FOLDER

#include "service/Catalogue.h"
#include "service/Credentials.h"
#include "service/ServiceConfig.h"
#include "service/SqliteStore.h"
#include "service/WebService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <pthread.h>
#include <thread>

namespace fs = std::filesystem;
using namespace rondivo::service;

namespace
{
const char* const commands =
    "usage: rondivo_service serve [options]\n"
    "       rondivo_service create-staff --data DIR --email E --user-name N   (password on standard input)\n"
    "       rondivo_service import --data DIR --catalogue FOLDER\n"
    "       rondivo_service --help\n";

// Goes to standard error and returns 2, the status serve also gives for bad options; failures
// while a command runs return 1.
int usage()
{
    std::cerr << commands;
    return 2;
}

int help()
{
    std::cout << commands << "options of serve:\n" << optionsHelp();
    return 0;
}

/** "--name value" pairs of the maintenance commands. */
std::map<std::string, std::string> pairs (const std::vector<std::string>& args)
{
    std::map<std::string, std::string> out;
    // A last name without a value is dropped: "--data d --email" yields just --data. A repeated
    // name keeps its last value.
    for (size_t i = 0; i + 1 < args.size(); i += 2)
        out[args[i]] = args[i + 1];
    return out;
}

int serve (const std::vector<std::string>& args)
{
    // Looked for before parsing, so --help works even beside options that parseOptions would
    // reject.
    if (std::find (args.begin(), args.end(), "--help") != args.end())
        return help();
    ServiceConfig config;
    if (auto error = parseOptions (args, config); ! error.empty())
    {
        std::cerr << error << "\n";
        return 2;
    }

    // Stop cleanly on SIGTERM/SIGINT: a dedicated thread waits for them, so no work happens in a signal handler.
    sigset_t signals;
    // The mask is set before the store and the service exist because a new thread inherits its
    // creator's mask. A thread started earlier could take SIGTERM by its default action and end
    // the process at once.
    sigemptyset (&signals);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGINT);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal (SIGPIPE, SIG_IGN);

    fs::create_directories (config.storeDir());
    // The service keeps a reference to the store, so the store is declared first and destroyed
    // last.
    SqliteStore store (config.databaseFile(), config.workerCount());
    WebService service (config, store);

    const int port = service.bind();
    if (port < 0)
    {
        std::cerr << "cannot listen on " << config.host << ":" << config.port << "\n";
        return 1;
    }
    if (! config.portFile.empty())
    {
        // Written under another name and then renamed, so whoever polls for the port file finds a
        // whole one. The unnamed stream closes at the end of its statement, before the rename.
        const auto temp = config.portFile + ".tmp";
        std::ofstream (temp) << port << "\n";
        fs::rename (temp, config.portFile);
    }
    std::cout << "listening on " << service.publicBase() << std::endl;

    // A stop that lands before the server has started listening would be lost, so the waiter
    // repeats it until the server has really returned.
    std::atomic<bool> finished { false };
    // The lambda refers to locals of this function, so the thread must be joined before they go.
    std::thread waiter ([&service, &finished, signals]
    {
        int received = 0;
        // As the signals are blocked, one that arrived before this thread started is still pending
        // and is picked up here.
        sigwait (&signals, &received);
        while (! finished.load())
        {
            service.stop();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });
    service.run();
    // Set before the waiter is woken, so that it finds the loop condition false and does not call
    // stop() on a server that has returned.
    finished = true;
    // The server may also stop for other reasons; wake the waiter so it can be joined.
    pthread_kill (waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}

int createStaff (const std::vector<std::string>& args)
{
    auto o = pairs (args);
    // Looking up a missing name creates an empty entry, so an absent option and an empty one are
    // refused alike.
    if (o["--data"].empty() || o["--email"].empty() || o["--user-name"].empty())
        return usage();

    std::string password;
    std::getline (std::cin, password);

    fs::create_directories (o["--data"]);
    ServiceConfig config;
    config.dataDir = o["--data"];
    SqliteStore store (config.databaseFile(), 1);

    // An account already known by this email is just made staff: the password read above and the
    // user name given are not applied to it.
    if (auto existing = store.findUserByLogin (o["--email"]))
    {
        store.setStaff (existing->id, true);
        std::cout << "account " << existing->id << " is staff\n";
        return 0;
    }
    if (password.size() < 8)
    {
        std::cerr << "the password (standard input) needs at least 8 characters\n";
        return 1;
    }
    UserRecord u;
    u.email = o["--email"];
    u.userName = o["--user-name"];
    u.passwordHash = credentials::hashPassword (password);
    u.staff = true;
    auto id = store.createUser (u);
    if (! id)
    {
        std::cerr << "that user name is taken\n";
        return 1;
    }
    std::cout << "account " << *id << " created as staff\n";
    return 0;
}

int import (const std::vector<std::string>& args)
{
    auto o = pairs (args);
    if (o["--data"].empty() || o["--catalogue"].empty())
        return usage();
    ServiceConfig config;
    config.dataDir = o["--data"];
    fs::create_directories (config.storeDir());
    SqliteStore store (config.databaseFile(), 1);
    // The returned text is empty on success, which is what decides the exit status.
    if (auto error = importCatalogue (o["--catalogue"], config.storeDir(), store); ! error.empty())
    {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // Comes before any command because create-staff hashes a password, and libsodium has to be
    // initialised before its functions are used.
    if (! credentials::initialise())
    {
        std::cerr << "libsodium failed to start\n";
        return 1;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help")
        return help();
    // With no arguments after the command both pointers are equal and the list is empty.
    const std::vector<std::string> args (argv + 2, argv + argc);
    // Exceptions from the commands, such as a folder that cannot be created, end as one line on
    // standard error and status 1.
    try
    {
        if (command == "serve")
            return serve (args);
        if (command == "create-staff")
            return createStaff (args);
        if (command == "import")
            return import (args);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return usage();
}
