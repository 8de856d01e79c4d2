// The FlRig driver's operations: the XML-RPC exchange and its framing, the
// connection and handshake, mode handling, and the operations that do
// nothing on this radio.
#include "radio/drivers/flrig.h"

#include <date/date.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "radio/serial_ports.h"

namespace tavrel {

namespace {

using boost::asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

// A reply that came whole but says the call failed (an HTTP error status, an
// XML-RPC fault): the connection stays in step.
struct reply_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The connection's two INFO lines carry the time and the level only.
void info_line(const std::string& text) {
    using namespace std::chrono;
    // With the time point floored to milliseconds, %T prints the fraction too, as in 14:03:07.125,
    // in UTC.
    const std::string t = date::format("%T", floor<milliseconds>(system_clock::now()));
    // With nobody reading and the mailbox already at capacity, the line is dropped instead of
    // delivered.
    if (!mailbox::log().has_consumer() && mailbox::log().size() >= mailbox::mailbox::capacity)
        return;
    mailbox::log().deliver("[" + t + "] [INFO] " + strip_control(text));
}

// The text between the first `open` and the first `close` after it; false
// when `open` is missing. A missing `close` takes the rest.
bool between(const std::string& text, const std::string& open, const std::string& close,
             std::string& out) {
    // When `open` is missing, `out` is left untouched, so callers that ignore the result depend on
    // the value they passed in.
    const auto a = text.find(open);
    if (a == std::string::npos) return false;
    const auto from = a + open.size();
    const auto b = text.find(close, from);
    out = text.substr(from, b == std::string::npos ? std::string::npos : b - from);
    return true;
}

// Builds a new string in one pass, so the ampersands it inserts are never escaped again: "A&B"
// gives "A&amp;B".
std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The five predefined entities; anything else stays as it is.
std::string xml_unescape(const std::string& text) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // Each position is decoded once and the result isn't scanned again. "&amp;lt;" yields "&" and
    // then copies "lt;", giving the text "&lt;" and not "<".
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        if (text[i] == '&') {
            for (const auto& [name, c] : entities) {
                const size_t n = std::char_traits<char>::length(name);
                if (text.compare(i, n, name) == 0) {
                    out += c;
                    i += n;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += text[i++];
    }
    return out;
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The length test comes first because the subtraction would wrap around for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
    // above 127 can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The end of the reply header: its length and that of the empty line after
// it ("\r\n\r\n" or "\n\n"), or npos.
size_t header_end(const std::string& buf, size_t& separator) {
    const auto crlf = buf.find("\r\n\r\n");
    const auto lf = buf.find("\n\n");
    // The earlier of the two separators wins, so an empty line inside the body can't be taken for
    // the end of the header.
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
        separator = 4;
        return crlf;
    }
    separator = 2;
    return lf;
}

// Status code of "HTTP/1.x NNN reason" and the Content-length value (-1 when
// absent); false when the header is not an HTTP reply header.
bool parse_header(const std::string& header, int& status, long long& length) {
    std::istringstream in(header);
    std::string line;
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // In "HTTP/1.1 200 OK" the space is at index 8 and the status at 9 to 11, so a usable line has
    // at least 12 characters.
    if (line.compare(0, 7, "HTTP/1.") != 0 || line.size() < 12 || line[8] != ' ') return false;
    status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
        status = status * 10 + (line[i] - '0');
    }
    length = -1;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Header names are compared in lower case because HTTP ignores their case. If the field
        // occurs more than once, the last value counts.
        const auto colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != "content-length")
            continue;
        std::string v = line.substr(colon + 1);
        const auto first = v.find_first_not_of(" \t");
        const auto last = v.find_last_not_of(" \t");
        if (first == std::string::npos) return false;
        v = v.substr(first, last - first + 1);
        // At most 12 digits keeps the sum below 10^12, so the long long can't overflow. Signs and
        // other non-digits are refused below.
        if (v.empty() || v.size() > 12) return false;
        long long n = 0;
        for (char c : v) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            n = n * 10 + (c - '0');
        }
        length = n;
    }
    return true;
}

// The fault's faultString, or its whole text when it has none.
std::string fault_text(const std::string& body) {
    std::string fault, member, value;
    between(body, "<fault>", "</fault>", fault);
    // Each step narrows the text: the faultString member, its value, then the optional <string>
    // element, since an XML-RPC value without a type tag is a string. If the member isn't found,
    // the raw fault text is returned.
    if (between(fault, "<name>faultString</name>", "</member>", member) &&
        between(member, "<value>", "</value>", value)) {
        std::string inner;
        if (between(value, "<string>", "</string>", inner)) value = inner;
        return "fault: " + xml_unescape(value);
    }
    return "fault: " + fault;
}

