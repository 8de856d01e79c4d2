// The bridge against the real engine in the same process, as the station
// program runs them: settings and channels round trips, checked in the
// engine's own files with the sqlite3 shell, link-controller replies, the
// engine's refusal of a bridge without this run's token, the None radio,
// calls that reach the link controller's transmit queue and come back as its
// events, a window that falls behind on the engine's audio stream, one that
// keeps up with it while it asks for large replies, and one that the engine
// cuts off.
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "bus/mailboxes.h"
#include "controlmsg.pb.h"
#include "database/database.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/engine_in_process.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;

std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

struct fixture : ::testing::Test, engine_in_process {
    fixture() { ensure_app(); }
    void SetUp() override {
        backend_options opts;
        opts.link.hold_tx_queue = hold_tx_queue;
        start_engine("tavrel-qt-engine", opts);
    }
    void TearDown() override {
        bridge.reset();
        stop_engine();
    }
    void connect(const std::string& token) {
        bridge = std::make_unique<backend_stub_qt>(nullptr, nullptr);
        connected = std::make_unique<QSignalSpy>(bridge.get(), &backend_stub_qt::ctrlConnected);
        bridge->setWsToken(QString::fromStdString(token));
        bridge->setWsUrl("ws://127.0.0.1:" + QString::number(port));
        bridge->openCtrlConnection();
    }
    // Connected with this run's token and subscribed: a setting asked for
    // after the subscriptions, which the engine handles in order, has been
    // answered (`setting` holds that answer).
    void connect_subscribed() {
        connect(engine->ws_token());
        ASSERT_TRUE(wait_for([&] { return connected->count() == 1; }));
        disconnected =
            std::make_unique<QSignalSpy>(bridge.get(), &backend_stub_qt::ctrlDisconnected);
        setting =
            std::make_unique<QSignalSpy>(bridge.get(), &backend_stub_qt::settingsDbGetSetting);
        bridge->getSetting("myAddr");
        ASSERT_TRUE(wait_for([&] { return setting->count() == 1; }));
    }
    std::string sql(const std::string& file, const std::string& query) {
        return shell("sqlite3 '" + folder + "/" + file + "' \"" + query + "\"");
    }

    bool hold_tx_queue = false;
    std::unique_ptr<backend_stub_qt> bridge;
    std::unique_ptr<QSignalSpy> connected, disconnected, setting;
};

using backend_stub_qt_engine = fixture;

// The link controller leaves its transmit requests queued.
struct held_queue : fixture {
    held_queue() { hold_tx_queue = true; }
};

using backend_stub_qt_engine_held = held_queue;

// A block of received audio as the modem publishes it (30 ms at 8 kHz).
std::string audio_block(const std::string& id = "") {
    RawDataMsg r;
    r.set_type(RAW_SOURCE_DATA);
    r.set_id(id);
    r.set_data(std::string(240 * sizeof(float), '\0'));
    return r.SerializeAsString();
}

