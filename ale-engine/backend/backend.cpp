// The engine's assembly: construction in dependency order, and a stop that
// ends every thread before the services they talk to go away.
#include "backend/backend.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "backend/data_folder_lock.h"
#include "backend/gps/gps_if.h"
#include "backend/log_files.h"
#include "backend/log_limit.h"
#include "backend/reporting/activity_reports.h"
#include "backend/request_lane.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/stopping.h"
#include "database/database.h"
#include "database/maildb.h"
#include "database/private_folder.h"
#include "radio/drivers/serial_radio_driver.h"

namespace tavrel {

namespace {

// 32 random bytes from the kernel, in hex.
std::string random_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes for the token: ") +
                                     strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        t.push_back(digits[b >> 4]);
        t.push_back(digits[b & 15]);
    }
    return t;
}

// The token file, created or replaced readable and writable by its owner
// only; a file that cannot be written is removed, so no earlier run's token
// is left for a front end to present.
void write_token_file(const std::string& path, const std::string& token) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
    const std::string line = token + "\n";
    ok = ok && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) {
        TAVREL_LOG(ERROR, "cannot write the websocket token to " + path + ": " + strerror(errno) +
                              "; only a front end in this process can connect");
        ::unlink(path.c_str());
    }
}

// Every connection costs a descriptor: the soft limit (often 1024) would
// lock the front ends out long before the hard one.
void raise_open_files_limit() {
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
    rl.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
        TAVREL_LOG(WARNING,
                   std::string("cannot raise the limit of open files: ") + strerror(errno));
}

}  // namespace

backend::backend(const std::string& db_dir, const std::string& maildb, backend_options options)
    : opts(std::move(options)) {
    // The folder itself is checked before anything is made in it; nothing
    // in it is touched before the lock is held: a second engine must not
    // replace the running one's token.
    // Files are opened under the folder's real path, which holds no link:
    // the databases refuse one anywhere on theirs.
    std::string problem, folder;
    if (!make_private_folder(db_dir, &problem, &folder)) throw std::runtime_error(problem);
    folder_lock = std::make_unique<data_folder_lock>(folder);
    data_folder = folder;
    // A station that runs without its mail store loses the messages it is
    // to pass on: the operator named the file (or it is the default one).
    problem = mail_store_problem(maildb);
    if (!problem.empty())
        throw std::runtime_error("cannot open the mail file " + bounded_text(maildb, 256) + ": " +
                                 problem);
    raise_open_files_limit();
    if (opts.ws_token.empty()) opts.ws_token = random_token();
    write_token_file(folder + "/" + token_file_name, opts.ws_token);

    gps = opts.gps ? opts.gps() : nullptr;
    if (!gps) gps = std::make_unique<GpsIf>();

    // The log files go to the working directory unless the creator names a
    // folder; the data folder when the working directory cannot be read.
    log_dir = opts.log_dir;
    if (log_dir.empty()) {
        char buf[1024];
        if (getcwd(buf, sizeof buf)) {
            log_dir = buf;
        } else {
            TAVREL_LOG(WARNING, std::string("getcwd() error: ") + strerror(errno));
            TAVREL_LOG(WARNING, "Failed to get current working directory? Using database path!");
            log_dir = folder;
        }
    }
    if (log_dir.empty() || log_dir.back() != '/') log_dir += "/";
    logs = std::make_unique<log_files>(log_dir);

    db = std::make_unique<database>(folder);
    // Every default is in place before the link controller reads them.
    std::vector<std::pair<std::string, std::string>> defaults(settings_defaults().begin(),
                                                              settings_defaults().end());
    db->newSettings(defaults);

    // The outside activity reports outlive the link controller that starts
    // them.
    if (!opts.link.reports) opts.link.reports = std::make_shared<activity_reports>();
    lc = std::make_unique<linkcontroller>(maildb, opts.link);
    // Serial CAT radios (the None set included) are driven by the serial
    // driver unless the creator brings its own.
    if (!opts.radio.serial_driver)
        opts.radio.serial_driver = [](RadioController& controller) {
            auto d = std::make_unique<SerialRadioDriver>();
            d->set_controller(&controller);
            return std::unique_ptr<RadioDriver>(std::move(d));
        };
    rc = std::make_unique<RadioController>(opts.radio);

    ws_setup();
    start_lanes();

    ws_thread = std::thread(&backend::ws_run, this);
    lc_event_thread = std::thread(&backend::lc_event_loop, this);
    rc_event_thread = std::thread(&backend::rc_event_loop, this);
    dec_event_thread = std::thread(&backend::dec_event_loop, this);
    sink_event_thread = std::thread(&backend::sink_event_loop, this);
    log_thread = std::thread(&backend::log_event_loop, this);
    raw_data_thread = std::thread(&backend::raw_data_loop, this);
    gps_thread = std::thread(&backend::gps_loop, this);
    settings_thread = std::thread(&backend::settingsdb_events, this);

    openGps();
}

void backend::release_ptt() {
    stopping::step("releasing PTT");
    if (rc) rc->release_ptt();
}

void backend::stop() {
    running.store(false);
    // The transmitter is unkeyed first; the radio controller's stop
    // releases again after the link controller's last word.
    release_ptt();
    stopping::step("stopping the link controller");
    if (lc) lc->stop();
    // The radio controller's threads (and its modems') are joined while the
    // database still serves: one still starting would otherwise find its
    // settings gone, and the audio interface ends the process on that. The
    // sound card's close is bounded while the program stops: a sound server
    // that does not answer does not keep the databases open.
    stopping::step("stopping the radio controller");
    if (rc) rc->stop();
    rc.reset();
    stopping::step("stopping the databases");
    if (db) db->stop();
    // Every mailbox a thread of the engine may sleep on.
    mailbox::notify_all();

    stopping::step("joining the engine's threads");
    if (settings_thread.joinable()) settings_thread.join();
    TAVREL_LOG(DEBUG, "joined settingsdb events thread");
    // The GPS reader waits up to a second on a port that is not being read
    // (none configured, or one gone): closing the port (no one opens it
    // again now) ends that wait, so the stop does not sit it out.
    if (gps) gps->closeDriver();
    for (std::thread* t : {&lc_event_thread, &rc_event_thread, &dec_event_thread,
                           &sink_event_thread, &log_thread, &raw_data_thread, &gps_thread})
        if (t->joinable()) t->join();

    // Stop listening and end the event loop on the loop's own thread: the
    // acceptor is not to be touched from another. A loop that never started
    // listening has ended by itself.
    if (!ws_ended.load()) {
        ws_server.get_io_service().post([this] {
            websocketpp::lib::error_code ec;
            ws_server.stop_listening(ec);
            ws_server.stop();
        });
    }
    if (ws_thread.joinable()) ws_thread.join();
    // A lane waiting on a service has been woken by the notify above.
    stop_lanes();
}

backend::~backend() {
    // stop() has joined every thread; a creator that forgot it gets it here
    // rather than std::terminate from a joinable thread.
    if (ws_thread.joinable()) stop();
    stopping::step("closing the databases");
    lc.reset();
    db.reset();
}

int backend::wait_listening(int ms) {
    std::unique_lock<std::mutex> lk(listen_mutex);
    listen_cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return listen_state != 0; });
    return listen_state == 1 ? listen_port : -1;
}

}  // namespace tavrel
