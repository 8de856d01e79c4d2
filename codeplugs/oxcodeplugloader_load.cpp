// Loading: a code-plug file from a local file URL, or a download, parsed as
// INI and read into a copy of the loader's state that replaces it only when
// the whole file was read.

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <boost/property_tree/ini_parser.hpp>
#include <iostream>
#include <memory>
#include <thread>

#include "bus/log.h"
#include "codeplugs/bounded_file.h"
#include "oxcodeplugloader.h"

namespace tavrel {

namespace pt_ = boost::property_tree;

namespace {

// The whole file, or false with the parser's own message.
bool read_file(const std::string& file, std::string& text, std::string& error) {
    std::string why;
    if (codeplug::read_bounded_file(file, codeplug::kMaxFileBytes, text, why)) return true;
    error = pt_::ini_parser_error(why, file, 0).what();
    return false;
}

}  // namespace

int OxCodePlugLoader::load_text(const std::string& text, const std::string& name) {
    pt_::ptree pt;
    std::string error;
    if (!codeplug::parse_ini_text(text, name, pt, error)) {
        d_.error_string_ = error;
        TAVREL_LOGS(ERROR) << ": parsing failed: " << error << std::endl;
        return -1;
    }
    codeplug::IniLines lines = codeplug::index_ini_lines(text);
    codeplug::CodePlugSource src;
    src.name = name;
    src.lines = &lines;
    codeplug::CodePlugData scratch = d_;
    int rc = codeplug::read_codeplug(pt, scratch, src);
    if (rc == 0)
        d_ = std::move(scratch);
    else
        d_.error_string_ = scratch.error_string_;
    return rc;
}

int OxCodePlugLoader::loadCodePlug(const pt_::ptree& pt) {
    codeplug::CodePlugData scratch = d_;
    int rc = codeplug::read_codeplug(pt, scratch);
    if (rc == 0)
        d_ = std::move(scratch);
    else
        d_.error_string_ = scratch.error_string_;
    return rc;
}

int OxCodePlugLoader::loadCodePlugFile(QString path) {
    TAVREL_LOGS(DEBUG) << "Loading codeplug file " << path.toStdString();
    // Qt's own conversion: percent-escapes such as %23 for "#" become the
    // characters of the real file name; a text that is no file URL gives
    // no file name at all.
    std::string file = QUrl(path).toLocalFile().toStdString();
    TAVREL_LOGS(DEBUG) << "File to load is: " << file;
    if (loading_) {
        d_.error_string_ = "a code-plug load is already under way";
        return -1;
    }
    std::string text, error;
    if (!read_file(file, text, error)) {
        d_.error_string_ = error;
        TAVREL_LOGS(ERROR) << ": parsing failed: " << error << std::endl;
        return -1;
    }
    return load_text(text, file);
}

int OxCodePlugLoader::loadCodePlugWeb(QString url) {
    std::string u = url.toStdString();
    std::string host = codeplug::url_host(u);
    TAVREL_LOGS(DEBUG) << "Loading codeplug file from " << host;
    if (loading_) {
        d_.error_string_ = "a code-plug load is already under way";
        return -1;
    }
    loading_ = true;
    // The transfer runs on its own thread; the GUI thread keeps serving its
    // events meanwhile (the wait dialog and its Cancel among them).
    codeplug::DownloadResult res;
    codeplug::DownloadOptions opt = download_options_;
    auto cancel = std::make_shared<codeplug::DownloadCancel>();
    cancel_ = cancel;
    auto done = std::make_shared<std::atomic<bool>>(false);
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_ptr<QEventLoop> loop;
    if (app && QThread::currentThread() == app->thread()) loop.reset(new QEventLoop);
    QEventLoop* lp = loop.get();
    std::thread worker([&res, u, opt, lp, cancel, done] {
        res = codeplug::download_codeplug(u, opt, cancel.get());
        *done = true;
        if (lp) QMetaObject::invokeMethod(lp, "quit", Qt::QueuedConnection);
    });
    if (lp) lp->exec();
    // The loop also ends when the application quits: the transfer is then
    // cancelled, so the join below does not wait for its time-out.
    if (!*done) cancel->cancel();
    worker.join();
    cancel_.reset();
    loading_ = false;

    if (!res.ok) {
        if (res.status != 0 && res.status != 200)
            TAVREL_LOGS(WARNING) << "Code plug file could not be retrieved from " << host
                                 << ": code = " << res.status;
        d_.error_string_ = res.error;
        if (res.error == codeplug::kDownloadCancelled)
            TAVREL_LOGS(INFO) << res.error;
        else
            TAVREL_LOGS(ERROR) << res.error << std::endl;
        return -1;
    }
    TAVREL_LOGS(DEBUG) << res.body.size() << " bytes retrieved" << std::endl;
    return load_text(res.body, "<unspecified file>");
}

void OxCodePlugLoader::cancelLoad() {
    if (cancel_) cancel_->cancel();
}

int OxCodePlugLoader::loadValue(const pt_::ptree& pt, const std::string& key, std::string& val) {
    std::string error;
    if (codeplug::load_value(pt, key, val, error)) return 0;
    d_.error_string_ = error;
    TAVREL_LOGS(ERROR) << "Codeplug loader: reading value failed: " << error << std::endl;
    return -1;
}

int OxCodePlugLoader::getIntValue1(const std::string& pstr, int& val) {
    if (codeplug::get_int_value1(pstr, val)) return 0;
    d_.error_string_ = "failed to parse " + pstr;
    TAVREL_LOGS(ERROR) << d_.error_string_ << std::endl;
    return -1;
}

int OxCodePlugLoader::getFloatValue2(const std::string& pstr, double& val1, double& val2) {
    if (codeplug::get_float_value2(pstr, val1, val2)) return 0;
    d_.error_string_ = "failed to parse " + pstr;
    TAVREL_LOGS(ERROR) << d_.error_string_ << std::endl;
    return -1;
}

}  // namespace tavrel
