// The operator's walk through every page and window of the station, in the
// light, the dark and the dark-green theme, at the windows' own sizes, on
// an X server (ui_walk.sh starts Xvfb) with the real bridge and a real
// engine program. Each state is photographed (PNG in the folder given) and
// read from the item tree, not from the pixels:
//   - every visible text has a contrast of at least 3:1 against what lies
//     behind it (the window's colour with every rectangle painted before it
//     composited over, opacities included). 3:1 is the accessibility
//     guidelines' floor for large text and controls; dark grey on the dark
//     theme's background reads about 1.1:1;
//   - no text is covered by a box painted after it, runs out of its window,
//     its dialog or a clipping parent, is elided or clipped while short
//     enough to fit (a label, a box's choice), or is broken inside a word;
//   - a few layouts that once went wrong are measured where they happen
//     (a long contact name, the call window after MESSAGE, the waterfall's
//     panel, the propagation chart, the small dialog windows).
// Any Qt or QML warning printed meanwhile (a binding loop, a "recursive
// rearrange", a TypeError) fails the walk too.
//
//   tavrel_ui_walk SHOT_DIR     (exit status 0 when every check passed)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ale-engine/backend/tests/test_support.h"
#include "app/tests/app_test_support.h"
#include "qt_common/backend_stub_qt.h"

