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
//   - every visible control (field, spin box, drop-down box, check box,
//     button) and every text lies inside its window, or can be brought
//     into it by the scrolling views it is in: one past a view's reach, cut
//     by the box around it or outside the window is a finding, as is a
//     control under a box painted over it (a bar over a list's last row);
//   - every drop-down list is opened once per theme, where it is or
//     scrolled to, and its rows are read like the rest: the current one,
//     highlighted, shows and reads at 3:1 or more too;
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
#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextOption>
#include <QUrl>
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
#include "codeplugs/oxcodeplugloader.h"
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
    // Text wrapped anywhere never runs over its width.
    const int wrap = t->property("wrapMode").toInt();
    const bool breaks_anywhere =
        wrap == QTextOption::WrapAnywhere || wrap == QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (!t->inherits("QQuickTextInput") && elide == 0 && !breaks_anywhere && cw > t->width() + 1) {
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

// The controls an operator types in, picks from or presses.
bool is_control(QQuickItem* i) {
    for (const char* kind : {"QQuickTextField", "QQuickTextArea", "QQuickSpinBox", "QQuickComboBox",
                             "QQuickAbstractButton", "QQuickSlider", "QQuickRangeSlider"})
        if (i->inherits(kind)) return true;
    return false;
}

// Why the operator cannot bring the whole of `i` into view at the window's
// size, or "" when they can: each scrolling view up the tree must reach it
// and be large enough to show it, and once scrolled to, it must lie within
// every clipping parent and the window. `scrolled` tells whether a view had
// to move for it.
std::string unreachable(QQuickItem* i, const QRectF& window, bool* scrolled = nullptr) {
    QQuickItem* at = i;
    QRectF r(0, 0, i->width(), i->height());  // in `at`'s coordinates
    if (scrolled) *scrolled = false;
    for (QQuickItem* p = i->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) {
            auto* content = p->property("contentItem").value<QQuickItem*>();
            if (!content || !is_ancestor(content, i)) continue;  // a view's own decoration
            const QRectF c = at->mapRectToItem(content, r);
            const double ox = p->property("originX").toDouble();
            const double oy = p->property("originY").toDouble();
            const QRectF range(ox, oy, std::max(p->property("contentWidth").toDouble(), p->width()),
                               std::max(p->property("contentHeight").toDouble(), p->height()));
            if (!range.adjusted(-1, -1, 1, 1).contains(c))
                return "lies beyond what its scrolling view can reach";
            if (c.width() > p->width() + 1 || c.height() > p->height() + 1)
                return "is larger than its scrolling view";
            // Scrolled to: where it then shows in the view.
            QRectF v = content->mapRectToItem(p, c);
            const double dx = v.left() < 0 ? -v.left() : std::min(0.0, p->width() - v.right());
            const double dy = v.top() < 0 ? -v.top() : std::min(0.0, p->height() - v.bottom());
            if (scrolled && (std::abs(dx) > 0.5 || std::abs(dy) > 0.5)) *scrolled = true;
            v.translate(dx, dy);
            at = p;
            r = v;
        } else if (p->clip()) {
            const QRectF c = at->mapRectToItem(p, r);
            if (!QRectF(0, 0, p->width(), p->height()).adjusted(-1, -1, 1, 1).contains(c))
                return "is cut by the box around it";
        }
    }
    if (!window.adjusted(-1, -1, 1, 1).contains(at->mapRectToScene(r)))
        return "lies outside its window";
    return "";
}

// Scrolls every view up the tree so that `i` shows whole.
void bring_into_view(QQuickItem* i) {
    for (QQuickItem* p = i->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable")) continue;
        auto* content = p->property("contentItem").value<QQuickItem*>();
        if (!content || !is_ancestor(content, i)) continue;
        const QRectF v = i->mapRectToItem(p, QRectF(0, 0, i->width(), i->height()));
        const double dx = v.left() < 0 ? v.left() : std::max(0.0, v.right() - p->width());
        const double dy = v.top() < 0 ? v.top() : std::max(0.0, v.bottom() - p->height());
        if (dx != 0) p->setProperty("contentX", p->property("contentX").toDouble() + dx);
        if (dy != 0) p->setProperty("contentY", p->property("contentY").toDouble() + dy);
    }
}

