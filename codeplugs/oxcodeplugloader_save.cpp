// Saving: the complete plug or its system, station or directory subset,
// written as INI text to the file that a local file URL names.
//
// The text is made and read back in memory first, so a save that fails
// leaves the file as it was; the file is then written beside its final name
// and moved over it. A file that holds reporting keys is owner-only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <atomic>
#include <boost/property_tree/ini_parser.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "bus/log.h"
#include "codeplugs/bounded_file.h"
#include "oxcodeplugloader.h"

namespace tavrel {

namespace pt_ = boost::property_tree;

namespace {

// The text into file, replacing it whole or not at all. The text goes to a
// short temporary name beside the final file (a long file name plus a
// suffix would pass the file-name limit) and is renamed over it. A link is
// followed and its target replaced, the link kept; a file that may not be
// written is refused rather than replaced. A new file is readable by others
// at most (0644, owner-only 0600 when it holds keys), within the umask; an
// existing file keeps its mode where that is stricter.
std::string write_file(const std::string& file, const std::string& text, bool owner_only) {
    auto cannot = [&file](const char* what, int err) {
        std::string m = pt_::ini_parser_error(what, file, 0).what();
        if (err) m += std::string(" (") + std::strerror(err) + ")";
        return m;
    };
    if (file.empty()) return cannot("cannot open file", 0);
    const mode_t cap = owner_only ? 0600 : 0644;
    std::string target = file;
    struct stat st;
    bool exists = false;
    if (::lstat(file.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = ::realpath(file.c_str(), nullptr);
            if (!real) return cannot("cannot open file", errno);
            target = real;
            std::free(real);
            if (::stat(target.c_str(), &st) != 0) return cannot("cannot open file", errno);
        }
        if (!S_ISREG(st.st_mode)) return cannot("cannot open file", 0) + " (not a regular file)";
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            return cannot("cannot open file", EACCES);
        exists = true;
    } else if (errno != ENOENT) {
        return cannot("cannot open file", errno);
    }
    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0               ? std::string("/")
                                                       : target.substr(0, slash);

    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tmp =
            dir + "/.oxp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, cap);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return cannot("cannot open file", errno);
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return cannot(what, err);
    };
    if (exists && ::fchmod(fd, st.st_mode & 0777 & cap) != 0) return fail("cannot open file");
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("write error");
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("write error");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return cannot("write error", err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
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
    // What the station saves must load again: a plug larger than the load
    // takes (a save adds the controls, radio and audio, numbered keys) is
    // refused here rather than written as a file that no load accepts.
    if (error.empty() && text.size() > codeplug::kMaxFileBytes)
        error = "cannot save: the code plug would be " + std::to_string(text.size()) +
                " bytes, more than the " + std::to_string(codeplug::kMaxFileBytes) +
                " bytes a code plug may hold";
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