// The value goes in as it is, so text from outside must pass through xml_escape first, as cmdMode
// does.
std::string param_line(const std::string& type, const std::string& value) {
    return "<params><param><value><" + type + ">" + value + "</" + type +
           "></value></param></params>";
}

}  // namespace

FlRig::FlRig(bool allow_remote, std::chrono::milliseconds reply_limit)
    : allowRemote(allow_remote), replyLimit(reply_limit) {
    // The thread starts in the constructor body, after the members it uses have been initialised.
    workThread = std::thread(&FlRig::work, this);
}

FlRig::~FlRig() {
    if (isOpen) {
        isOpen = false;
        closeDriver();
    }
    // closeDriver ran only for an open driver. A socket left by a handshake that failed is
    // released here.
    drop_socket();
    {
        // Changing the flag under the mutex prevents a lost wakeup: work can't be between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> lk(workMutex);
        running.store(false);
    }
    workCv.notify_all();
    if (workThread.joinable()) workThread.join();
}

void FlRig::set_error_sink(error_sink s) { sink = std::move(s); }

// The thread does nothing but wait for `running` to turn false. wait_for gives up the mutex while
// it sleeps, which lets customClose and the destructor set the flag.
void FlRig::work() {
    std::unique_lock<std::mutex> lk(workMutex);
    while (running.load())
        workCv.wait_for(lk, std::chrono::milliseconds(500), [this] { return !running.load(); });
}

int FlRig::changeRadio(const std::string& host, int tcp_port) {
    // The host reaches the resolver: only a well-formed name or address.
    std::string h;
    int p = 0;
    // The parsed host must equal the one given, so input that the parser would split or read
    // differently is refused. A refused call leaves the previous address and port in place.
    if (!parse_host_port(host + ":" + std::to_string(tcp_port), h, p) || h != host) {
        TAVREL_LOG(ERROR, "invalid FlRig address: " + host + ":" + std::to_string(tcp_port));
        return -1;
    }
    address = h;
    port = p;
    return 0;
}

// ---------------------------------------------------------------- connection

void FlRig::drop_socket() {
    if (!socket) return;
    boost::system::error_code ignored;
    socket->cancel(ignored);
    socket->close(ignored);
    socket.reset();
    // Bytes of a half-read reply belong to the old connection and must not be parsed as the start
    // of a reply on the next one.
    rxBuffer.clear();
}

void FlRig::lose_connection(const std::string& why) {
    // The old state is kept because it decides whether anyone is told: a failure during the
    // handshake, before isOpen is set, doesn't reach the sink. Once isOpen is false, the next
    // operation reconnects through open_first.
    const bool was_open = isOpen;
    drop_socket();
    isOpen = false;
    if (!was_open) return;
    TAVREL_LOG(ERROR, "connection to FlRig lost: " + why);
    if (sink) sink(ERROR_STATUS, "connection to FlRig lost: " + strip_control(why));
}

// Reports failure by throwing: no address set, a failed lookup, no permitted endpoint or no
// successful connection. customOpen turns these into a log entry and -1.
void FlRig::connect_socket() {
    if (address.empty() || port <= 0) throw std::runtime_error("no FlRig address set");
    // No address-configured lookup: on a station without a network it finds
    // nothing, not even 127.0.0.1.
    tcp::resolver resolver(ioContext);
    const auto results = resolver.resolve(tcp::v4(), address, std::to_string(port));
    // The server takes orders for the transmitter: unless remote servers are
    // allowed, only one on this computer is reached.
    std::vector<tcp::endpoint> endpoints;
    // The check is made on the resolved addresses and not on the name, so a name that resolves to
    // both kinds keeps only its loopback endpoints.
    for (const auto& r : results)
        if (allowRemote || r.endpoint().address().is_loopback()) endpoints.push_back(r.endpoint());
    if (endpoints.empty())
        throw std::runtime_error(address +
                                 " is not a loopback address (remote FlRig servers "
                                 "are not allowed)");
    socket = std::make_unique<tcp::socket>(ioContext);
    // Tries the endpoints in order until one accepts, and throws if none does.
    boost::asio::connect(*socket, endpoints);
}

