// tavrel-engine: the engine on its own, without a front end. Front ends
// (local or on another host) reach it over its websocket.
//
//   tavrel-engine [-profile NAME] [-maildb FILE] [-address ADDR] [-port N] [-verbose]
//
// The data folder is $XDG_DATA_HOME (default ~/.local/share) +
// "/tavrel.app/db_1_2" + profile, created readable by its owner only (see
// database/private_folder.h for the folders it refuses); the log files go
// there too. The websocket listens on 127.0.0.1:10101 unless told otherwise.
// Prints "websocket listening on ADDR:PORT" once it listens and runs until
// SIGINT or SIGTERM, then stops the engine and exits 0 (within 10 s even
// when the sound server does not answer: what is left waiting on it is
// logged and the process ends; see bus/stopping.h); 1 when the engine
// cannot start (a folder of the data path belongs to another user or a link
// leads it there, another engine holds the data folder, the mail file cannot
// be opened, the address does not resolve, the port cannot be bound), 2 on a
// bad command line, naming the option, before anything is made (the values
// are held to the station program's rules, backend/start_options.h). Run
// as root through sudo, doas or pkexec, it first becomes the user who ran
// it (backend/invoking_user.h), or ends with status 1 and one line. The
// terminal shows warnings and errors only; debug.log holds every line but
// DEBUG ones, which -verbose adds.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/data_folder_lock.h"
#include "backend/invoking_user.h"
#include "backend/start_options.h"
#include "bus/log.h"
#include "bus/stopping.h"
#include "database/database.h"
#include "database/private_folder.h"

namespace {

std::string home() {
    const char* h = getenv("HOME");
    return h && *h ? h : ".";
}

std::string data_home() {
    const char* x = getenv("XDG_DATA_HOME");
    if (x && *x) return x;
    return home() + "/.local/share";
}

int usage(const std::string& problem = "") {
    if (!problem.empty()) std::cerr << "tavrel-engine: " << problem << std::endl;
    std::cerr << "usage: tavrel-engine [-profile NAME] [-maildb FILE] [-address ADDR] [-port N] "
                 "[-verbose]"
              << std::endl;
    return 2;
}

// The engine's threads write to the same output: a line that a reader waits
// for goes out in one write of its own, never torn by theirs.
bool say_line(int fd, const std::string& text) {
    std::cout.flush();
    std::fflush(stdout);
    const std::string line = text + "\n";
    return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is read: a run on a user's behalf is that user's.
    if (const std::string problem = tavrel::become_invoking_user(); !problem.empty()) {
        say_line(STDERR_FILENO, "tavrel-engine: " + problem);
        return 1;
    }
    // The values are held to the station program's rules: the two share the
    // data folder and the port (backend/start_options.h).
    const std::vector<std::string> args(argv + 1, argv + argc);
    tavrel::start_values values;
    bool verbose = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-verbose") {
            verbose = true;
            continue;
        }
        if (a != "-profile" && a != "-maildb" && a != "-address" && a != "-port")
            return usage(tavrel::unknown_option(a));
        const std::string problem = tavrel::take_option_value(a, args, i, values);
        if (!problem.empty()) return usage(problem);
    }
    tavrel::backend_options opts;
    opts.ws_address = values.address;
    opts.ws_port = values.port;
    const std::string maildb = values.maildb.empty() ? home() + "/email.db" : values.maildb;

    // The folders are checked before anything is made in them
    // (database/private_folder.h); the backend checks its own again.
    const std::string folder = tavrel::engine_data_folder(data_home(), values.profile);
    std::string problem;
    if (!tavrel::make_private_folder(data_home() + "/tavrel.app", &problem)) {
        say_line(STDERR_FILENO, "the engine could not start: " + problem);
        return 1;
    }
    opts.log_dir = folder;
    tavrel::set_debug_logging(verbose);
    TAVREL_LOG(INFO, "tavrel-engine starting up...");

    // Every thread of the engine inherits this mask, so the signals reach
    // only the sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::unique_ptr<tavrel::backend> engine;
    try {
        engine = std::make_unique<tavrel::backend>(folder, maildb, opts);
    } catch (const tavrel::data_folder_in_use& e) {
        // Nothing in the folder was touched.
        say_line(STDERR_FILENO, e.what());
        return 1;
    } catch (const std::runtime_error& e) {
        // A data folder that cannot be used (another user's, or a link of
        // another user), a mail file that cannot be opened.
        say_line(STDERR_FILENO, std::string("the engine could not start: ") + e.what());
        return 1;
    } catch (...) {
        say_line(STDERR_FILENO, "the engine could not start (see " + folder + "/debug.log)");
        return 1;
    }
    const int port = engine->wait_listening(30000);
    if (port < 0) {
        say_line(STDERR_FILENO, "websocket cannot listen on " + opts.ws_address + ":" +
                                    std::to_string(opts.ws_port));
        engine->stop();
        return 1;
    }
    if (!say_line(STDOUT_FILENO,
                  "websocket listening on " + opts.ws_address + ":" + std::to_string(port)))
        return 1;

    int sig = 0;
    sigwait(&stop_signals, &sig);
    TAVREL_LOG(INFO, "stopping the engine");
    // Bounded (see bus/stopping.h): PTT released first, the databases
    // closed, and a sound server that does not answer left to the end of
    // the process; the stop's guard ends it should anything else hold it.
    tavrel::stopping::begin(folder + "/debug.log");
    engine->stop();
    engine.reset();
    tavrel::stopping::orderly();
    // After the engine: its log writer is gone, so this goes straight out.
    say_line(STDOUT_FILENO, "engine stopped");
    tavrel::stopping::finish(0);
    return 0;
}
