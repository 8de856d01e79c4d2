// Downloading code plugs from a local HTTP(S) server on 127.0.0.1: a
// trusted and an untrusted certificate, 404, a server that never answers,
// an over-long body, plain http refused unless allowed, a body that does
// not parse. A failed download says why and changes nothing else.
#include <QTimer>
#include <chrono>
#include <string>

#include "codeplugs/oxcodeplugloader.h"
#include "codeplugs_test_support.h"

namespace tavrel {
namespace {

using cptest::data_file;
using cptest::file_url;

struct Site {
    cptest::temp_dir dir;
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    std::string other_cert = dir.file("other.pem"), other_key = dir.file("other-key.pem");
    std::unique_ptr<cptest::http_server> https, http;

    Site() {
        EXPECT_TRUE(cptest::make_certificate(cert, key));
        EXPECT_TRUE(cptest::make_certificate(other_cert, other_key));
        mkdir(dir.file("www").c_str(), 0700);
        cptest::write_text(dir.file("www/good.oxp"),
                           cptest::read_text(data_file("good.oxp")) + "\n; MARKER-IN-BODY\n");
        cptest::write_text(dir.file("www/bad.oxp"), "[General]\nno equals here\n");
        https.reset(
            new cptest::http_server(dir.file("www"), dir.file("https.log"), cert, key, 1 << 20));
        http.reset(new cptest::http_server(dir.file("www"), dir.file("http.log")));
        EXPECT_NE(https->port, 0);
        EXPECT_NE(http->port, 0);
    }