// Connects, then asks for the version as proof that the peer speaks the protocol. The driver
// counts as open only after that answer; until then isOpen stays false.
int FlRig::customOpen() {
    isOpen = false;
    TAVREL_LOG(DEBUG, "Opening connection to XmlRpc with address: " + address + ":" +
                          std::to_string(port));
    drop_socket();
    try {
        connect_socket();
        info_line("Established connection with FlRig");
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("Exception: ") + e.what());
        drop_socket();
        return -1;
    }
    std::string reply;
    try {
        reply = call("main.get_version", "", false);
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("unexpected response or error: ") + e.what());
        return -1;
    }
    std::string version;
    // A reply without a value is still a successful call, so the connection is kept.
    if (!between(reply, "<value>", "</value>", version)) version = "(version not given)";
    // This must be set before getCapModes, which goes through open_first and would otherwise call
    // customOpen again without end.
    isOpen = true;
    info_line("Connected to FlRig " + version);
    std::string modes;
    // The joined text is thrown away; the call is made to fill supportedModes and dataSuffix,
    // which cmdMode needs.
    getCapModes(modes);
    return 0;
}

// Leaves isOpen alone; closeDriver clears it afterwards.
int FlRig::customClose() {
    {
        std::lock_guard<std::mutex> lk(workMutex);
        running.store(false);
    }
    workCv.notify_all();
    if (!socket) return 0;
    boost::system::error_code ec;
    socket->cancel(ec);
    boost::system::error_code closing;
    socket->close(closing);
    if (closing) TAVREL_LOG(ERROR, "failed to close the socket");
    socket.reset();
    rxBuffer.clear();
    return 0;
}

// Lets operations connect on demand, so one called after a lost connection tries a fresh handshake
// first.
bool FlRig::open_first() { return isOpen || customOpen() == 0; }

// ---------------------------------------------------------------- exchange

std::string FlRig::call(const std::string& method, const std::string& params, bool with_client_id) {
    if (!socket) throw std::runtime_error("not connected");
    std::string body = "<?xml version=\"1.0\"?>\n";
    if (with_client_id) body += "<?clientid=\"hamlib(25817)\"?>\n";
    body += "<methodCall>\n<methodName>" + method + "</methodName>\n";
    if (!params.empty()) body += params + "\n";
    body += "</methodCall>\n";
    // The body is finished first because Content-length must give its exact size in bytes. The
    // empty line before it ends the header.
    std::string request = "POST /RPC2 HTTP/1.1\nUser-Agent: XMLRPC++ 0.8\nHost: " + address + ":" +
                          std::to_string(port) + "\nContent-type: text/xml\nContent-length: " +
                          std::to_string(body.size()) + "\n\n" + body;
    try {
        // A reply is read whole or the connection is dropped, so nothing
        // should wait here; what does is not an answer to this request.
        rxBuffer.clear();
        boost::system::error_code ec;
        size_t stale = socket->available(ec);
        // Takes only what had already arrived: 5000 waiting bytes need at least two reads, the
        // first of at most 4096. A read error throws and counts as a lost connection.
        while (!ec && stale > 0) {
            char junk[4096];
            stale -= socket->read_some(boost::asio::buffer(junk, std::min(stale, sizeof junk)));
        }
        boost::asio::write(*socket, boost::asio::buffer(request));
        return waitForResult(replyLimit);
    } catch (const reply_error&) {
        throw;
    } catch (const std::exception& e) {
        lose_connection(e.what());
        throw;
    }
}

// Appends whatever arrives next to rxBuffer, or throws at the deadline. An asynchronous read is
// used because a blocking one has no time limit.
void FlRig::read_more(clock_type::time_point deadline) {
    char buf[4096];
    // would_block marks a read that hasn't finished: the handler overwrites it, so finding it
    // unchanged after run_until means that time ran out.
    boost::system::error_code ec = boost::asio::error::would_block;
    size_t n = 0;
    socket->async_read_some(boost::asio::buffer(buf),
                            [&](const boost::system::error_code& e, size_t got) {
                                ec = e;
                                n = got;
                            });
    // An io_context that ran out of work stays stopped, and without the restart run_until would
    // return at once.
    ioContext.restart();
    ioContext.run_until(deadline);
    if (ec == boost::asio::error::would_block) {
        // Out of time: the read is abandoned with its socket, and its handler
        // runs (aborted) before the buffer it writes to goes away.
        boost::system::error_code ignored;
        socket->cancel(ignored);
        socket->close(ignored);
        ioContext.restart();
        ioContext.run();
        throw std::runtime_error("no reply within " + std::to_string(replyLimit.count()) + " ms");
    }
    // This includes end of file: a server that closes the connection in mid-reply ends up in
    // lose_connection through call.
    if (ec) throw boost::system::system_error(ec);
    rxBuffer.append(buf, n);
}