// Publishes `n` copies of `message` into an engine stream's mailbox as a
// service does, never past half its capacity; the caller's thread, the
// window's, handles no event meanwhile unless `read` is set. With `read`,
// one a millisecond at most, the window's events handled before each: a
// stream (30 times the modem's audio) that a window keeps up with, however
// busy the machine, not a flood that its socket cannot take; a machine
// that sleeps late is not waited for again.
void publish(mailbox::mailbox& box, const std::string& message, int n, bool read = false) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        if (read) {
            QCoreApplication::processEvents();
            if (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(i))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (box.size() > mailbox::mailbox::capacity / 2) {
            if (read) QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        box.deliver(message);
    }
    ASSERT_TRUE(wait_for([&] { return box.size() == 0; }));
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(backend_stub_qt_engine,
       settings_and_channels_set_through_the_bridge_are_in_the_engines_files) {
    connect(engine->ws_token());
    ASSERT_TRUE(wait_for([&] { return connected->count() == 1; }));
    QSignalSpy setting(bridge.get(), &backend_stub_qt::settingsDbGetSetting);
    QSignalSpy channels(bridge.get(), &backend_stub_qt::channelDbGetChannels);
    QSignalSpy new_channel(bridge.get(), &backend_stub_qt::channelDbNewChannelOk);

    bridge->modSetting("myCall", "K9XYZ");
    bridge->getSetting("myCall");
    ASSERT_TRUE(wait_for([&] { return setting.count() == 1; }));
    EXPECT_EQ(setting[0][1].value<QVariant>().toString(), "K9XYZ");
    EXPECT_EQ(sql("settings.db", "SELECT config_value FROM SETTINGS WHERE config_name='myCall'"),
              "K9XYZ\n");

    // Text with quotes and non-ASCII letters arrives as it was written.
    const QString awkward = QString::fromUtf8("O'Brien \"Ærø\"");
    bridge->modSetting("myCall", awkward);
    bridge->getSetting("myCall");
    ASSERT_TRUE(wait_for([&] { return setting.count() == 2; }));
    EXPECT_EQ(setting[1][1].value<QVariant>().toString(), awkward);
    EXPECT_EQ(
        sql("settings.db", "SELECT hex(config_value) FROM SETTINGS WHERE config_name='myCall'"),
        QByteArray(awkward.toUtf8().toHex().toUpper()).toStdString() + "\n");

    bridge->newChannel("CH1", 7100000, "USB", true, true, true, true, false);
    bridge->getChannels();
    ASSERT_TRUE(wait_for([&] { return channels.count() == 1; }));
    EXPECT_EQ(new_channel.count(), 1);
    EXPECT_TRUE(channels[0][0].toList().contains("CH1"));
    EXPECT_TRUE(bridge->channelLabels().contains("CH1, 7100 kHz"));
    EXPECT_EQ(sql("channel.db", "SELECT frequency, mode FROM CHANNEL WHERE name='CH1'"),
              "7100000|USB\n");
}

// The engine answers one setting request after another, so a read sent just
// before a write is answered with what the file held before it. The window
// asks for every setting again after a failed store, and the operator's
// next change must not be undone by those answers.
TEST_F(backend_stub_qt_engine,
       a_read_sent_before_a_write_of_its_setting_answers_the_written_value) {
    connect(engine->ws_token());
    ASSERT_TRUE(wait_for([&] { return connected->count() == 1; }));
    QSignalSpy setting(bridge.get(), &backend_stub_qt::settingsDbGetSetting);
    auto answers = [&] {
        std::vector<std::string> out;
        for (const auto& a : setting)
            out.push_back(a[0].value<QVariant>().toString().toStdString() + "=" +
                          a[1].value<QVariant>().toString().toStdString());
        return out;
    };
    bridge->modSetting("GridSquare", "JO62");
    bridge->modSetting("myCall", "K9XYZ");
    bridge->getSetting("GridSquare");
    ASSERT_TRUE(wait_for([&] { return setting.count() == 1; }));
    ASSERT_EQ(answers(), std::vector<std::string>{"GridSquare=JO62"});
    setting.clear();

    // Two reads out, then the write: both answers carry the written value; a
    // read of another setting and a read sent after the write answer what
    // the file holds.
    bridge->getSetting("GridSquare");
    bridge->getSetting("myCall");
    bridge->getSetting("GridSquare");
    bridge->modSetting("GridSquare", "FN31");
    bridge->getSetting("GridSquare");
    ASSERT_TRUE(wait_for([&] { return setting.count() == 4; }));
    EXPECT_EQ(answers(), (std::vector<std::string>{"GridSquare=FN31", "myCall=K9XYZ",
                                                   "GridSquare=FN31", "GridSquare=FN31"}));
    EXPECT_EQ(
        sql("settings.db", "SELECT config_value FROM SETTINGS WHERE config_name='GridSquare'"),
        "FN31\n");
    setting.clear();

    // A deleted setting reads as empty; after it, reads answer from the file
    // again.
    bridge->getSetting("myCall");
    bridge->deleteSetting("myCall");
    bridge->modSetting("GridSquare", "JO62");
    bridge->getSetting("myCall");
    bridge->getSetting("GridSquare");
    ASSERT_TRUE(wait_for([&] { return setting.count() == 3; }));
    EXPECT_EQ(answers(), (std::vector<std::string>{"myCall=", "myCall=", "GridSquare=JO62"}));
    setting.clear();

    // A new setting of a stored name keeps the stored value: no write.
    bridge->getSetting("GridSquare");
    bridge->newSetting("GridSquare", "AA00");
    ASSERT_TRUE(wait_for([&] { return setting.count() == 1; }));
    EXPECT_EQ(answers(), std::vector<std::string>{"GridSquare=JO62"});
}

TEST_F(backend_stub_qt_engine, the_link_controller_answers_its_requests) {
    connect(engine->ws_token());
    ASSERT_TRUE(wait_for([&] { return connected->count() == 1; }));
    QSignalSpy lc_error(bridge.get(), &backend_stub_qt::LinkControllerCtrlError);
    QSignalSpy setting(bridge.get(), &backend_stub_qt::settingsDbGetSetting);
    bridge->set_lbt_enable(true);
    bridge->set_ale_link_timeout(360000);
    // The link controller does not serve the message retry count.
    bridge->set_ale_msg_retry_count(3);
    // The link controller answers in order, so the last one's error comes
    // after the others' answers. A request to another service is answered
    // in its own order, not theirs: it only gives a failure of the first two
    // time to show.
    ASSERT_TRUE(wait_for([&] { return lc_error.count() >= 1; }));
    bridge->getSetting("myCall");
    ASSERT_TRUE(wait_for([&] { return setting.count() == 1; }));
    ASSERT_EQ(lc_error.count(), 1);
    EXPECT_EQ(lc_error[0][0].toString(), "Set command failed");
}

TEST_F(backend_stub_qt_engine, a_bridge_without_this_runs_token_is_refused) {
    connect("0000000000000000000000000000000000000000000000000000000000000000");
    qt_messages log;
    bridge->getSetting("myCall");
    QTest::qWait(1000);
    EXPECT_EQ(connected->count(), 0);
    EXPECT_EQ(log.count("ERROR: tried to send message on socket in state"), 1);
}

TEST_F(backend_stub_qt_engine, the_none_radio_opens_and_the_supported_radios_are_listed) {
    connect(engine->ws_token());
    ASSERT_TRUE(wait_for([&] { return connected->count() == 1; }));
    QSignalSpy cat(bridge.get(), &backend_stub_qt::catConnected);
    QSignalSpy radios(bridge.get(), &backend_stub_qt::radioControllerGetSupportedRadios);
    QSignalSpy error(bridge.get(), &backend_stub_qt::radioControllerError);
    bridge->changeCatControl("None@FF");
    bridge->openCat();
    bridge->getSupportedRadios();
    ASSERT_TRUE(wait_for([&] { return radios.count() == 1; }));
    EXPECT_EQ(cat.count(), 1);
    EXPECT_EQ(error.count(), 0);
    const QVariantList list = radios[0][0].toList();
    ASSERT_GE(list.size(), 2);
    EXPECT_EQ(list[0].toString(), "None");
    EXPECT_TRUE(list.contains("FlRig"));
}

TEST_F(backend_stub_qt_engine_held, calls_from_the_bridge_reach_the_link_controllers_queue) {
    connect(engine->ws_token());
    ASSERT_TRUE(wait_for([&] { return connected->count() == 1; }));
    bridge->send_ale_call("ANYCALLB", "HELLO", "HF", {"AUTO"}, false, false, true, false, false);
    bridge->send_selective(9, 600, "1234", "5678");
    std::vector<LinkControllerTxMsg> queued;
    ASSERT_TRUE(wait_for([&] {
        std::string bytes;
        while (mailbox::selcallcontroller_txmsg().fetch(bytes)) {
            queued.emplace_back();
            EXPECT_TRUE(queued.back().ParseFromString(bytes));
        }
        return queued.size() >= 2;
    }));
    const LinkControllerTxMsg& ale = queued[0];
    EXPECT_EQ(ale.type(), LCTX_MIL_STD_188_141A_ALE);
    EXPECT_EQ(ale.subtype(), LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(ale.to_address(), "@@B");
    EXPECT_EQ(ale.message(), "HELLO");
    EXPECT_EQ(ale.network(), "HF");
    ASSERT_EQ(ale.channels_size(), 1);
    EXPECT_EQ(ale.channels(0).name(), "AUTO");
    EXPECT_TRUE(ale.ignore_lbt());
    EXPECT_TRUE(ale.nolink());
    const LinkControllerTxMsg& sel = queued[1];
    EXPECT_EQ(sel.type(), LCTX_CCIR_493_4_OPEN);
    EXPECT_EQ(sel.subtype(), LinkControllerTxMsg::CCIR_493_4_SELECTIVE);
    EXPECT_EQ(sel.to_address(), "1234");
    EXPECT_EQ(sel.from_address(), "5678");
    EXPECT_EQ(sel.preamble_length(), 600);
}

// A CW identification or a tune through the whole engine with the None
// radio, no channels and no sound card open: the link controller takes the
// request and reports it as started, the modem keys nothing without a sound
// card to play it, and the failure comes back instead of "sent": the sound
// device's error, the status line and the call window's link failure. The
// controller is idle again: the same order is taken at once, and fails the
// same way.
TEST_F(backend_stub_qt_engine, a_cw_id_or_tune_without_a_sound_card_fails_and_says_so) {
    connect(engine->ws_token());
    ASSERT_TRUE(wait_for([&] { return connected->count() == 1; }));
    const QString failure = "Audio device error: the transmission failed.";
    struct order {
        const char* started;
        std::function<void()> send;
    };
    const std::vector<order> orders = {
        {"Sending CW...", [&] { bridge->send_cw("K1ABC", "", 20); }},
        {"Sending TUNE...", [&] { bridge->send_tune("", 1000); }},
    };
    for (const order& o : orders) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(o.started) + " round " + std::to_string(round));
            QSignalSpy status(bridge.get(), &backend_stub_qt::userStatusMessage);
            QSignalSpy call_status(bridge.get(), &backend_stub_qt::callStatus);
            QSignalSpy failed(bridge.get(), &backend_stub_qt::linkFailed);
            QSignalSpy audio_error(bridge.get(), &backend_stub_qt::audioInterfaceError);
            QSignalSpy cat_error(bridge.get(), &backend_stub_qt::catError);
            QSignalSpy sent(bridge.get(), &backend_stub_qt::cwIdSent);
            QSignalSpy complete(bridge.get(), &backend_stub_qt::txComplete);
            o.send();
            // The order's end mark still ends it (TX_COMPLETE): by then every
            // report of the failure has been sent, and a "sent" would have been.
            ASSERT_TRUE(wait_for([&] {
                return failed.count() >= 1 && audio_error.count() >= 1 && complete.count() >= 1;
            }));
            ASSERT_EQ(status.count(), 2);
            EXPECT_EQ(status[0][0].toString(), o.started);
            EXPECT_EQ(status[1][0].toString(), failure);
            EXPECT_EQ(failed[0][0].toString(), failure);
            ASSERT_GE(call_status.count(), 1);
            EXPECT_EQ(call_status[0][0].toList().size(), 12);
            EXPECT_EQ(sent.count(), 0);
            EXPECT_EQ(cat_error.count(), 0);
        }
    }
}