QQuickItem* item_named(QQuickItem* top, const QString& name) {
    if (top->objectName() == name) return top;
    for (QQuickItem* c : top->childItems())
        if (QQuickItem* f = item_named(c, name)) return f;
    return nullptr;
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
        std::vector<QQuickItem*> lost;  // controls out of reach: their texts are not told again
        for (std::size_t k = 0; k < order.size(); ++k) {
            QQuickItem* t = order[k];
            if (is_control(t) && t->isVisible() && t->width() >= 1 && t->height() >= 1 &&
                effective_opacity(t) >= 0.05 && (!scope || is_ancestor(scope, t))) {
                const std::string why = unreachable(t, window);
                if (!why.empty()) {
                    find(state, where(t) + " " + why);
                    lost.push_back(t);
                }
                // A bar or box painted over a control that shows now.
                const QRectF shown = clipped(t, scene_rect(t)).intersected(window);
                for (std::size_t j = k + 1; j < order.size() && !shown.isEmpty(); ++j) {
                    QQuickItem* r = order[j];
                    QColor c;
                    double a;
                    if (is_ancestor(t, r) || is_ancestor(r, t) || !fill_of(r, c, a) || a <= 0.5)
                        continue;
                    const QRectF hit = clipped(r, scene_rect(r)).intersected(shown);
                    if (hit.width() > 2 && hit.height() > 2) {
                        find(state, where(t) + " is covered by " + where(r));
                        break;
                    }
                }
            }
            // A dialog's buttons sit inside its border, a drawer's inside it.
            if (t->inherits("QQuickAbstractButton") && t->isVisible() &&
                (!scope || is_ancestor(scope, t))) {
                QQuickItem* pop = popup_of(t);
                const bool dialog = pop && pop->parent() && pop->parent()->inherits("QQuickDialog");
                const double edge = dialog ? 1 : -0.5;
                // A row half scrolled out of a list shows only its part in view.
                const QRectF shown = clipped(t, scene_rect(t));
                if (pop && !shown.isEmpty() &&
                    !scene_rect(pop).adjusted(edge, edge, -edge, -edge).contains(shown))
                    find(state, where(t) + " pokes over its popup's edge");
            }
            // A disabled control is exempt; a box's own text, disabled
            // while the box is not editable, is not.
            if (!is_text(t) || !t->isVisible() || !t->parentItem() || !t->parentItem()->isEnabled())
                continue;
            if (scope && t != scope && !is_ancestor(scope, t)) continue;
            const QString text = t->property("text").toString().simplified();
            if (text.isEmpty() || t->width() < 1 || t->height() < 1) continue;
            const double op = effective_opacity(t);
            if (op < 0.05) continue;
            if (std::any_of(lost.begin(), lost.end(),
                            [&](QQuickItem* c) { return is_ancestor(c, t); }))
                continue;
            // A text the operator cannot scroll to is never read.
            const std::string why = unreachable(t, window);
            if (!why.empty()) {
                find(state, where(t) + " " + why);
                continue;
            }
            const QRectF own = scene_rect(t);
            const QRectF shown = clipped(t, own);
            if (shown.width() < 1 || shown.height() < 1 || !shown.intersects(window)) continue;
            const QPointF at = shown.center();

            // What lies behind the text, and whether a box painted later
            // covers a part of it.
            const QRectF want = text_rect(t);
            const QRectF readable = clipped(t, want);
            QColor bg = w->color();
            bool covered = false;
            for (std::size_t j = 0; j < order.size(); ++j) {
                QQuickItem* r = order[j];
                QColor c;
                double a;
                if (r == t || is_ancestor(t, r) || !fill_of(r, c, a)) continue;
                const QRectF box = clipped(r, scene_rect(r));
                if (j < k) {
                    if (box.contains(at)) bg = over(bg, c, a);
                } else if (a > 0.5 && !is_ancestor(r, t)) {
                    const QRectF hit = box.intersected(readable);
                    if (hit.width() > 2 && hit.height() > 2) covered = true;
                }
            }
            const QColor fg = over(bg, t->property("color").value<QColor>(),
                                   t->property("color").value<QColor>().alphaF() * op);
            const double ratio = contrast(fg, bg);
            if (ratio < min_contrast)
                find(state, where(t) + " contrast " + std::to_string(ratio).substr(0, 4) + " (" +
                                fg.name().toStdString() + " on " + bg.name().toStdString() + ")");
            if (covered) find(state, where(t) + " is covered by a box painted over it");

            // Cut or run out.
            // Across: a list's rows run out at the bottom while scrolled.
            if (want.left() < -1 || want.right() > window.right() + 1)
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
    OxCodePlugLoader oxplug;  // the code-plug pages' loader, as the program has it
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
    QQuickItem* item(const char* name) { return qobject_cast<QQuickItem*>(object(name)); }
    // An object by name anywhere: under the root, or owned by an item of a
    // window (a page that a stack created, a dialog declared in it).
    QObject* object(const char* name) {
        if (QObject* o = root->findChild<QObject*>(name)) return o;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* qw = qobject_cast<QQuickWindow*>(w);
            if (!qw) continue;
            std::vector<QQuickItem*> todo{qw->contentItem()};
            while (!todo.empty()) {
                QQuickItem* i = todo.back();
                todo.pop_back();
                if (i->objectName() == name) return i;
                if (QObject* o = i->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return o;
                for (QQuickItem* c : i->childItems()) todo.push_back(c);
            }
        }
        return nullptr;
    }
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
    st.qml.rootContext()->setContextProperty("oxplug", &st.oxplug);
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
    // A state is read once the page stacks have ended their transitions
    // (a page sliding in is not cut) and a moment has passed to draw.
    auto settle = [&](int ms = 450) {
        QTest::qWait(ms);
        if (!QTest::qWaitFor(
                [&] {
                    return st.eval("main_window.stacks.every(function (s) { return !s.busy; })")
                        .toBool();
                },
                10000))
            wk.find("settle", "a page stack stayed busy");
    };
    auto shoot = [&](const std::string& state, QQuickWindow* w) {
        const QString file = QString("%1/%2-%3-%4.png")
                                 .arg(shots)
                                 .arg(++shot_no, 3, 10, QChar('0'))
                                 .arg(QString::fromStdString(wk.theme))
                                 .arg(QString::fromStdString(state));
        w->grabWindow().save(file);
    };
    // Warnings are told with the state in which they were printed.
    std::size_t warnings_told = 0;
    auto tell_warnings = [&](const std::string& state) {
        std::lock_guard<std::mutex> lk(messages_lock);
        for (; warnings_told < warnings.size(); ++warnings_told)
            wk.findings.push_back(wk.theme + "/" + state +
                                  ": Qt warning: " + warnings[warnings_told]);
    };
    // Every drop-down list in view or reachable by scrolling is opened once
    // in each theme and read like the rest: its rows, the current one (the
    // list opens on it, highlighted) included.
    std::set<std::string> lists_opened;
    auto open_lists = [&](const std::string& state, QQuickWindow* w, QQuickItem* scope) {
        std::vector<QQuickItem*> order;
        paint_order(w->contentItem(), order);
        const QRectF window(0, 0, w->width(), w->height());
        std::vector<QPointer<QQuickItem>> boxes;
        for (QQuickItem* i : order)
            if (i->inherits("QQuickComboBox") && i->isVisible() &&
                (!scope || is_ancestor(scope, i)) && unreachable(i, window).empty() &&
                lists_opened
                    .insert(wk.theme + where(i) + std::to_string(reinterpret_cast<quintptr>(i)))
                    .second)
                boxes.push_back(i);
        for (const QPointer<QQuickItem>& box : boxes) {
            QObject* list = box ? box->property("popup").value<QObject*>() : nullptr;
            if (!list) continue;
            const std::string name =
                state + "-list-" +
                (box->objectName().isEmpty() ? std::string("box")
                                             : box->objectName().toStdString());
            // Scrolled to it as the operator would, then back.
            std::vector<std::pair<QQuickItem*, QPointF>> views;
            for (QQuickItem* p = box->parentItem(); p; p = p->parentItem())
                if (p->inherits("QQuickFlickable"))
                    views.emplace_back(p, QPointF(p->property("contentX").toDouble(),
                                                  p->property("contentY").toDouble()));
            bring_into_view(box);
            QMetaObject::invokeMethod(list, "open");
            if (!QTest::qWaitFor([&] { return list->property("opened").toBool(); }, 10000)) {
                wk.find(name, where(box) + " did not open its list");
                continue;
            }
            QTest::qWait(150);
            QQuickItem* rows = list->property("contentItem").value<QQuickItem*>();
            while (rows && !rows->inherits("QQuickPopupItem")) rows = rows->parentItem();
            if (rows) {
                shoot(name, w);
                wk.check(name, w, rows);
                bool current_shown = box->property("currentIndex").toInt() < 0;
                std::vector<QQuickItem*> in_list;
                paint_order(rows, in_list);
                for (QQuickItem* r : in_list)
                    if (r->inherits("QQuickItemDelegate") && r->isVisible() &&
                        r->property("highlighted").toBool() &&
                        !clipped(r, scene_rect(r)).intersected(window).isEmpty())
                        current_shown = true;
                if (!current_shown)
                    wk.find(name, where(box) + "'s list opens without its current entry");
                tell_warnings(name);
            }
            QMetaObject::invokeMethod(list, "close");
            QTest::qWaitFor([&] { return !list->property("visible").toBool(); }, 10000);
            for (const auto& v : views) {
                v.first->setProperty("contentX", v.second.x());
                v.first->setProperty("contentY", v.second.y());
            }
        }
    };
    auto visit = [&](const std::string& state, QQuickWindow* w, QQuickItem* scope = nullptr) {
        shoot(state, w);
        wk.check(state, w, scope);
        tell_warnings(state);
        open_lists(state, w, scope);
    };
    auto in_main = [&](const std::string& state, const QString& open, const char* scope = nullptr) {
        st.eval(open);
        settle();
        visit(state, main_w, scope ? st.item(scope) : nullptr);
    };
    // A dialog, drawer or box of the main window, named by its objectName;
    // `open` prepares it (when it is not opened plainly).
    auto popup = [&](const std::string& state, const QString& open, const char* name) {
        QObject* p = st.object(name);
        if (!p) {
            wk.find(state, std::string("no ") + name);
            return;
        }
        if (open.isEmpty())
            QMetaObject::invokeMethod(p, "open");
        else
            st.eval(open);
        // Open once its entering slide or fade is over.
        if (!QTest::qWaitFor([&] { return p->property("opened").toBool(); }, 10000))
            wk.find(state, std::string(name) + " did not finish opening");
        settle(300);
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

    // A page, and what the walk does on it before reading it.
    struct settings_page {
        std::string state;
        QString file;
        QString prepare = "";
    };
    const std::vector<settings_page> settings_pages = {
        {"settings-station", "OperatorSettingsPage"},
        {"settings-codeplugs", "CodePlugsPage"},
        {"settings-audio", "AudioSettingsPage"},
        {"settings-radio", "RadioSettingsPage"},
        // A serial radio keyed on an auxiliary port: its port and speed boxes
        // (shown only, nothing stored).
        {"settings-radio-serial", "RadioSettingsPage",
         "var p = main_window.stacks[4].currentItem; p.catRadioType = 'Icom IC7300';"
         "p.pttMethod = 'AuxRTS'"},
        {"settings-channels", "ChannelSettingsPage"},
        {"settings-networks", "NetworkSettingsPage"},
        {"settings-ale", "AleSettingsPage"},
        {"settings-alenets", "AleNetSettingsPage"},
        {"settings-aleaddresses", "AleAddressSettingsPage"},
        {"settings-ccir", "CCIRSettingsPage"},
        {"settings-selcal", "SELCALSettingsPage"},
        {"settings-other", "OtherSettingsPage"},
        {"settings-emergency", "EmergencySettingsPage"},
        {"settings-newnetwork", "NewNetworkPage",
         "var p = main_window.stacks[4].currentItem; p.addChannel('CH1 7102');"
         "p.addChannel('CH2 10145'); p.addChannel('ABCDEFGHIJKLMNOPQRSTUVWXYZ0123');"
         "p.deleting = true"},
    };

    // The themes, and the light one again with the button bar on the left
    // (the operator's other layout): the pages are narrower there. The
    // windows of their own do not change with the bar and are walked once
    // per theme.
    struct theme {
        const char* name;
        bool dark, green;
        bool left_bar = false;
    };
    // A transmission over before the walk: the status bar's "RX" again, in
    // the light theme, then read in every theme.
    QMetaObject::invokeMethod(&st.bridge, "txActive");
    QMetaObject::invokeMethod(&st.bridge, "txComplete");
    const QString refused_csv = st.home.path() + "/refused.csv";
    {
        QFile f(refused_csv);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write("Slot Number,Address\n1,K9ME\n2.5,W2XYZ\n") < 0)
            wk.find("setup", "cannot write the refused CSV file");
    }
    for (const theme th :
         {theme{"light", false, false}, theme{"dark", true, false}, theme{"darkgreen", true, true},
          theme{"light-leftbar", false, false, true}}) {
        wk.theme = th.name;
        // The operator's own switch: the bridge's dark-mode request, which
        // the main window answers.
        st.bridge.setUiModeDark(th.dark);
        st.root->setProperty("app_dark_green", th.green);
        st.root->setProperty("leftButtonBar", th.left_bar);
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
                "main_window.contactStack.currentItem.openContact(row)");
        {
            QObject* edit = st.object("editContact");
            if (edit) QMetaObject::invokeMethod(edit, "clicked");
            settle(600);
            visit("contact-info", main_w);
        }
        in_main(
            "contact-add",
            "main_window.selectContactPage(); main_window.contactStack.currentItem.addContact()");
        in_main("keypad", "main_window.selectKeyPadPage()");
        // With an address typed, the call button is live.
        if (QObject* field = st.object("selcallAddrField")) {
            field->setProperty("text", "5678");
            settle();
            visit("keypad-address", main_w);
            field->setProperty("text", "");
        }
        in_main("settings", "main_window.selectSettingsPage()");
        for (const settings_page& sp : settings_pages) {
            const std::string& state = sp.state;
            const QString& file = sp.file;
            const QString& prepare = sp.prepare;
            st.eval("main_window.selectSettingsPage(); main_window.stacks[4].push('qrc:/qml/" +
                    file + ".qml')");
            settle(800);
            // Once the page has its stored values, which would undo it.
            if (!prepare.isEmpty()) {
                st.eval(prepare);
                settle();
            }
            visit(state, main_w);
            // The rest of a long page, a screen at a time.
            QObject* page = st.eval("main_window.stacks[4].currentItem").value<QObject*>();
            QObject* flick = page ? page->findChild<QObject*>("settingsFlickable") : nullptr;
            if (!flick) continue;
            const double view = flick->property("height").toDouble();
            for (int screen = 1; screen < 8; ++screen) {
                const double end = flick->property("contentHeight").toDouble() - view;
                const double y = std::min(end, screen * (view - 60));
                if (y <= flick->property("contentY").toDouble() + 1) break;
                flick->setProperty("contentY", y);
                settle(250);
                visit(state + "-" + std::to_string(screen), main_w);
            }
        }
        // A CSV file the ALE-net reader refuses: its reason inside the dialog.
        st.eval(
            "main_window.selectSettingsPage();"
            "main_window.stacks[4].push('qrc:/qml/AleNetSettingsPage.qml')");
        settle(800);
        popup("alenet-csv-refused",
              "main_window.stacks[4].currentItem.openNew();"
              "backend_stub.loadAleNetCsv('" +
                  QUrl::fromLocalFile(refused_csv).toString() + "')",
              "netWindow");
        st.eval(
            "main_window.selectSettingsPage();"
            "main_window.stacks[4].push('qrc:/qml/ChannelSettingsPage.qml')");
        settle(800);
        popup("channel-new", "main_window.stacks[4].currentItem.openNewChannel()",
              "newChannelDialog");
        // The name field says how long a name may be.
        if (QObject* limit = st.object("newChannelNameLimit"))
            if (limit->property("text").toString() != "0/30")
                wk.find("channel-new", "the name's limit reads \"" +
                                           limit->property("text").toString().toStdString() + "\"");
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
        popup("address-drawer", "", "networkAddressSelectDrawer");
        popup("sound-network-drawer", "", "soundNetworkSelectDrawer");
        popup("quick-network-drawer", "", "quickNetworkSelectDrawer");
        in_main("radio-again", "main_window.selectRadioPage()");
        if (th.left_bar) continue;

        secondary(
            "messaging", "conversationDrawer",
            "conversationDrawer.page.address = 'ALPHA'; conversationDrawer.page.network = 'NET1';"
            "conversationDrawer.page.selcall_type = 6; conversationDrawer.page.init();"
            "main_window.openMessageWindow()");
        // The waterfall's panel starts folded at a fresh station: open, it
        // hides the right of the waterfall and the decoded text there.
        if (th.name == std::string("light")) {
            QQuickItem* panel = st.item("waterfallPanel");
            if (!panel || panel->width() > 0) wk.find("waterfall", "the control panel starts open");
        }
        secondary("waterfall", "spectrumWindow", "main_window.openSpectrumWindow()");
        secondary("operator-log", "logComposerStackWindow",
                  "main_window.showAndRaise(logComposerStackWindow, false)");
        // The operator log's "not saved" dialog over its form.
        {
            st.eval("main_window.showAndRaise(logComposerStackWindow, false)");
            QQuickWindow* w = st.window("logComposerStackWindow");
            QObject* dlg = st.object("logSaveErrorDialog");
            if (w && dlg && QTest::qWaitFor([&] { return w->isExposed(); }, 10000)) {
                QMetaObject::invokeMethod(dlg, "open");
                settle(600);
                QQuickItem* scope = dlg->property("contentItem").value<QQuickItem*>();
                while (scope && !scope->inherits("QQuickPopupItem")) scope = scope->parentItem();
                visit("operator-log-not-saved", w, scope);
                QMetaObject::invokeMethod(dlg, "close");
                w->close();
                settle(200);
            } else {
                wk.find("operator-log-not-saved", "the dialog did not open");
            }
        }
        secondary("log", "logWindow", "main_window.showAndRaise(logWindow, false)");
        secondary("audio-controls", "audioQuickControlWindow",
                  "main_window.showAndRaise(audioQuickControlWindow, false)");
        secondary("propagation-window", "propagationViewerWindow",
                  "main_window.cliLaunches.launchCheckProp('Alpha base', "
                  "'qrc:/contacts_grey.svg', 'NET1', 'ALPHA')");
        // The call window on a link, then after MESSAGE (the messaging
        // window opens beside it and the strip shows "Hangup"): its content
        // stays where it was, clear of the window's edge.
        {
            st.eval(
                "main.isLinked = true; main.selectedCallAddress = 'ALPHA';"
                "main.selectedCallNetwork = 'NET1'; main.selectedCallType = 6;"
                "main.isInboundCall = false; main_window.showAndRaise(callWindow, false)");
            QQuickWindow* call = st.window("callWindow");
            if (!QTest::qWaitFor([&] { return call->isExposed(); }, 10000))
                wk.find("call-linked", "the call window did not show");
            settle(700);
            visit("call-linked", call);
            auto assets = [&] {
                QQuickItem* b = st.item("inCall_Q");
                return b ? scene_rect(b) : QRectF();
            };
            const QRectF before = assets();
            st.eval("selectiveCallView.operatorPressed('M')");
            if (!QTest::qWaitFor([&] { return st.window("conversationDrawer")->isExposed(); },
                                 10000))
                wk.find("call-after-message", "MESSAGE did not open the messaging window");
            st.eval("callWindow.raise()");
            settle(700);
            visit("call-after-message", call);
            const QRectF after = assets();
            if (std::abs(after.x() - before.x()) > 1 || std::abs(after.y() - before.y()) > 1)
                wk.find("call-after-message", "the in-call buttons moved from x " +
                                                  std::to_string(int(before.x())) + " to " +
                                                  std::to_string(int(after.x())));
            if (after.right() > call->width() - 8 || after.isEmpty())
                wk.find("call-after-message", "ASSETS reaches the window's edge");
            st.eval(
                "main.isLinked = false; main.callInProgress = false;"
                "conversationDrawer.close(); callWindow.close()");
            settle(300);
        }
        // An inbound selective call, its page flashing.
        secondary("call-inbound", "callWindow",
                  "main.selectedCallAddress = '5678'; main.selectedCallNetwork = 'SEL';"
                  "main.selectedCallType = 4; main.isInboundCall = true;"
                  "main_window.showAndRaise(callWindow, false)",
                  "main.stop_alerts(); main.inComingCall = false");
        // The small dialog windows: the text centred, no blank half window.
        for (const char* name : {"convHangupWindowDialog", "closeWindowDialog"}) {
            secondary(name, name, QString(name) + ".show()");
            QQuickWindow* w = st.window(name);
            QQuickItem* text = w ? item_named(w->contentItem(), "confirmText") : nullptr;
            if (!text) {
                wk.find(name, "no text");
                continue;
            }
            const QRectF r = scene_rect(text);
            const double painted_mid = r.center().x();
            const double text_h = text->property("contentHeight").toDouble();
            if (std::abs(painted_mid - w->width() / 2.0) > 2 ||
                text->property("horizontalAlignment").toInt() != Qt::AlignHCenter)
                wk.find(name, "the text is off centre");
            if (w->height() > text_h + 40 + 48 + 40)
                wk.find(name, "the window is " + std::to_string(w->height()) +
                                  " high for one line of text");
        }
    }

    // The code-plug page's file choosers, as the toolkit's dialog shows
    // them: in the operator's home folder on a fresh station (not the
    // program's working folder), then in the folder of the last plug.
    {
        const std::string state = "codeplug-choosers";
        const std::size_t warnings_before = [] {
            std::lock_guard<std::mutex> lk(messages_lock);
            return warnings.size();
        }();
        auto shown_folder = [&] {
            QString dir;
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* f = qobject_cast<QFileDialog*>(w))
                            if (f->isVisible()) dir = f->directory().absolutePath();
                    return !dir.isEmpty();
                },
                10000));
            return dir;
        };
        auto open_dialog = [&]() -> QFileDialog* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<QFileDialog*>(w))
                    if (f->isVisible()) return f;
            return nullptr;
        };
        auto click = [&](QObject* page, const QString& text) {
            std::vector<QQuickItem*> todo{qobject_cast<QQuickItem*>(page)};
            while (!todo.empty()) {
                QQuickItem* b = todo.back();
                todo.pop_back();
                if (!b) continue;
                if (b->inherits("QQuickAbstractButton") && b->property("text").toString() == text)
                    return QMetaObject::invokeMethod(b, "clicked");
                for (QQuickItem* c : b->childItems()) todo.push_back(c);
            }
            wk.find(state, "no button " + text.toStdString());
            return false;
        };
        auto expect_folder = [&](const char* chooser, const QString& want) {
            const QString dir = shown_folder();
            if (dir != want)
                wk.find(state, std::string(chooser) + " opens in \"" + dir.toStdString() +
                                   "\", not in \"" + want.toStdString() + "\"");
        };
        st.eval(
            "main_window.selectSettingsPage(); main_window.stacks[4].push('qrc:/qml/"
            "CodePlugsPage.qml')");
        settle(800);
        QObject* page = st.eval("main_window.stacks[4].currentItem").value<QObject*>();
        if (!page || page->objectName() != "codePlugsPage") {
            wk.find(state, "the code-plug page did not open");
        } else {
            const QString home = QDir(QDir::homePath()).absolutePath();
            click(page, "Save All Single");
            expect_folder("Save All Single", home);
            // A plug saved in a folder of its own: the choosers open there
            // next.
            const QString folder = st.home.path() + "/plugs";
            QDir().mkpath(folder);
            if (QFileDialog* f = open_dialog()) {
                f->selectFile(folder + "/station.oxp");
                QMetaObject::invokeMethod(f, "accept");
            }
            if (!QTest::qWaitFor([&] { return QFile::exists(folder + "/station.oxp"); }, 20000))
                wk.find(state, "the plug was not saved in " + folder.toStdString());
            settle();
            click(page, "Save All Single");
            expect_folder("Save All Single, after a save", folder);
            if (QFileDialog* f = open_dialog()) f->reject();
            settle();
            click(page, "Load From File");
            settle();
            if (QObject* merge = page->findChild<QObject*>("mergeDialog"))
                QMetaObject::invokeMethod(merge, "accept");
            else
                wk.find(state, "Load From File opened no merge dialog");
            expect_folder("Load From File, after a save", folder);
            if (QFileDialog* f = open_dialog()) f->reject();
            settle();
        }
        // The toolkit's dialog asks the X server for the focus of a window
        // that is not mapped yet, which a server without a window manager
        // refuses (BadMatch on SetInputFocus): that says nothing of the
        // program.
        std::lock_guard<std::mutex> lk(messages_lock);
        warnings.erase(
            std::remove_if(warnings.begin() + warnings_before, warnings.end(),
                           [](const std::string& w) {
                               return w.find("XCB error: 8 (BadMatch)") != std::string::npos &&
                                      w.find("major code: 42 (SetInputFocus)") != std::string::npos;
                           }),
            warnings.end());
    }

    tell_warnings("end");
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
