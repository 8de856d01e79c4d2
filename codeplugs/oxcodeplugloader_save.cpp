// Saving: the complete plug or its system, station or directory subset,
// written as INI text to the file that a local file URL names.
//
// The text is made and read back in memory first, so a save that fails
// leaves the file as it was; the file is then written beside its final name
// and moved over it. A file that holds reporting keys is created owner-only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <atomic>
#include <boost/property_tree/ini_parser.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "bus/log.h"
#include "oxcodeplugloader.h"

namespace tavrel {

namespace pt_ = boost::property_tree;

namespace {

std::string write_file(const std::string& file, const std::string& text, bool owner_only) {
    auto cannot = [&file](const char* what, int err) {
        std::string m = pt_::ini_parser_error(what, file, 0).what();
        if (err) m += std::string(" (") + std::strerror(err) + ")";
        return m;
    };
    if (file.empty()) return cannot("cannot open file", 0);
    static std::atomic<unsigned> counter{0};
    std::string tmp = file + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0666);
    if (fd < 0) return cannot("cannot open file", errno);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return cannot("write error", err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return cannot("write error", err);
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return cannot("cannot open file", err);
    }
    return {};
}

}  // namespace

int OxCodePlugLoader::save(const QString& path, codeplug::PlugKind kind) {
    std::string file = QUrl(path).toLocalFile().toStdString();
    TAVREL_LOGS(DEBUG) << "File to save is: " << file;

    d_.version_ = "1.0";
    d_.format_version_ = "1.0";
    d_.comment_ = "-- ADD COMMENT HERE --";
    d_.date_ = "6 August 2019";
    d_.created_ =
        QLocale::c()
            .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("hh:mm:ss dddd dd MMM yyyy"))
            .toStdString();

    pt_::ptree pt;
    std::string error = codeplug::build_codeplug_tree(d_, kind, pt);
    std::string text;
    if (error.empty()) {
        try {
            std::ostringstream out;
            pt_::write_ini(out, pt);
            text = out.str();
        } catch (const pt_::ini_parser_error& e) {
            error = pt_::ini_parser_error(e.message(), file, e.line()).what();
        } catch (const pt_::ptree_error& e) {
            error = e.what();
        }
    }
    if (error.empty()) {
        pt_::ptree back;
        std::string perr;
        if (!codeplug::parse_ini_text(text, file, back, perr))
            error = "cannot save: the file would not read back: " + perr;
    }
    if (error.empty()) error = write_file(file, text, codeplug::plug_holds_keys(d_, kind));
    if (!error.empty()) {
        d_.error_string_ = error;
        TAVREL_LOGS(ERROR) << ": writing failed: " << error << std::endl;
        return -1;
    }
    return 0;
}

int OxCodePlugLoader::saveCodePlug(const QString& path) {
    return save(path, codeplug::PlugKind::complete);
}

int OxCodePlugLoader::saveCodePlugSystem(const QString& path) {
    return save(path, codeplug::PlugKind::system);
}

int OxCodePlugLoader::saveCodePlugDirectory(const QString& path) {
    return save(path, codeplug::PlugKind::directory);
}

int OxCodePlugLoader::saveCodePlugStation(const QString& path) {
    return save(path, codeplug::PlugKind::station);
}

}  // namespace tavrel