// The station's window on a busy machine: its thread handles nothing while
// 16 MiB of the engine's audio stream pass (four minutes of received
// audio). It keeps its link, and what it asks then is answered; the
// waterfall's mailbox, which nobody reads here (no waterfall was made),
// overflows with one line, however many blocks it drops.
TEST_F(backend_stub_qt_engine, a_window_behind_on_the_audio_keeps_its_link_and_its_answers) {
    connect_subscribed();
    ASSERT_FALSE(HasFatalFailure());
    bridge->setWaterfallData(true);
    mailbox::rawdatamsg_ui().drain();

    testing::internal::CaptureStderr();
    const std::string block = audio_block();
    publish(mailbox::rawdatamsg(), block, 16 * 1024 * 1024 / int(block.size()));
    bridge->getSetting("myAddr");
    const bool answered = wait_for([&] { return setting->count() == 2; });
    // The audio flows on into the waterfall's mailbox: well past what it
    // holds.
    publish(mailbox::rawdatamsg(), block, 3 * int(mailbox::mailbox::capacity), true);
    QTest::qWait(200);
    const std::string err = testing::internal::GetCapturedStderr();
    mailbox::rawdatamsg_ui().drain();

    EXPECT_TRUE(answered);
    EXPECT_EQ(disconnected->count(), 0);
    EXPECT_EQ(count_of(err, "*** ERROR OVERFLOW (1000) ON MAILBOX rawdatamsg_ui\n"), 1);
    EXPECT_EQ(count_of(err, "*** ERROR OVERFLOW ("), 1);
}