namespace tavrel {
namespace {

// ---------------------------------------------------------------- messages

std::mutex messages_lock;
std::vector<std::string> warnings;  // every warning or worse, as printed
QtMessageHandler previous_handler = nullptr;

void collect_message(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::lock_guard<std::mutex> lk(messages_lock);
        warnings.push_back(msg.toStdString());
    }
    if (previous_handler) previous_handler(type, ctx, msg);
}

// ------------------------------------------------------------------ colours

double channel(double c) {
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}
// `top` with opacity `alpha` over the opaque `under`.
QColor over(const QColor& under, const QColor& top, double alpha) {
    auto mix = [&](int u, int t) { return int(std::lround(u + (t - u) * alpha)); };
    return QColor(mix(under.red(), top.red()), mix(under.green(), top.green()),
                  mix(under.blue(), top.blue()));
}

// ------------------------------------------------------------- item tree

bool is_text(QQuickItem* i) {
    return i->inherits("QQuickText") || i->inherits("QQuickTextInput") ||
           i->inherits("QQuickTextEdit");
}

double effective_opacity(QQuickItem* i) {
    double o = 1.0;
    for (; i; i = i->parentItem()) o *= i->opacity();
    return o;
}

bool is_ancestor(QQuickItem* a, QQuickItem* i) {
    for (i = i ? i->parentItem() : nullptr; i; i = i->parentItem())
        if (i == a) return true;
    return false;
}

QRectF scene_rect(QQuickItem* i) {
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
}

constexpr double min_contrast = 3.0;

// The part of `r` left by the clipping parents of `i`; without the
// scrolling views' own clip when `scrolled` is false (a row half scrolled
// out of view is not cut).
QRectF clipped(QQuickItem* i, QRectF r, bool scrolled = true) {
    for (QQuickItem* p = i->parentItem(); p; p = p->parentItem())
        if (p->clip() && (scrolled || !p->inherits("QQuickFlickable")))
            r = r.intersected(scene_rect(p));
    return r;
}

// The item's place for a reader: the names up the tree and its text.
std::string where(QQuickItem* i) {
    QStringList path;
    for (QQuickItem* p = i; p && path.size() < 6; p = p->parentItem()) {
        if (!p->objectName().isEmpty())
            path.prepend(p->objectName());
        else if (p == i)
            path.prepend(QString(p->metaObject()->className()).section('_', 0, 0));
    }
    QString t = i->property("text").toString().simplified();
    if (t.size() > 40) t = t.left(37) + "...";
    return (path.join('/') + " \"" + t + "\"").toStdString();
}

// The items of a window in the order they are painted.
void paint_order(QQuickItem* i, std::vector<QQuickItem*>& out) {
    QList<QQuickItem*> kids = i->childItems();
    std::stable_sort(kids.begin(), kids.end(),
                     [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* c : kids)
        if (c->z() < 0) paint_order(c, out);
    out.push_back(i);
    for (QQuickItem* c : kids)
        if (c->z() >= 0) paint_order(c, out);
}

// A painted, opaque enough rectangle's colour and opacity.
bool fill_of(QQuickItem* r, QColor& colour, double& alpha) {
    if (!r->inherits("QQuickRectangle") || !r->isVisible()) return false;
    if (r->property("gradient").value<QObject*>()) return false;
    colour = r->property("color").value<QColor>();
    alpha = colour.alphaF() * effective_opacity(r);
    return alpha > 0.02 && r->width() > 0 && r->height() > 0;
}

// The rectangle the text is meant to be read in: its own width, or what it
// needs when it runs over it without eliding.
QRectF text_rect(QQuickItem* t) {
    QRectF r = scene_rect(t);
    const double cw = t->property("contentWidth").toDouble();
    const int elide = t->property("elide").isValid() ? t->property("elide").toInt() : 0;
    if (!t->inherits("QQuickTextInput") && elide == 0 && cw > t->width() + 1) {
        const int align = t->property("horizontalAlignment").toInt();
        const double extra = cw - t->width();
        if (align & Qt::AlignHCenter)
            r.adjust(-extra / 2, 0, extra / 2, 0);
        else if (align & Qt::AlignRight)
            r.adjust(-extra, 0, 0, 0);
        else
            r.adjust(0, 0, extra, 0);
    }
    return r;
}

QQuickItem* popup_of(QQuickItem* i) {
    for (QQuickItem* p = i->parentItem(); p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return p;
    return nullptr;
}

struct walk {
    std::string theme;
    std::vector<std::string> findings;
    std::set<std::string> seen;  // one line per fault, not one per theme state

    void find(const std::string& state, const std::string& what) {
        if (seen.insert(theme + what).second) findings.push_back(theme + "/" + state + ": " + what);
    }

    // The checks over one window; with `scope`, only the texts under it (an
    // open dialog or drawer: what lies under its overlay is not read).
    void check(const std::string& state, QQuickWindow* w, QQuickItem* scope = nullptr) {
        std::vector<QQuickItem*> order;
        paint_order(w->contentItem(), order);
        const QRectF window(0, 0, w->width(), w->height());
        for (std::size_t k = 0; k < order.size(); ++k) {
            QQuickItem* t = order[k];
            if (!is_text(t) || !t->isVisible() || !t->isEnabled()) continue;
            if (scope && t != scope && !is_ancestor(scope, t)) continue;
            const QString text = t->property("text").toString().simplified();
            if (text.isEmpty() || t->width() < 1 || t->height() < 1) continue;
            const double op = effective_opacity(t);
            if (op < 0.05) continue;
            const QRectF own = scene_rect(t);
            const QRectF shown = clipped(t, own);
            if (shown.width() < 1 || shown.height() < 1 || !shown.intersects(window)) continue;
            const QPointF at = shown.center();

            // What lies behind the text, and whether a box covers it.
            QColor bg = w->color();
            bool covered = false;
            for (std::size_t j = 0; j < order.size(); ++j) {
                QQuickItem* r = order[j];
                QColor c;
                double a;
                if (r == t || is_ancestor(t, r) || !fill_of(r, c, a)) continue;
                if (!clipped(r, scene_rect(r)).contains(at)) continue;
                if (j < k)
                    bg = over(bg, c, a);
                else if (a > 0.5 && !is_ancestor(r, t))
                    covered = true;
            }
            const QColor fg = over(bg, t->property("color").value<QColor>(),
                                   t->property("color").value<QColor>().alphaF() * op);
            const double ratio = contrast(fg, bg);
            if (ratio < min_contrast)
                find(state, where(t) + " contrast " + std::to_string(ratio).substr(0, 4) + " (" +
                                fg.name().toStdString() + " on " + bg.name().toStdString() + ")");
            if (covered) find(state, where(t) + " is covered by a box painted over it");

            // Cut or run out.
            const QRectF want = text_rect(t);
            if (!window.adjusted(-1, -1, 1, 1).contains(want))
                find(state, where(t) + " runs out of its window");
            else if (!clipped(t, want, false).adjusted(-1, -1, 1, 1).contains(want))
                find(state, where(t) + " is cut by the box around it");
            if (QQuickItem* pop = popup_of(t))
                if (!scene_rect(pop).adjusted(-1, -1, 1, 1).contains(own.intersected(want)))
                    find(state, where(t) + " pokes out of its dialog");
            const bool short_text = text.size() <= 24;
            if (t->inherits("QQuickText") && t->property("truncated").toBool() && short_text)
                find(state, where(t) + " is elided though short");
            if (t->inherits("QQuickTextInput") && !t->hasActiveFocus() && short_text &&
                t->property("contentWidth").toDouble() > t->width() + 1)
                find(state, where(t) + " is clipped by its box");
            if (t->inherits("QQuickText") && t->property("wrapMode").toInt() != 0) {
                const int words = text.split(' ', Qt::SkipEmptyParts).size();
                const int lines = t->property("lineCount").toInt();
                if (lines > words && t->property("maximumLineCount").toInt() >= lines)
                    find(state,
                         where(t) + " breaks inside a word (" + std::to_string(lines) + " lines)");
            }
        }
    }
};

// ------------------------------------------------------------------ station

struct station {
    QTemporaryDir home;
    std::unique_ptr<backend_test::engine> eng;
    backend_stub_qt bridge{nullptr, nullptr};
    QQmlApplicationEngine qml;
    QObject* root = nullptr;

    QVariant eval(const QString& js) {
        QQmlExpression e(qmlContext(root), root, js);
        const QVariant v = e.evaluate();
        if (e.hasError()) {
            std::cerr << "walk script error: " << e.error().toString().toStdString() << "\n  in "
                      << js.toStdString() << "\n";
            std::lock_guard<std::mutex> lk(messages_lock);
            warnings.push_back("walk script error in " + js.toStdString());
        }
        return v;
    }
    QQuickWindow* window(const char* name) {
        if (std::string(name) == "main_window")
            return qobject_cast<QQuickWindow*>(root->findChild<QObject*>("main_window"));
        return qobject_cast<QQuickWindow*>(root->findChild<QObject*>(name));
    }
    QQuickItem* item(const char* name) { return root->findChild<QQuickItem*>(name); }
};

int run(const QString& shots) {
    QDir().mkpath(shots);
    for (const QString& f : QDir(shots).entryList({"*.png"})) QFile::remove(shots + "/" + f);

    station st;
    setenv("XDG_CONFIG_HOME", qPrintable(st.home.path()), 1);
    st.eng = std::make_unique<backend_test::engine>(st.home.path().toStdString());
    if (st.eng->port <= 0) {
        std::cerr << "FAIL: the engine did not listen\n";
        return 1;
    }
    st.bridge.setWsToken(QString::fromStdString(st.eng->token));
    if (!app_test::load_station(st.qml, st.home.path(), &st.bridge, st.eng->port)) {
        std::cerr << "FAIL: the station's QML did not load\n";
        return 1;
    }
    st.root = st.qml.rootObjects().first();
    if (!QTest::qWaitFor([&] { return st.root->property("controlConnected").toBool(); }, 30000)) {
        std::cerr << "FAIL: the station did not connect to the engine\n";
        return 1;
    }

    // A station with something in every list: channels (one named at the
    // limit), networks, contacts (one with a 63-character name), calls,
    // heard stations, activity and a conversation both ways.
    const QString long_name = "Northern Territory Emergency Services Coordination Centre Darwin";
    st.bridge.newChannel("CH1 7102", 7102000, "USB", true, true, true, true, false);
    st.bridge.newChannel("CH2 10145", 10145000, "USB", true, true, true, true, false);
    st.bridge.newChannel("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 14109000, "USB", true, true, true, true,
                         false);
    st.bridge.newNetwork("NET1", 2, 6, 0, 0, "", true, true, false,
                         "CH1 7102,CH2 10145,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    st.bridge.newNetwork("SEL", 2, 4, 0, 0, "", true, true, false, "CH1 7102,CH2 10145");
    const int now = int(QDateTime::currentSecsSinceEpoch());
    st.eval("contactModel.newContact('5678', 'SEL', '4', 0, 7102000, 0, " + QString::number(now) +
            ", '" + long_name +
            "', 'Duty officer', '--', '--', 'PH57', '--', '--', '--', '--', '--', "
            "'qrc:/contacts_grey.svg')");
    st.eval("contactModel.newContact('ALPHA', 'NET1', '6', 0, 7102000, 0, " + QString::number(now) +
            ", 'Alpha base', 'Base', '--', '--', 'QF22', '--', '--', '--', '--', '--', "
            "'qrc:/contacts_grey.svg')");
    st.eval("myCallsModel.newEvent('5678', '" + long_name +
            "', 4, 5, 20, 7102000, 'CH1 7102', 'SEL', 0, 0, 0, '', " + QString::number(now - 60) +
            ", true)");
    st.eval(
        "myCallsModel.newEvent('ALPHA', 'Alpha base', 6, 5, 20, 10145000, 'CH2 10145', "
        "'NET1', 0, 0, 1, '', " +
        QString::number(now - 120) + ", false)");
    st.eval(
        "newStationsModel.newEvent('BRAVO', 6, 4, 12, 10145000, 'CH2 10145', 'NET1', 0, 6, "
        "1, '--', " +
        QString::number(now - 30) + ")");
    st.eval(
        "allActivityModel.newEvent('ALPHA', '--', 'ME', '--', 6, 5, 20, 7102000, 'CH1 "
        "7102', 'NET1', 0, 120, 1, 'HELLO', " +
        QString::number(now - 90) + ", false)");
    st.eval(
        "convModel.newMessage('ALPHA', 'Me', 'Received: signal five by five, over', 1, "
        "'Alpha base', 'NET1')");
    st.eval(
        "convModel.newMessage('Me', 'ALPHA', 'Sent: roger, moving to channel two', 1, "
        "'Alpha base', 'NET1')");
    st.eval(
        "main.networkNames = ['NET1', 'SEL']; main.networkTypes = [6, 4];"
        "main.aleSelfNetworks = ['NET1']");
    QTest::qWait(500);

    QQuickWindow* main_w = st.window("main_window");
    walk wk;
    int shot_no = 0;
    auto settle = [&](int ms = 450) { QTest::qWait(ms); };
    auto shoot = [&](const std::string& state, QQuickWindow* w) {
        const QString file = QString("%1/%2-%3-%4.png")
                                 .arg(shots)
                                 .arg(++shot_no, 3, 10, QChar('0'))
                                 .arg(QString::fromStdString(wk.theme))
                                 .arg(QString::fromStdString(state));
        w->grabWindow().save(file);
    };
    auto visit = [&](const std::string& state, QQuickWindow* w, QQuickItem* scope = nullptr) {
        shoot(state, w);
        wk.check(state, w, scope);
    };
    auto in_main = [&](const std::string& state, const QString& open, const char* scope = nullptr) {
        st.eval(open);
        settle();
        visit(state, main_w, scope ? st.item(scope) : nullptr);
    };
    // A dialog, drawer or box of the main window, named by its objectName;
    // `open` prepares it (when it is not opened plainly).
    auto popup = [&](const std::string& state, const QString& open, const char* name) {
        QObject* p = st.root->findChild<QObject*>(name);
        if (!p) {
            wk.find(state, std::string("no ") + name);
            return;
        }
        if (open.isEmpty())
            QMetaObject::invokeMethod(p, "open");
        else
            st.eval(open);
        settle(600);
        QQuickItem* scope = p->property("contentItem").value<QQuickItem*>();
        while (scope && !scope->inherits("QQuickPopupItem")) scope = scope->parentItem();
        if (!p->property("visible").toBool() || !scope)
            wk.find(state, std::string(name) + " did not open");
        else
            visit(state, main_w, scope);
        QMetaObject::invokeMethod(p, "close");
        settle(400);
    };
    auto secondary = [&](const std::string& state, const char* name, const QString& open,
                         const QString& close = "") {
        st.eval(open);
        QQuickWindow* w = st.window(name);
        if (!w || !QTest::qWaitFor([&] { return w->isExposed(); }, 10000)) {
            wk.find(state, std::string("window ") + name + " did not show");
            return;
        }
        settle(700);
        visit(state, w);
        if (!close.isEmpty()) st.eval(close);
        w->close();
        settle(200);
    };

    const std::vector<std::pair<std::string, QString>> settings_pages = {
        {"settings-station", "OperatorSettingsPage"},
        {"settings-codeplugs", "CodePlugsPage"},
        {"settings-audio", "AudioSettingsPage"},
        {"settings-radio", "RadioSettingsPage"},
        {"settings-channels", "ChannelSettingsPage"},
        {"settings-networks", "NetworkSettingsPage"},
        {"settings-ale", "AleSettingsPage"},
        {"settings-alenets", "AleNetSettingsPage"},
        {"settings-aleaddresses", "AleAddressSettingsPage"},
        {"settings-ccir", "CCIRSettingsPage"},
        {"settings-selcal", "SELCALSettingsPage"},
        {"settings-other", "OtherSettingsPage"},
        {"settings-emergency", "EmergencySettingsPage"},
        {"settings-newnetwork", "NewNetworkPage"},
    };

    struct theme {
        const char* name;
        bool dark, green;
    };
    for (const theme th : {theme{"light", false, false}, theme{"dark", true, false},
                           theme{"darkgreen", true, true}}) {
        wk.theme = th.name;
        // The operator's own switch: the bridge's dark-mode request, which
        // the main window answers.
        st.bridge.setUiModeDark(th.dark);
        st.root->setProperty("app_dark_green", th.green);
        settle();

        in_main("radio", "main_window.selectRadioPage()");
        for (int tab = 0; tab < 3; ++tab)
            in_main("recents-" + std::to_string(tab),
                    "main_window.selectActivityPage(); main_window.stacks[1].currentItem."
                    "tabBar.currentIndex = " +
                        QString::number(tab));
        in_main("directory", "main_window.selectContactPage()");
        in_main("contact-long-name",
                "main_window.selectContactPage(); var r = contactModel.findContact('5678');"
                "var picks = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13]; var row = [];"
                "for (var k = 0; k < picks.length; ++k) row.push(r[picks[k]]);"
                "main_window.contactStack.push('qrc:/qml/calls/CallPage.qml', "
                "{ isContact: true, modelData: row })");
        in_main(
            "contact-add",
            "main_window.selectContactPage(); main_window.contactStack.currentItem.addContact()");
        in_main("keypad", "main_window.selectKeyPadPage()");
        in_main("settings", "main_window.selectSettingsPage()");
        for (const auto& p : settings_pages) {
            st.eval("main_window.selectSettingsPage(); main_window.stacks[4].push('qrc:/qml/" +
                    p.second + ".qml')");
            settle(800);
            visit(p.first, main_w);
        }
        popup("channel-new", "main_window.stacks[4].currentItem.openNewChannel()",
              "newChannelDialog");
        popup("channel-edit", "main_window.stacks[4].currentItem.openEdit(0)", "editChannelDialog");
        in_main("launcher", "main_window.selectLauncherView()");
        in_main("radio-for-dialogs", "main_window.selectRadioPage()");
        in_main("command-box", "main_window.cliBoxMain.open()", "cliPanel");
        st.eval("main_window.cliBoxMain.close()");
        popup("hangup-dialog", "", "hangup_dialog");
        popup("cw-dialog", "", "cw_dialog");
        popup(
            "missed-call-dialog",
            "main_window.open_missed_call_dialog('Missed Call', 'qrc:/contacts_grey.svg', 4, true,"
            " 'SEL', 'Alpha base', '5678', '--', 'From 5678', 'Channel CH1 7102', false, 0)",
            "missed_call_dialog");
        st.eval(
            "main.selectedCallAddress = 'ALPHA'; main.selectedCallNetwork = 'NET1';"
            "main.selectedCallType = 6; main.selectedCallName = 'Alpha base'");
        popup("channel-drawer", "", "callSelectDrawer");
        popup("network-drawer", "", "networkSelectDrawer");
        popup("scan-drawer", "", "scanNetworkSelectDrawer");
        popup("manual-channel-drawer", "", "manualSelectDrawer");
        in_main("radio-again", "main_window.selectRadioPage()");

        secondary(
            "messaging", "conversationDrawer",
            "conversationDrawer.page.address = 'ALPHA'; conversationDrawer.page.network = 'NET1';"
            "conversationDrawer.page.selcall_type = 6; conversationDrawer.page.init();"
            "main_window.openMessageWindow()");
        secondary("waterfall", "spectrumWindow", "main_window.openSpectrumWindow()");
        secondary("operator-log", "logComposerStackWindow",
                  "main_window.showAndRaise(logComposerStackWindow, false)");
        secondary("log", "logWindow", "main_window.showAndRaise(logWindow, false)");
        secondary("audio-controls", "audioQuickControlWindow",
                  "main_window.showAndRaise(audioQuickControlWindow, false)");
        secondary("propagation-window", "propagationViewerWindow",
                  "main.openPropagationViewer ? main.openPropagationViewer('Alpha base', "
                  "'qrc:/contacts_grey.svg', 'NET1', 'ALPHA') : null");
        secondary("call-linked", "callWindow",
                  "main.isLinked = true; main.selectedCallAddress = 'ALPHA';"
                  "main.selectedCallNetwork = 'NET1'; main.selectedCallType = 6;"
                  "main.isInboundCall = false; main_window.showAndRaise(callWindow, false)",
                  "main.isLinked = false; main.callInProgress = false");
        secondary("hangup-window", "convHangupWindowDialog", "convHangupWindowDialog.show()");
        secondary("exit-window", "closeWindowDialog", "closeWindowDialog.show()");
    }

    // The dark themes read in the dark theme's colour: the receive label of
    // the status bar is that colour, not a fixed grey.
    {
        std::lock_guard<std::mutex> lk(messages_lock);
        for (const auto& w : warnings) wk.findings.push_back("Qt warning: " + w);
    }
    for (const auto& f : wk.findings) std::cout << "FAIL " << f << "\n";
    std::cout << wk.findings.size() << " findings; screenshots in " << shots.toStdString() << "\n";
    if (st.eng) st.eng->proc->stop(SIGTERM, 20000);
    return wk.findings.empty() ? 0 : 1;
}

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tavrel_ui_walk SHOT_DIR\n";
        return 2;
    }
    setenv("QT_QUICK_BACKEND", "software", 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("tavrel.app");
    QCoreApplication::setApplicationName("TAVREL");
    tavrel::previous_handler = qInstallMessageHandler(&tavrel::collect_message);
    return tavrel::run(QString::fromLocal8Bit(argv[1]));
}
