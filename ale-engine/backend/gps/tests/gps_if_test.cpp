// The GPS receiver: its sentence assembly byte by byte; a receiver's log
// with corrupt, truncated, over-long and binary lines read over a socat
// pseudo-terminal pair, where gpsd (gpsfake, fed the same log) is the
// outside witness of every fix; a receiver that goes away and comes back;
// device paths and speeds that are refused.
#include "backend/gps/gps_if.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "backend/tests/test_support.h"
#include "bus/mailboxes.h"

namespace tavrel {

namespace {

using namespace backend_test;

std::string nmea(const std::string& body) {
    unsigned sum = 0;
    for (unsigned char c : body) sum ^= c;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex + "\r\n";
}

const std::string london = "GPGGA,101530.00,5130.500,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,";

// Every byte through assemble(); the results, one per byte.
std::vector<int> feed(GpsIf& g, const std::string& bytes) {
    std::vector<int> r;
    for (unsigned char c : bytes) r.push_back(g.assemble(c));
    return r;
}

std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    std::string s;
    while (mailbox::log().fetch(s)) out.push_back(s);
    return out;
}

bool logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(gps_if, assembles_sentences_and_keeps_the_last_fix) {
    GpsIf g;
    const std::string s = nmea(london);
    ASSERT_EQ(s, "$" + london + "*49\r\n");  // the receiver's own checksum
    std::vector<int> r = feed(g, s);
    EXPECT_EQ(r.back(), 1);
    r.pop_back();
    EXPECT_EQ(std::count(r.begin(), r.end(), -1), static_cast<long>(r.size()));
    EXPECT_EQ(g.fix().fixTime, "101530.00");
    EXPECT_NEAR(g.fix().latitude, 51.5083333333, 1e-9);
    EXPECT_NEAR(g.fix().longitude, -0.125, 1e-12);
    EXPECT_EQ(g.fix().satellites, 7);
    EXPECT_EQ(g.fix().altitude, 35.0);
    EXPECT_EQ(g.fix().geoidSeparation, 47.0);

    const gps_fix before = g.fix();
    struct row {
        const char* what;
        std::string bytes;
        int result;
        const char* log;  // the drop's log line, or nullptr for none
    };
    const std::string too_long = nmea(london + std::string(40, '0'));
    std::string cut = s.substr(0, 40) + "\r\n";
    std::string binary = "$GPGGA,\x80\xff";
    binary += '\0';
    binary += "\x13,1*00\r\n";
    const row rows[] = {
        {"no fix", nmea("GPGGA,101531.00,,,,,0,00,99.9,,,,,,"), 0, nullptr},
        {"empty quality", nmea("GPGGA,101531.00,,,,,,00,99.9,,,,,,"), 0, nullptr},
        {"other sentence", nmea("GPRMC,101530.00,A,5130.500,N,00007.500,W,0.0,0.0,141226,,,A"), -1,
         nullptr},
        {"other talker", nmea("GNGGA" + london.substr(5)), -1, nullptr},
        {"short line", "AB\r\n", -1, nullptr},
        {"empty line", "\r\n", -1, nullptr},
        {"wrong checksum", s.substr(0, s.size() - 4) + "48\r\n", -1, "(wrong checksum)"},
        {"truncated", cut, -1, "(no checksum)"},
        {"over-long", too_long, -1, "(longer than 99 characters)"},
        {"binary", binary, -1, "(bytes that are not printable ASCII)"},
        {"missing fields", nmea("GPGGA,101530.00,5130.500,N,00007.500,W,1,07,1.2,35.0"), -1,
         "(missing fields)"},
        {"empty latitude", nmea("GPGGA,101530.00,,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,"), -1,
         "(missing or malformed latitude)"},
        {"no hemisphere", nmea("GPGGA,101530.00,5130.500,,00007.500,W,1,07,1.2,35.0,M,47.0,M,,"),
         -1, "(missing or malformed latitude)"},
        {"number with letters",
         nmea("GPGGA,101530.00,5130.500,N,00007.500,W,1,07,1.2,35.0x,M,47.0,M,,"), -1,
         "(missing or malformed altitude)"},
        {"bad time", nmea("GPGGA,1015,5130.500,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,"), -1,
         "(missing or malformed time)"},
        // Fixes no receiver can have.
        {"no such time", nmea("GPGGA,996099.00,5130.500,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,"),
         -1, "(missing or malformed time)"},
        {"latitude 91.5", nmea("GPGGA,101530.00,9130.000,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,"),
         -1, "(position beyond 90 degrees latitude or 180 degrees longitude)"},
        {"latitude 90.25", nmea("GPGGA,101530.00,8975.000,S,00007.500,W,1,07,1.2,35.0,M,47.0,M,,"),
         -1, "(position beyond 90 degrees latitude or 180 degrees longitude)"},
        {"longitude 195", nmea("GPGGA,101530.00,5130.500,N,19500.000,E,1,07,1.2,35.0,M,47.0,M,,"),
         -1, "(position beyond 90 degrees latitude or 180 degrees longitude)"},
        {"-5 satellites", nmea("GPGGA,101530.00,5130.500,N,00007.500,W,1,-5,1.2,35.0,M,47.0,M,,"),
         -1, "(missing or malformed satellites)"},
        {"fix quality 9", nmea("GPGGA,101530.00,5130.500,N,00007.500,W,9,07,1.2,35.0,M,47.0,M,,"),
         -1, "(fix quality)"},
    };
    log_lines();
    for (const row& x : rows) {
        std::vector<int> got = feed(g, x.bytes);
        EXPECT_EQ(got.back(), x.result) << x.what;
        const auto lines = log_lines();
        if (x.log)
            EXPECT_TRUE(logged(lines, x.log)) << x.what;
        else
            EXPECT_TRUE(lines.empty()) << x.what;
        // Nothing of a dropped or fix-less sentence reaches the fix.
        EXPECT_EQ(g.fix().fixTime, before.fixTime) << x.what;
        EXPECT_EQ(g.fix().altitude, before.altitude) << x.what;
        // And the next sentence is read whole.
        EXPECT_EQ(feed(g, s).back(), 1) << "after " << x.what;
    }

    // A sentence cut short, a 10 kB run without CR LF, a line ended by LF
    // alone: the "$" of the next sentence starts it afresh.
    for (const std::string& lost :
         {s.substr(0, 20), std::string(10000, 'A'), s.substr(0, 40) + "\n"}) {
        const std::string next =
            nmea("GPGGA,235960.00,5130.500,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,");
        log_lines();
        EXPECT_EQ(feed(g, lost + next).back(), 1) << lost.size();
        EXPECT_EQ(g.fix().fixTime, "235960.00");  // a leap second is a time of day
        EXPECT_TRUE(
            logged(log_lines(), lost.size() > 99 ? "(longer than 99 characters)" : "(cut short)"));
        EXPECT_EQ(feed(g, s).back(), 1);
    }

    // A 2D fix without altitude or geoid separation: they are not made up.
    EXPECT_EQ(feed(g, nmea("GPGGA,101532.00,5130.500,N,00007.500,W,1,04,2.5,,,,,,")).back(), 1);
    EXPECT_EQ(g.fix().fixTime, "101532.00");
    EXPECT_TRUE(std::isnan(g.fix().altitude));
    EXPECT_TRUE(std::isnan(g.fix().geoidSeparation));

    // South and east change the signs.
    EXPECT_EQ(
        feed(g, nmea("GPGGA,101530.00,5130.500,S,00007.500,E,1,07,1.2,35.0,M,47.0,M,,")).back(), 1);
    EXPECT_NEAR(g.fix().latitude, -51.5083333333, 1e-9);
    EXPECT_NEAR(g.fix().longitude, 0.125, 1e-12);

    // A receiver that ends its lines with LF alone never completes one.
    std::string lf_only;
    for (int i = 0; i < 3; ++i) lf_only += "$" + london + "*49\n";
    std::vector<int> lf = feed(g, lf_only);
    EXPECT_EQ(std::count(lf.begin(), lf.end(), -1), static_cast<long>(lf.size()));
}

namespace {

// gpsd's reading of a log, through gpsfake in its watcher mode: the fixes
// it took from a GGA sentence (a report that carries the altitude), as
// "hhmmss.ss lat lon alt" keyed by the time of day.
struct witness_fix {
    double seconds_of_day, lat, lon, alt;
};

double json_number(const std::string& l, const std::string& key, bool& ok) {
    const std::string k = "\"" + key + "\":";
    const auto at = l.find(k);
    if (at == std::string::npos) {
        ok = false;
        return 0;
    }
    return std::strtod(l.c_str() + at + k.size(), nullptr);
}

// The fixes of gpsd's TPV reports that carry a time and a position, one
// per time of day.
std::vector<witness_fix> tpv_fixes(const std::vector<std::string>& lines) {
    std::vector<witness_fix> out;
    for (const auto& l : lines) {
        if (l.rfind("{\"class\":\"TPV\"", 0) != 0) continue;
        const auto t = l.find("\"time\":\"");
        if (t == std::string::npos) continue;
        // "YYYY-MM-DDThh:mm:ss.sssZ"
        const std::string iso = l.substr(t + 8, 24);
        bool ok = true;
        witness_fix f;
        f.seconds_of_day = std::stoi(iso.substr(11, 2)) * 3600 + std::stoi(iso.substr(14, 2)) * 60 +
                           std::stod(iso.substr(17, 6));
        f.lat = json_number(l, "lat", ok);
        f.lon = json_number(l, "lon", ok);
        f.alt = json_number(l, "altMSL", ok);
        if (ok && (out.empty() || out.back().seconds_of_day != f.seconds_of_day)) out.push_back(f);
    }
    return out;
}

std::vector<witness_fix> gpsd_reading(const std::string& log_path) {
    // gpsfake's gpsd makes its control socket in TMPDIR and leaves it there
    // when it ends: this folder takes it, and goes with it.
    temp_dir sockets;
    const std::string tmpdir = "TMPDIR=" + sockets.path;
    child gpsfake({"/usr/bin/gpsfake", "-1", "-p", "-c", "0.1", log_path},
                  {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", tmpdir});
    // It ends by itself once the log is fed; an end-of-file ends the wait.
    gpsfake.wait_line([](const std::string&) { return false; }, 40000);
    return tpv_fixes(gpsfake.lines());
}

double seconds_of_day(const std::string& hhmmss) {
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(2, 2)) * 60 +
           std::stod(hhmmss.substr(4));
}

// Steps the receiver until a fix with `last_time` arrived; every fix seen.
std::vector<gps_fix> read_until(GpsIf& g, const std::string& last_time) {
    std::vector<gps_fix> fixes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (g.serialWork() == 1) {
            fixes.push_back(g.fix());
            if (g.fix().fixTime == last_time) break;
        }
    }
    return fixes;
}

}  // namespace

TEST(gps_if, reads_a_receiver_log_over_a_serial_line_as_gpsd_does) {
    // One second of a receiver: its GGA and RMC sentences. Among them a GGA
    // with a changed digit, one cut short, one over-long with a good
    // checksum, and a line of binary bytes.
    auto second = [](const std::string& t, const std::string& lat, const std::string& ns,
                     const std::string& lon, const std::string& ew, const std::string& alt) {
        return std::make_pair(nmea("GPGGA," + t + "," + lat + "," + ns + "," + lon + "," + ew +
                                   ",1,08,0.9," + alt + ",M,46.9,M,,"),
                              nmea("GPRMC," + t + ",A," + lat + "," + ns + "," + lon + "," + ew +
                                   ",0.0,0.0,141226,,,A"));
    };
    std::string log;
    auto a = second("101530.00", "5130.500", "N", "00007.500", "W", "35.0");
    log += a.first + a.second;
    auto b = second("101531.00", "5130.510", "N", "00007.520", "W", "36.5");
    std::string corrupt = b.first;
    corrupt[corrupt.find("36.5")] = '7';
    log += corrupt + b.second;
    auto c = second("101532.00", "3330.000", "S", "15112.000", "E", "-12.3");
    log += c.first.substr(0, 40) + "\r\n" + c.second;
    auto d = second("101533.00", "4807.038", "N", "01131.000", "E", "545.4");
    log += d.first + d.second;
    log += std::string("\x80\xff\x00\x13\x99\x07\x01\x02\r\n", 10);
    auto e = second("101534.00", "4807.038", "N", "01131.000", "E", "545.4");
    log += nmea("GPGGA,101534.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," +
                std::string(40, '0')) +
           e.second;
    auto f = second("101535.00", "4807.040", "N", "01131.010", "E", "546.0");
    log += f.first + f.second;

    temp_dir dir;
    const std::string log_path = dir.path + "/receiver.log";
    std::ofstream(log_path, std::ios::binary) << log;
    const std::vector<witness_fix> gpsd = gpsd_reading(log_path);

    pty_pair pty(dir.path);
    ASSERT_TRUE(pty.start());
    GpsIf g;
    ASSERT_EQ(g.openDriver(pty.device, 4800, 8, 0, 1, false), 0);
    log_lines();
    ASSERT_TRUE(pty.write(log));
    const std::vector<gps_fix> ours = read_until(g, "101535.00");

    // gpsd took three of the six GGA sentences; so do we, with its values.
    ASSERT_EQ(gpsd.size(), 3u);
    ASSERT_EQ(ours.size(), gpsd.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(seconds_of_day(ours[i].fixTime), gpsd[i].seconds_of_day, 1e-3) << i;
        EXPECT_NEAR(ours[i].latitude, gpsd[i].lat, 1e-8) << i;
        EXPECT_NEAR(ours[i].longitude, gpsd[i].lon, 1e-8) << i;
        EXPECT_NEAR(ours[i].altitude, gpsd[i].alt, 1e-4) << i;
    }
    const auto lines = log_lines();
    for (const char* why : {"(wrong checksum)", "(no checksum)", "(longer than 99 characters)",
                            "(bytes that are not printable ASCII)"})
        EXPECT_TRUE(logged(lines, why)) << why;
}

TEST(gps_if, a_receiver_that_goes_away_is_opened_again_without_a_busy_loop) {
    temp_dir dir;
    pty_pair pty(dir.path);
    ASSERT_TRUE(pty.start());
    GpsIf g;
    ASSERT_EQ(g.openDriver(pty.device, 9600, 8, 0, 1, false), 0);
    ASSERT_TRUE(pty.write(nmea(london)));
    ASSERT_EQ(read_until(g, "101530.00").size(), 1u);

    // The receiver goes: the read fails, and the steps that follow each take
    // about a second while it stays away.
    pty.stop();
    log_lines();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    bool reported = false;
    while (!reported && std::chrono::steady_clock::now() < deadline) {
        g.serialWork();
        reported = logged(log_lines(), "COMM_FAILURE serial port error");
    }
    ASSERT_TRUE(reported);
    const auto after_error = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(g.serialWork(), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - after_error, std::chrono::milliseconds(1900));

    // It comes back under the same name and is read again.
    ASSERT_TRUE(pty.start());
    const std::string back = "GPGGA,101540.00,5130.600,N,00007.600,W,1,07,1.2,36.0,M,47.0,M,,";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    bool reopened = false;
    while (!reopened && std::chrono::steady_clock::now() < end) {
        g.serialWork();
        reopened = logged(log_lines(), "GPS device open again: " + pty.device);
    }
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(pty.write(nmea(back)));
    const auto fixes = read_until(g, "101540.00");
    ASSERT_FALSE(fixes.empty());
    EXPECT_EQ(fixes.back().fixTime, "101540.00");
    EXPECT_EQ(fixes.back().altitude, 36.0);

    // Closed, it stays closed: the receiver's sentences are not read.
    g.closeDriver();
    ASSERT_TRUE(pty.write(nmea(london)));
    EXPECT_EQ(g.serialWork(), -1);
}

TEST(gps_if, refuses_what_is_no_terminal_device_and_speeds_that_are_not_positive) {
    temp_dir dir;
    const std::string file = dir.path + "/not-a-port";
    std::ofstream(file) << nmea(london);
    pty_pair pty(dir.path);
    ASSERT_TRUE(pty.start());
    GpsIf g;
    EXPECT_EQ(g.openDriver("None", 9600, 8, 0, 1, false), 0);
    log_lines();
    EXPECT_EQ(g.openDriver(file, 9600, 8, 0, 1, false), -1);
    auto lines = log_lines();
    EXPECT_TRUE(logged(lines, "not a terminal device: " + file));
    EXPECT_TRUE(logged(lines, "failed to set up serial device"));
    EXPECT_EQ(g.openDriver(dir.path, 9600, 8, 0, 1, false), -1) << "a folder";
    for (int baud : {0, -4800}) {
        EXPECT_EQ(g.openDriver(pty.device, baud, 8, 0, 1, false), -1) << baud;
        EXPECT_TRUE(logged(log_lines(), "GPS: invalid speed")) << baud;
    }
    // Nothing is tried again: a step waits its second and reads nothing.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty.write(nmea(london)));
    EXPECT_EQ(g.serialWork(), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(g.fix().fixTime, "");

    // An absent device fails now and is opened once it is there.
    const std::string absent = dir.path + "/later";
    EXPECT_EQ(g.openDriver(absent, 9600, 8, 0, 1, false), -1);
    ASSERT_EQ(::symlink(pty.device.c_str(), absent.c_str()), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    bool reopened = false;
    while (!reopened && std::chrono::steady_clock::now() < end) {
        g.serialWork();
        reopened = logged(log_lines(), "GPS device open again: " + absent);
    }
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(pty.write(nmea(london)));
    EXPECT_EQ(read_until(g, "101530.00").size(), 1u);
}

namespace {

// A port on 127.0.0.1 that nothing listens on just now.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// gpsd's reading of bytes that come over a serial line: gpsd on its own
// pseudo-terminal pair and port, read with gpspipe; the fixes with a
// position, one per time of day, in order. gpsfake cannot serve here: it
// aborts on logs with sentences cut short.
std::vector<witness_fix> gpsd_over_pty(const std::string& bytes, const std::string& last_iso) {
    temp_dir dir;
    pty_pair pty(dir.path);
    if (!pty.start()) return {};
    std::unique_ptr<child> gpsd, pipe;
    for (int attempt = 0; attempt < 5 && !pipe; ++attempt) {
        const std::string port = std::to_string(free_port());
        gpsd.reset(new child(
            {"/usr/sbin/gpsd", "-N", "-n", "-b", "-s", "9600", "-S", port, pty.device}, {}));
        // gpspipe gives up when gpsd is not listening yet: asked again.
        for (int i = 0; i < 50 && !pipe; ++i) {
            std::unique_ptr<child> p(
                new child({"/usr/bin/gpspipe", "-w", "127.0.0.1:" + port}, {}));
            if (p->wait_line(
                    [](const std::string& l) {
                        return l.find("\"class\":\"DEVICES\"") != std::string::npos;
                    },
                    2000) >= 0)
                pipe = std::move(p);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!pipe || !pty.write(bytes)) return {};
    pipe->wait_line([&](const std::string& l) { return l.find(last_iso) != std::string::npos; });
    std::vector<witness_fix> out = tpv_fixes(pipe->lines());
    gpsd->stop(SIGTERM, wait_ms);
    return out;
}

}  // namespace

// The same bytes to gpsd and to us, each over its own serial line: a
// sentence cut short, a 10 kB run without CR LF and a line ended by LF
// alone, each followed at once by a good sentence, and three fixes that are
// no place on earth. We keep every good sentence and refuse the impossible
// positions; every fix gpsd reads, we read with the same values. (Whole seconds of GGA and RMC
// before and after let gpsd settle and date its fixes; the seconds between carry GGA alone.)
TEST(gps_if, resyncs_and_refuses_impossible_fixes_as_gpsd_does) {
    auto gga = [](const std::string& t, const std::string& lat, const std::string& lon,
                  const std::string& sats) {
        return nmea("GPGGA," + t + "," + lat + ",N," + lon + ",W,1," + sats +
                    ",0.9,35.0,M,46.9,M,,");
    };
    auto good = [&](const std::string& t) { return gga(t, "5130.500", "00007.500", "08"); };
    auto whole_second = [&](const std::string& t) {
        return good(t) + nmea("GPRMC," + t + ",A,5130.500,N,00007.500,W,0.0,0.0,141226,,,A");
    };
    std::string log;
    for (const char* t : {"101526.00", "101527.00", "101528.00", "101529.00", "101530.00",
                          "101531.00", "101532.00"})
        log += whole_second(t);
    log += std::string(10000, 'A') + good("101533.00");
    log += good("101534.00").substr(0, 20) + good("101535.00");
    log += good("101536.00").substr(0, 40) + "\n" + good("101537.00");
    log += gga("101538.00", "9130.000", "00007.500", "08");
    log += gga("101539.00", "5130.500", "19500.000", "08");
    log += gga("101540.00", "5130.500", "00007.500", "-5");
    log += good("101541.00");
    for (const char* t : {"101550.00", "101551.00", "101552.00"}) log += whole_second(t);

    const std::vector<witness_fix> gpsd = gpsd_over_pty(log, "10:15:52.000Z");

    temp_dir dir;
    pty_pair pty(dir.path);
    ASSERT_TRUE(pty.start());
    GpsIf g;
    ASSERT_EQ(g.openDriver(pty.device, 9600, 8, 0, 1, false), 0);
    ASSERT_TRUE(pty.write(log));
    const std::vector<gps_fix> ours = read_until(g, "101552.00");

    // The seconds from 10:15:33 on, where the faults are; gpsd may miss
    // the first bytes while it settles.
    std::vector<witness_fix> theirs;
    for (const auto& f : gpsd)
        if (f.seconds_of_day > 36932.5) theirs.push_back(f);
    std::vector<gps_fix> mine;
    for (const auto& f : ours)
        if (seconds_of_day(f.fixTime) > 36932.5) mine.push_back(f);
    std::vector<double> my_times;
    for (const auto& f : mine) my_times.push_back(seconds_of_day(f.fixTime));
    // 10:15:33, :35, :37, :41, :50, :51, :52: every good sentence, none of
    // the impossible ones.
    EXPECT_EQ(my_times, (std::vector<double>{36933, 36935, 36937, 36941, 36950, 36951, 36952}));
    // gpsd has no fix that we lack, and has the same values for each. (Its
    // 3.22 loses the good sentence right after the 10 kB run here: the
    // first of these disturbances costs it one more second.)
    ASSERT_GE(theirs.size(), 5u);
    for (const auto& t : theirs) {
        SCOPED_TRACE(t.seconds_of_day);
        auto it = std::find_if(mine.begin(), mine.end(), [&](const gps_fix& f) {
            return std::fabs(seconds_of_day(f.fixTime) - t.seconds_of_day) < 1e-3;
        });
        ASSERT_NE(it, mine.end());
        EXPECT_NEAR(it->latitude, t.lat, 1e-8);
        EXPECT_NEAR(it->longitude, t.lon, 1e-8);
        EXPECT_NEAR(it->altitude, t.alt, 1e-4);
    }
}

}  // namespace tavrel