std::string FlRig::waitForResult(std::chrono::milliseconds limit) {
    // One deadline covers the whole reply, so a server that sends a few bytes at a time can't
    // extend the wait.
    const auto deadline = clock_type::now() + limit;
    size_t separator = 0;
    size_t end = 0;
    // The buffer is searched again after each read, because the separator may arrive split across
    // two of them.
    while ((end = header_end(rxBuffer, separator)) == std::string::npos) {
        if (rxBuffer.size() > max_header_bytes) throw std::runtime_error("reply header too long");
        read_more(deadline);
    }
    int status = 0;
    long long length = -1;
    if (!parse_header(rxBuffer.substr(0, end), status, length))
        throw std::runtime_error("unexpected response: not an HTTP reply");
    // The length is required because it alone tells where the body ends; reading until the
    // connection closes isn't supported.
    if (length < 0)
        throw std::runtime_error("unexpected response: HTTP status " + std::to_string(status) +
                                 " without Content-length");
    // The claimed size is checked before the body is collected, which bounds how far rxBuffer can
    // grow.
    if (static_cast<unsigned long long>(length) > max_body_bytes)
        throw std::runtime_error("unexpected response: body of " + std::to_string(length) +
                                 " bytes");
    // With a 60-byte header, a 4-byte separator and length 200, start is 64 and reading goes on
    // until the buffer holds 264 bytes. The subtraction can't wrap, as the separator was found
    // inside the buffer.
    const size_t start = end + separator;
    while (rxBuffer.size() - start < static_cast<size_t>(length)) read_more(deadline);
    std::string body = rxBuffer.substr(start, static_cast<size_t>(length));
    rxBuffer.clear();
    // Status and fault are judged only after the body has been read in full; this is what allows
    // reply_error to keep the connection.
    if (status != 200)
        throw reply_error("unexpected response: HTTP status " + std::to_string(status));
    if (body.find("<fault>") != std::string::npos) throw reply_error(fault_text(body));
    return body;
}

// ---------------------------------------------------------------- operations

int FlRig::openDriver(std::map<std::string, std::string>& config) {
    // Only the presence of the key is required; its value isn't used here.
    if (config.find("agc") == config.end()) {
        TAVREL_LOG(ERROR, "missing agc argument");
        return -1;
    }
    return customOpen() == 0 ? 0 : -1;
}

int FlRig::closeDriver() {
    customClose();
    isOpen = false;
    return 0;
}

// Sends the mode, with the data suffix when data mode is on. With dataSuffix "-D", "USB" goes out
// as "USB-D", while "USB-D1" already contains "-D" and stays as it is.
int FlRig::cmdMode(const std::string& mode) {
    std::string name = mode;
    if (dataMode && mode.find("-D") == std::string::npos) name += dataSuffix;
    bool listed = false;
    for (const std::string& m : supportedModes) listed = listed || m == name;
    if (!listed) {
        TAVREL_LOG(ERROR,
                   "requested data mode " + name + " not found in supported modes for this radio");
        // A name the radio doesn't list is logged and not sent, but isn't a failure to the caller:
        // setMode still records it as the current mode.
        return 0;
    }
    try {
        // The list holds unescaped names, so the name is escaped again on its way out.
        call("rig.set_mode", param_line("string", xml_escape(name)));
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("call failed!") + e.what());
        return -1;
    }
    return 0;
}

int FlRig::setMode(const std::string& mode, uint32_t) {
    if (!open_first()) return -1;
    if (cmdMode(mode) != 0) return -1;
    // The name is stored without the suffix, so setModeData and setModeVoice can derive either
    // form from it later.
    currentMode = mode;
    return 0;
}

int FlRig::setModeData(uint32_t) {
    if (!open_first()) return -1;
    // Set before cmdMode, which reads the flag to decide on the suffix.
    dataMode = true;
    return cmdMode(currentMode);
}

int FlRig::setModeVoice(uint32_t) {
    if (!open_first()) return -1;
    dataMode = false;
    return cmdMode(currentMode);
}

int FlRig::setTxFrequency(double hz, uint32_t) {
    if (!open_first()) return -1;
    // NaN and infinity would otherwise be printed as words inside the <double> element.
    if (!std::isfinite(hz) || hz < 0) {
        TAVREL_LOG(ERROR, "not a frequency: " + std::to_string(hz));
        return -1;
    }
    std::ostringstream text;
    // The classic locale guarantees a decimal point and no digit grouping whatever the program's
    // locale is: 7074000 is sent as "7074000.000".
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(3) << hz;
    try {
        call("rig.set_frequency", param_line("double", text.str()));
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("call failed!") + e.what());
        return -1;
    }
    return 0;
}

