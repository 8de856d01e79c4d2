// The bridge's command box: the table of commands, ranking what the operator
// types against it, and the dialogues (who, which network, which address,
// which channel) that end in a call, a conversation or a propagation view.
//
// A picked entry hands its command text back; the dialogue's state travels
// in that text: the kind ("call", "message", "checkprop"), the chosen name,
// then "network", "address" and "channel" each followed by its value. Every
// value is percent-encoded, so a name or label holding blanks or the words
// "network", "address" or "channel" cannot be taken for another part. The
// channel travels as the channel's own name ("AUTO" for the automatic
// choice), never cut out of its label: a name may hold ", " itself.
#include <QDebug>
#include <QUrl>
#include <algorithm>
#include <tuple>

#include "bus/log.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/fuzzy_match.h"
#include "qt_common/models/sqlcontactmodel.h"

namespace tavrel {

namespace {

const QString top_prompt = QStringLiteral("What would you like to do?");
const QString auto_label = QStringLiteral("AUTO, select automatically");
const QString auto_channel = QStringLiteral("AUTO");
const QString nothing_matches = QStringLiteral("Nothing matches what was typed.");

// The name step offers contacts only: a station heard (Recents) or an
// address typed is not among them, and the box says where to go instead.
QString not_a_contact(const QString& kind) {
    if (kind == "call")
        return QStringLiteral(
            "Only contacts are offered here: add the station in the Directory, or call it from "
            "the Keypad.");
    if (kind == "message")
        return QStringLiteral(
            "Only contacts are offered here: add the station in the Directory, or write to it "
            "from the Keypad.");
    return QStringLiteral("Only contacts are offered here: add the station in the Directory.");
}

enum contact_field { c_addresses = 0, c_avatar = 11, c_networks = 13 };

QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
QString decoded(const QString& token) { return QUrl::fromPercentEncoding(token.toLatin1()); }

// Text for a debug line: no control characters from names or labels.
QString for_log(const QString& text) {
    return QString::fromStdString(strip_control(text.toStdString()));
}

// A label shown as rich text: markup in names is escaped, control
// characters drawn as a replacement mark, and each matched character
// (`marked`, byte positions in the UTF-8 label) wrapped in bold.
QString rich_label(const QByteArray& label, const std::vector<int>& marked) {
    QString out;
    std::size_t cursor = 0;
    int i = 0;
    while (i < label.size()) {
        // One character: its lead byte and continuation bytes.
        int end = i + 1;
        while (end < label.size() && (uchar(label[end]) & 0xC0) == 0x80) ++end;
        bool bold = false;
        while (cursor < marked.size() && marked[cursor] < end) {
            if (marked[cursor] >= i) bold = true;
            ++cursor;
        }
        const QString ch = QString::fromUtf8(label.constData() + i, end - i);
        QString shown;
        if (ch.size() == 1 && (ch[0].unicode() < 0x20 || ch[0].unicode() == 0x7f))
            shown = QChar(0xFFFD);
        else
            shown = ch.toHtmlEscaped();
        out += bold ? QStringLiteral("<b>") + shown + QStringLiteral("</b>") : shown;
        i = end;
    }
    return out;
}

struct dialogue {
    QString kind;  // "call", "message" or "checkprop"
    QString name, network, address, channel;
};

// Reads a dialogue command; false for anything else (a direct command).
bool parse_dialogue(const QString& command, dialogue& d) {
    const QStringList tokens = command.split(' ', Qt::SkipEmptyParts);
    if (tokens.isEmpty()) return false;
    d.kind = tokens[0];
    if (d.kind != "call" && d.kind != "message" && d.kind != "checkprop") return false;
    int at = 1;
    // Values are used as stored, never trimmed: "AUTO " is a channel of
    // its own, not the automatic choice, and "HFN " is not HFN.
    if (tokens.size() % 2 == 0) d.name = decoded(tokens[at++]);
    for (; at + 1 < tokens.size(); at += 2) {
        const QString value = decoded(tokens[at + 1]);
        if (tokens[at] == "network")
            d.network = value;
        else if (tokens[at] == "address")
            d.address = value;
        else if (tokens[at] == "channel")
            d.channel = value;
    }
    return true;
}

bool hidden(const QString& command, bool scanning, bool dark) {
    if (command == "setScan true") return scanning;
    if (command == "setScan false") return !scanning;
    if (command == "setUiModeDark true") return dark;
    if (command == "setUiModeDark false") return !dark;
    return false;
}

}  // namespace

void backend_stub_qt::initCliCmds() {
    cli_table = {{"start scan", "setScan true"},
                 {"stop scan", "setScan false"},
                 {"check propagation", "checkprop"},
                 {"call", "call"},
                 {"message", "message"},
                 {"set UI light Mode", "setUiModeDark false"},
                 {"set UI dark Mode", "setUiModeDark true"}};
    cli_none = nothing_matches;
}

void backend_stub_qt::cliCmdQuery(QString pattern) {
    qDebug().noquote() << "cliCmdQuery pattern = " + for_log(pattern);
    QVariantList results{top_prompt};
    if (pattern.isEmpty()) {
        for (const auto& e : cli_table) {
            if (hidden(e.second, scan_active, dark_mode)) continue;
            results << rich_label(e.first.toUtf8(), {}) << e.second;
        }
        Q_EMIT cliCmdResults(results);
        return;
    }
    const QByteArray p = pattern.toUtf8();
    std::vector<std::tuple<int, QByteArray, QByteArray>> ranked;
    for (const auto& e : cli_table) {
        const QByteArray label = e.first.toUtf8();
        const fuzzy_result r = fuzzy_match(p, label);
        if (!r.matched) continue;
        ranked.emplace_back(r.score, rich_label(label, r.indices).toUtf8(), e.second.toUtf8());
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a > b; });
    for (const auto& r : ranked) {
        const QString command = QString::fromUtf8(std::get<2>(r));
        if (hidden(command, scan_active, dark_mode)) continue;
        results << QString::fromUtf8(std::get<1>(r)) << command;
    }
    // Nothing to pick: the prompt says why rather than leave an empty list.
    if (results.size() == 1 && !cli_none.isEmpty()) results[0] = cli_none;
    Q_EMIT cliCmdResults(results);
}