// The station's window keeps up with the engine's audio while it asks for
// the whole channel list (300 channels: a reply larger than the engine's
// bound on the audio a client has not read) once a second: every block
// reaches its waterfall. The bridge answers the engine's pings as it reads,
// and the engine judges it by the audio alone. Should the window's thread
// itself stall while audio flows (a busy machine), the engine may drop what
// passed meanwhile, and no more.
TEST_F(backend_stub_qt_engine, a_window_that_keeps_up_loses_no_audio_to_the_channel_list) {
    connect_subscribed();
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy added(bridge.get(), &backend_stub_qt::channelDbNewChannelOk);
    for (int i = 0; i < 300; ++i)
        bridge->newChannel(QString("LIST%1").arg(i), 3000000 + 1000 * i, "USB", false, true, true,
                           true, false);
    ASSERT_TRUE(wait_for([&] { return added.count() == 300; }));
    QSignalSpy lists(bridge.get(), &backend_stub_qt::channelDbGetChannels);
    int blocks = 0;
    bridge->setWaterfallFeed([&](const std::string&) { ++blocks; });
    bridge->setWaterfallData(true);
    // 8 s of audio at the modem's pace (a block each 30 ms), the list asked
    // each second; the window's events handled until the next block is due.
    const int n = 266;
    int asked = 0;
    double stalled = 0;
    const auto t0 = std::chrono::steady_clock::now();
    auto looked = t0;
    for (int i = 0; i < n; ++i) {
        if (i % 33 == 0) {
            bridge->getChannels();
            ++asked;
        }
        ASSERT_TRUE(mailbox::rawdatamsg().deliver(audio_block()));
        const auto due = t0 + (i + 1) * std::chrono::milliseconds(30);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto now = std::chrono::steady_clock::now();
            stalled = std::max(stalled, std::chrono::duration<double>(now - looked).count());
            looked = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < due);
    }
    ASSERT_TRUE(wait_for([&] { return lists.count() == asked; }));
    EXPECT_EQ(lists[0][0].toList().size(), 300);
    // The last blocks, on their way.
    wait_for([&] { return blocks == n; }, 5000);
    const int stall_blocks = stalled > 0.2 ? int(stalled / 0.03) + 1 : 0;
    EXPECT_GE(blocks, n - stall_blocks)
        << "the window's thread stalled " << stalled << " s at most";
}