// The server keeps one frequency.
int FlRig::setRxFrequency(double hz, uint32_t channel) { return setTxFrequency(hz, channel); }

int FlRig::setPttOn(PttControlType, uint32_t) {
    if (!open_first()) return -1;
    try {
        call("rig.set_ptt", param_line("int", "1"));
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("call failed!") + e.what());
        return -1;
    }
    return 0;
}

int FlRig::setPttOff(PttControlType, uint32_t) {
    if (!open_first()) return -1;
    try {
        call("rig.set_ptt", param_line("int", "0"));
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("call failed!") + e.what());
        return -1;
    }
    return 0;
}

int FlRig::setVfoSplit(bool split, uint32_t) {
    if (!open_first()) return -1;
    try {
        call("rig.set_verify_split", param_line("int", split ? "1" : "0"));
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("call failed!") + e.what());
        return -1;
    }
    return 0;
}

// A failed query, -1 from readPtt, reads as not transmitting here; callers that must tell the two
// apart need readPtt.
bool FlRig::getPtt(uint32_t channel) { return readPtt(channel) == 1; }

// Returns 1 for on, 0 for off and -1 when the state couldn't be read.
int FlRig::readPtt(uint32_t) {
    if (!open_first()) return -1;
    std::string value;
    try {
        const std::string reply = call("rig.get_ptt", "");
        if (!between(reply, "<value><i4>", "</i4></value>", value))
            throw std::runtime_error("reply without <value><i4>");
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("call failed!") + e.what());
        return -1;
    }
    // Whatever the element holds other than exactly "1" counts as off.
    return value == "1" ? 1 : 0;
}

// Fetches the mode list, refreshes supportedModes and dataSuffix, and returns the names joined by
// commas. If the connection or the call fails, `out` is left unchanged.
void FlRig::getCapModes(std::string& out) {
    if (!open_first()) return;
    std::string reply;
    try {
        reply = call("rig.get_modes", "");
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("call failed!") + e.what());
        return;
    }
    std::string array;
    between(reply, "<array><data>", "</data></array>", array);
    // A missing array and an empty one are treated alike: the result is empty, and the earlier
    // supportedModes stays in force.
    if (array.empty()) {
        out = "";
        return;
    }
    supportedModes.clear();
    std::string joined;
    size_t at = 0;
    for (;;) {
        const auto open = array.find("<value>", at);
        if (open == std::string::npos) break;
        // 7 and 8 are the lengths of the opening and closing tags. In
        // "<value>USB</value><value>LSB</value>" the first name spans 7 to 10 and the search
        // resumes at 18, giving "USB,LSB".
        const auto from = open + 7;
        const auto close = array.find("</value>", from);
        if (close == std::string::npos) break;
        // Names go back to the server escaped: kept here as plain text.
        const std::string name = xml_unescape(array.substr(from, close - from));
        supportedModes.push_back(name);
        if (!joined.empty()) joined += ",";
        joined += name;
        at = close + 8;
    }
    // "-D" takes precedence over "-D1" wherever they stand in the list. If neither ending occurs,
    // dataSuffix keeps its previous value.
    bool found = false;
    for (const std::string& m : supportedModes)
        if (!found && ends_with(m, "-D")) {
            dataSuffix = "-D";
            found = true;
        }
    if (!found) {
        TAVREL_LOGS(DEBUG) << "-D not found, testing for -D1" << std::endl;
        for (const std::string& m : supportedModes)
            if (!found && ends_with(m, "-D1")) {
                dataSuffix = "-D1";
                found = true;
            }
    }
    out = joined;
}

void FlRig::getCapAgcLevels(std::string& levels) { levels = ""; }
bool FlRig::getCapVolumeCtrl() { return true; }
bool FlRig::getCapNetworkSelect() { return true; }
bool FlRig::hasSquelch() { return false; }
bool FlRig::hasHwScan() { return false; }
// This and the setters below report success without contacting the server, so they also succeed
// while disconnected.
int FlRig::setAgc(const std::string&, uint32_t) { return 0; }
int FlRig::setSquelch(const std::string&, uint32_t) { return 0; }
int FlRig::setVolume(float, uint32_t) { return 0; }
int FlRig::setVfoModeA(uint32_t) { return 0; }
int FlRig::setVfoModeB(uint32_t) { return 0; }

int FlRig::setHwScan(bool scan, uint32_t) {
    // The wish is only remembered; nothing is sent, in line with hasHwScan returning false.
    hwScan = scan;
    return 0;
}

}  // namespace tavrel