void backend_stub_qt::cli_offer(const QString& prompt,
                                const std::vector<std::pair<QString, QString>>& choices) {
    cli_table = choices;
    QVariantList results{prompt};
    for (const auto& c : choices) results << rich_label(c.first.toUtf8(), {}) << c.second;
    Q_EMIT cliCmdResults(results);
}

void backend_stub_qt::cliCmdExecute(QString args) {
    dialogue d;
    if (!parse_dialogue(args, d)) {
        const QStringList words = args.split(' ', Qt::SkipEmptyParts);
        const QString first = words.value(0);
        const bool value = words.value(1) == "true";
        if (first == "setScan") {
            setScan(value);
            Q_EMIT cliSetScan(value);
            Q_EMIT cliCmdDone();
        } else if (first == "setUiModeDark") {
            setUiModeDark(value);
            Q_EMIT cliCmdDone();
        } else {
            qDebug().noquote() << "unhandled command: " + for_log(args);
        }
        return;
    }
    qDebug().noquote() << "called with args = " + for_log(args);
    const QString command = args.trimmed();
    const bool launch = d.kind == "call" || d.kind == "message";

    if (launch && !d.name.isEmpty() && !d.network.isEmpty() && !d.address.isEmpty() &&
        !d.channel.isEmpty()) {
        qDebug().noquote() << for_log("EXECUTE " + d.kind + ' ' + d.name + ' ' + d.network + ' ' +
                                      d.address + ' ' + d.channel);
        if (d.kind == "call")
            Q_EMIT guiLaunchCall(d.name, d.network, d.address, d.channel);
        else
            Q_EMIT guiLaunchMessage(d.name, d.network, d.address, d.channel);
        Q_EMIT cliCmdDone();
        return;
    }

    std::vector<std::pair<QString, QString>> choices;
    if (d.name.isEmpty()) {
        if (!pSqlContactModel) return;
        cli_none = not_a_contact(d.kind);
        for (const QVariant& n : pSqlContactModel->getNames()) {
            const QString name = n.toString();
            if (!name.trimmed().isEmpty())
                choices.emplace_back(name, command + ' ' + encoded(name));
        }
        cli_offer(choices.empty()         ? cli_none
                  : d.kind == "call"      ? QStringLiteral("Call who?")
                  : d.kind == "checkprop" ? QStringLiteral("Check propagation to?")
                                          : QStringLiteral("Send message to?"),
                  choices);
        return;
    }
    if (!pSqlContactModel) return;
    const QVariantList contact = pSqlContactModel->findContactByName(d.name);
    if (d.network.isEmpty()) {
        for (const QString& n : contact.value(c_networks).toString().split(',')) {
            if (!n.trimmed().isEmpty()) choices.emplace_back(n, command + " network " + encoded(n));
        }
        cli_none = nothing_matches;
        cli_offer(QStringLiteral("What network (address)?"), choices);
        return;
    }
    QString with_address = command;
    if (d.address.isEmpty()) {
        const QStringList networks = contact.value(c_networks).toString().split(',');
        const QStringList addresses = contact.value(c_addresses).toString().split(',');
        const int at = networks.indexOf(d.network);
        if (at < 0) {
            qDebug() << "never found it????";
            Q_EMIT cliCmdDone();
            return;
        }
        const QStringList entries = addresses.value(at).split(';');
        if (entries.size() >= 2) {
            for (const QString& a : entries)
                if (!a.trimmed().isEmpty())
                    choices.emplace_back(a, command + " address " + encoded(a));
            cli_none = nothing_matches;
            cli_offer(QStringLiteral("Which address?"), choices);
            return;
        }
        d.address = entries.value(0);
        if (d.address.trimmed().isEmpty()) return;
        with_address += " address " + encoded(d.address);
    }
    if (d.kind == "checkprop") {
        qDebug().noquote() << for_log("EXECUTE checkprop " + d.name + ' ' + d.network + ' ' +
                                      d.address);
        const QString avatar = contact.value(c_avatar).toString();
        qDebug().noquote() << "avatar string is " + for_log(avatar);
        Q_EMIT guiLaunchCheckProp(d.name, avatar, d.network, d.address);
        Q_EMIT cliCmdDone();
        return;
    }
    const auto net = std::find_if(network_list.begin(), network_list.end(), [&](const Network& n) {
        return QString::fromStdString(n.name) == d.network;
    });
    if (net != network_list.end()) {
        if (net->type > 4 && d.address != "ALLCALL" && d.address != "ANYCALL")
            choices.emplace_back(auto_label, with_address + " channel " + encoded(auto_channel));
        for (const std::string& c : net->channel_names) {
            const QString name = QString::fromStdString(c);
            if (name.isEmpty()) continue;
            // The label of exactly this channel ("name, frequency kHz"),
            // not of every channel whose name begins the same way (CH1
            // beside "CH1, 9"); the command carries the name itself.
            for (int i = 0; i < channel_labels.size() && i < channel_label_names.size(); ++i)
                if (channel_label_names[i] == name)
                    choices.emplace_back(channel_labels[i],
                                         with_address + " channel " + encoded(name));
        }
    }
    cli_none = nothing_matches;
    cli_offer(QStringLiteral("On what channel?"), choices);
}

}  // namespace tavrel