    codeplug::DownloadOptions options() const {
        codeplug::DownloadOptions o;
        o.ca_file = cert;
        o.connect_timeout_ms = 5000;
        o.total_timeout_ms = 20000;
        return o;
    }
};

// A loader that holds a previous load, to show that a failure keeps it.
void preload(OxCodePlugLoader& l) {
    ASSERT_EQ(l.loadCodePlugFile(file_url(data_file("general_only.oxp"))), 0);
    l.set_radio_type("before");
    l.addReportingKey("k", "v");
}

void expect_unchanged(OxCodePlugLoader& l) {
    EXPECT_EQ(l.get_radio_type(), "before");
    EXPECT_EQ(l.getKeyList(), (QVariantList{"k", "v"}));
    EXPECT_FALSE(l.loaded_channels());
}

TEST(CodePlugDownload, TrustedHttpsLoadsAndTheBodyIsNotEchoed) {
    cptest::core_app();
    Site site;
    OxCodePlugLoader l;
    l.setDownloadOptions(site.options());
    cptest::take_log();
    testing::internal::CaptureStdout();
    int rc = l.loadCodePlugWeb(QString::fromStdString(site.https->url("https", "/good.oxp")));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string log = cptest::take_log();
    ASSERT_EQ(rc, 0) << l.get_errorString().toStdString();
    EXPECT_TRUE(l.loaded_channels());
    EXPECT_EQ(l.get_radio_type(), "IC-7300");
    EXPECT_EQ(out, "");
    EXPECT_EQ(log.find("MARKER-IN-BODY"), std::string::npos);
    EXPECT_NE(log.find(" bytes retrieved"), std::string::npos) << log;
}

TEST(CodePlugDownload, FailuresSayWhyAndChangeNothing) {
    cptest::core_app();
    Site site;
    struct Case {
        const char* what;
        std::string url;
        void (*tune)(codeplug::DownloadOptions&, const Site&);
        std::string error;  // a part of the error text
    } cases[] = {
        {"untrusted certificate", site.https->url("https", "/good.oxp"),
         [](codeplug::DownloadOptions& o, const Site& s) { o.ca_file = s.other_cert; },
         "certificate"},
        {"not found", site.https->url("https", "/absent.oxp"), nullptr,
         "could not be retrieved from 127.0.0.1:" + std::to_string(site.https->port) +
             ": HTTP status 404"},
        {"over-long body", site.https->url("https", "/big"),
         [](codeplug::DownloadOptions& o, const Site&) { o.max_bytes = 64 * 1024; },
         "is larger than 65536 bytes"},
        {"plain http", site.http->url("http", "/good.oxp"), nullptr,
         "plain http downloads are not allowed"},
        {"no web address", "file:///etc/passwd", nullptr, "only be downloaded from an https"},
        {"nobody listening", "https://127.0.0.1:1/good.oxp", nullptr, "download failed: "},
        {"not INI", site.https->url("https", "/bad.oxp"), nullptr,
         "<unspecified file>(2): '=' character not found in line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OxCodePlugLoader l;
        preload(l);
        codeplug::DownloadOptions o = site.options();
        if (c.tune) c.tune(o, site);
        l.setDownloadOptions(o);
        EXPECT_EQ(l.loadCodePlugWeb(QString::fromStdString(c.url)), -1);
        std::string err = l.get_errorString().toStdString();
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        expect_unchanged(l);
    }
    // Refused http never reached the server.
    EXPECT_EQ(site.http->requests(), "");
}

TEST(CodePlugDownload, PlainHttpOnlyWhenAllowed) {
    cptest::core_app();
    Site site;
    OxCodePlugLoader l;
    l.setDownloadOptions(site.options());
    QString url = QString::fromStdString(site.http->url("http", "/good.oxp"));
    EXPECT_FALSE(l.get_allow_http_download());
    EXPECT_EQ(l.loadCodePlugWeb(url), -1);
    l.set_allow_http_download(true);
    EXPECT_EQ(l.loadCodePlugWeb(url), 0) << l.get_errorString().toStdString();
    EXPECT_EQ(site.http->requests(), "/good.oxp\n");
}

// A server that never answers ends by the total time-out, while the GUI
// thread keeps serving its events and refuses a second load meanwhile.
TEST(CodePlugDownload, StalledServerEndsByTimeOutWhileEventsRun) {
    cptest::core_app();
    Site site;
    OxCodePlugLoader l;
    preload(l);
    codeplug::DownloadOptions o = site.options();
    o.total_timeout_ms = 1500;
    l.setDownloadOptions(o);
    QString url = QString::fromStdString(site.https->url("https", "/stall"));

    int second = 0;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        second = l.loadCodePlugWeb(url);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(l.loadCodePlugWeb(url), -1);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(ran);
    EXPECT_EQ(second, -1);
    std::string err = l.get_errorString().toStdString();
    EXPECT_NE(err.find("download failed: "), std::string::npos) << err;
    EXPECT_NE(err.find("timed out"), std::string::npos) << err;
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    expect_unchanged(l);
}

// A stalled download ends when it is cancelled, and when the application
// quits (which ends every event loop), long before its time-out: the GUI
// thread never waits for the transfer. Either way the loader is kept.
TEST(CodePlugDownload, StalledDownloadEndsOnCancelAndOnQuit) {
    QCoreApplication& app = cptest::core_app();
    Site site;
    codeplug::DownloadOptions o = site.options();
    o.total_timeout_ms = 600000;  // beyond the test's own time-out
    const QString url = QString::fromStdString(site.https->url("https", "/stall"));
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "cancel");
        OxCodePlugLoader l;
        preload(l);
        l.setDownloadOptions(o);
        const std::size_t asked = site.https->requests().size();
        // Once the server holds the request, the operator cancels or quits.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (site.https->requests().size() == asked) return;
            poll.stop();
            if (quit)
                app.exit(0);
            else
                l.cancelLoad();
        });
        poll.start(20);
        EXPECT_EQ(l.loadCodePlugWeb(url), -1);
        EXPECT_FALSE(poll.isActive());
        EXPECT_EQ(l.get_errorString(), "the download was cancelled");
        expect_unchanged(l);
        if (quit) continue;  // the application has quit: no loop runs again
        // A cancel with no download under way does nothing, and the next
        // download runs as usual.
        l.cancelLoad();
        EXPECT_EQ(l.loadCodePlugWeb(QString::fromStdString(site.https->url("https", "/good.oxp"))),
                  0)
            << l.get_errorString().toStdString();
    }
}

}  // namespace
}  // namespace tavrel