// A window that leaves the engine's limit unread of what it asked for
// (here decoder reports, 32 MiB while its thread handles nothing) is cut
// off; the bridge connects again, subscribes again and carries on.
TEST_F(backend_stub_qt_engine, a_window_the_engine_cuts_off_connects_again_and_carries_on) {
    connect_subscribed();
    ASSERT_FALSE(HasFatalFailure());
    DecoderMsg report;
    report.set_type(DEC_MIL_STD_188_141A_ALE);
    report.set_message(std::string(64 * 1024, 'x'));
    publish(mailbox::decodermsg_stub(), report.SerializeAsString(), 512);
    const std::string log = folder + "/debug.log";
    auto logged = [&](const std::string& what) {
        std::ifstream f(log);
        const std::string text((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
        return text.find(what) != std::string::npos;
    };
    ASSERT_TRUE(wait_for([&] { return logged("bytes unread: closing its connection"); }));

    ASSERT_TRUE(wait_for([&] { return disconnected->count() == 1 && connected->count() == 2; }));
    bridge->getSetting("myAddr");
    ASSERT_TRUE(wait_for([&] { return setting->count() == 2; }));
    EXPECT_EQ((*setting)[1][1].value<QVariant>().toString(), "3999");
    // Subscribed again: the engine's audio reaches it.
    int blocks = 0;
    bridge->setWaterfallFeed([&](const std::string&) { ++blocks; });
    bridge->setWaterfallData(true);
    mailbox::rawdatamsg().deliver(audio_block());
    EXPECT_TRUE(wait_for([&] { return blocks == 1; }));
}

}  // namespace tavrel
