// Engine start to websocket ready, and GET_SETTING round trips per second
// through the websocket with one and with ten clients, printed. Runs the
// whole engine in this process on a temporary data folder and a free port.
//
//   backend_bench [seconds per run, default 3]
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "database/database.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

using client = websocketpp::client<websocketpp::config::asio_client>;
using clock_type = std::chrono::steady_clock;

std::string get_setting_frame() {
    SettingsDbCtrlMsg s;
    s.set_type(GET_SETTING);
    s.set_config_name("myCall");
    BackendMsg m;
    m.set_type(GET_SETTING);
    m.set_data(s.SerializeAsString());
    return m.SerializeAsString();
}

// `n` clients, each sending its next request when its reply arrives, for
// `seconds`; returns the round trips per second of all together.
double round_trips(int port, const std::string& token, int n, double seconds) {
    client c;
    c.clear_access_channels(websocketpp::log::alevel::all);
    c.clear_error_channels(websocketpp::log::elevel::all);
    c.init_asio();
    const std::string frame = get_setting_frame();
    std::atomic<long> replies{0};
    std::atomic<bool> go{true};
    c.set_open_handler([&](websocketpp::connection_hdl h) {
        c.send(h, frame, websocketpp::frame::opcode::binary);
    });
    c.set_message_handler([&](websocketpp::connection_hdl h, client::message_ptr) {
        replies.fetch_add(1);
        if (go.load()) c.send(h, frame, websocketpp::frame::opcode::binary);
    });
    for (int i = 0; i < n; ++i) {
        websocketpp::lib::error_code ec;
        auto con = c.get_connection("ws://127.0.0.1:" + std::to_string(port), ec);
        if (ec) return 0;
        con->append_header("Authorization", "Bearer " + token);
        c.connect(con);
    }
    std::thread loop([&] { c.run(); });
    // Warm-up, then the measured window.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long start_count = replies.load();
    const auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long done = replies.load() - start_count;
    const double elapsed = std::chrono::duration<double>(clock_type::now() - t0).count();
    go.store(false);
    c.stop();
    loop.join();
    return done / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    char tmpl[] = "/tmp/tavrel-backend-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string folder = dir + "/db";
    tavrel::database::make_data_folder(folder);

    tavrel::backend_options opts;
    opts.ws_port = 0;
    opts.log_dir = folder;
    const auto t0 = clock_type::now();
    auto engine = std::make_unique<tavrel::backend>(folder, dir + "/email.db", opts);
    const int port = engine->wait_listening(30000);
    const double start_ms =
        std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    if (port < 0) {
        std::cerr << "the websocket did not listen" << std::endl;
        return 1;
    }
    const double one = round_trips(port, engine->ws_token(), 1, seconds);
    const double ten = round_trips(port, engine->ws_token(), 10, seconds);
    engine->stop();
    engine.reset();
    std::system(("rm -rf '" + dir + "'").c_str());

    std::printf("engine start to websocket ready: %.1f ms\n", start_ms);
    std::printf("GET_SETTING round trips, 1 client:   %.0f /s\n", one);
    std::printf("GET_SETTING round trips, 10 clients: %.0f /s\n", ten);
    return 0;
}
