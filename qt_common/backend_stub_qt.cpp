// The bridge as a whole: construction and destruction, the engine link and
// its life cycle, the send path, and the window, tray and flag slots.
#include "qt_common/backend_stub_qt.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QSystemTrayIcon>
#include <iostream>

#include "backendmsg.pb.h"
#include "bus/log.h"
#include "bus/mailboxes.h"

namespace tavrel {

namespace {
// Holds the websocket to the engine, keeps it open and passes frames in both directions. The
// socket's signals drive the link: a drop starts the timer, and each tick runs
// openCtrlConnection(), which opens, gives up or confirms the attempt according to the socket's
// state. Outgoing requests pass from send() through backend_send() to sendWsMessage(), where the
// microphone thread's frames join them through a queued signal. Incoming binary frames go straight
// to backend_recv(). The reconnect flag decides whether a drop is retried, and link_up tells a
// refused handshake from a later loss.
constexpr int reconnect_ms = 3000;
}

backend_stub_qt::backend_stub_qt(QObject* parent, operator_audioif* audio_)
    : QObject(parent), audio(audio_) {
    initCliCmds();
    // The timer must repeat: openCtrlConnection() does not start it again when it opens the
    // socket, and only a tick that finds the link connected stops it.
    reconnect_timer.setSingleShot(false);
    connect(&websocket, &QWebSocket::connected, this, &backend_stub_qt::onConnected);
    connect(&websocket, &QWebSocket::disconnected, this, &backend_stub_qt::onDisconnected);
    connect(&websocket, &QWebSocket::textMessageReceived, this,
            &backend_stub_qt::onTextMessageReceived);
    connect(&websocket, &QWebSocket::binaryMessageReceived, this,
            &backend_stub_qt::onBinaryMessageReceived);
    connect(&websocket, &QWebSocket::stateChanged, this, &backend_stub_qt::onStateChanged);
    // In QWebSocket, error names both a getter and this signal, so the overload has to be picked
    // by its argument.
    connect(&websocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &backend_stub_qt::onError);
    connect(&reconnect_timer, &QTimer::timeout, this, &backend_stub_qt::openCtrlConnection);
    // The microphone thread's frames are sent on the GUI thread, in order.
    connect(this, &backend_stub_qt::sendToWsSocket, this, &backend_stub_qt::sendWsMessage,
            Qt::QueuedConnection);
    // By default the blocks go to the waterfall's thread through its mailbox.
    waterfall_feed = [](const std::string& b) { mailbox::rawdatamsg_ui().deliver(b); };
    codec_tx = new_voice_codec();
    codec_rx = new_voice_codec();
    // Started last, since the thread runs at once and may use whatever the lines above set up.
    mic_thread = std::thread([this] { operator_mic_audio_loop(); });
}

backend_stub_qt::~backend_stub_qt() {
    // The socket's signals would reach a half-destroyed bridge.
    reconnect = false;
    reconnect_timer.stop();
    // Must come before close(), whose disconnected signal would otherwise run onDisconnected() and
    // emit to listeners during destruction.
    websocket.disconnect(this);
    websocket.close(QWebSocketProtocol::CloseCodeNormal, QString());
    stop();
}

// May be called twice, at shutdown and again from the destructor: the joinable() test makes the
// second call do nothing. The flag falls before the join, which otherwise would wait for a loop
// that has no reason to end. Destroying a thread that is still joinable would terminate the
// program.
void backend_stub_qt::stop() {
    running.store(false);
    if (mic_thread.joinable()) mic_thread.join();
}

// Link.

void backend_stub_qt::setWsUrl(QString url) { engine_url = QUrl(url); }

// Serves both as the slot that opens the link and as the timer's handler, so it must cope with any
// socket state. An attempt still connecting at a tick is closed there, and the next one opens 3000
// ms later.
void backend_stub_qt::openCtrlConnection() {
    const QAbstractSocket::SocketState state = websocket.state();
    if (state == QAbstractSocket::ConnectedState) {
        qDebug().noquote() << "Connected!";
        // onConnected() leaves the timer running; the first tick after a successful connection
        // ends it here.
        reconnect_timer.stop();
        return;
    }
    if (state != QAbstractSocket::UnconnectedState) {
        // An attempt that has not come up by now is given up; the timer
        // opens a new one on its next tick.
        websocket.close(QWebSocketProtocol::CloseCodeNormal, QString());
        // Starting a running timer begins its interval anew, which gives the closing socket the
        // full 3000 ms. It also covers a first call made while no timer was running.
        reconnect_timer.start(reconnect_ms);
    } else {
        qDebug().noquote() << "opening control connection to " + engine_url.toString();
        QNetworkRequest request(engine_url);
        // Without a token the handshake simply goes out with no Authorization header.
        if (!ws_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + ws_token.toUtf8());
        websocket.open(request);
    }
    reconnect = true;
}

void backend_stub_qt::closeCtrlConnection() {
    qDebug().noquote() << "closing control connection...";
    // Cleared before close(), so that the onDisconnected() which follows does not start the timer.
    reconnect = false;
    if (websocket.state() != QAbstractSocket::UnconnectedState)
        websocket.close(QWebSocketProtocol::CloseCodeNormal, QString());
}

QString backend_stub_qt::getVersion() {
    return QStringLiteral("tavrel/0.9.8.3 (Macintosh; Intel Mac OS X 10)");
}

bool backend_stub_qt::isSplitBuild() { return false; }

// Subscriptions belong to one connection, so they are sent again after every reconnect. They go
// out as text frames, while requests are binary. ctrlConnected() comes last, so requests its
// listeners send directly follow the subscriptions.
void backend_stub_qt::onConnected() {
    qDebug().noquote() << "websocket connected";
    link_up = true;
    for (const char* sub : {"sub logevents", "sub lcevents", "sub rcevents", "sub rawdata",
                            "sub sinkevents", "sub decevents"})
        websocket.sendTextMessage(QString::fromLatin1(sub));
    Q_EMIT ctrlConnected();
}

void backend_stub_qt::onDisconnected() {
    qDebug().noquote() << "websocket disconnected";
    link_up = false;
    // Requests on the closed link are never answered.
    setting_reads.clear();
    // After closeCtrlConnection() the flag is down and the drop is final; otherwise the first
    // retry comes 3000 ms from now.
    if (reconnect) reconnect_timer.start(reconnect_ms);
    Q_EMIT ctrlDisconnected();
}

// The space before the status keeps digits inside a longer number, such as a port 4401, from
// matching. A remote close after the link was up is an ordinary drop, reported by onDisconnected()
// alone. The reconnect flag is not touched here.
void backend_stub_qt::onError(QAbstractSocket::SocketError error) {
    const QString e = websocket.errorString();
    qDebug().noquote() << "websocket error: " + e;
    // An engine that refuses the handshake answers 401 and closes; the
    // toolkit reports the status, or only the close before the link was up.
    if (e.contains(QLatin1String(" 401")) ||
        (error == QAbstractSocket::RemoteHostClosedError && !link_up))
        Q_EMIT ctrlRefused(
            QStringLiteral(
                "The engine on port %1 refused this program's token: another copy of TAVREL "
                "may be running there.")
                .arg(engine_url.port()));
    else if (e.contains(QLatin1String(" 403")))
        Q_EMIT ctrlRefused(
            QStringLiteral("The engine on port %1 refused the connection.").arg(engine_url.port()));
}

void backend_stub_qt::onTextMessageReceived(QString) {
    qDebug().noquote() << "received unhandled text message from websocket connection";
}

void backend_stub_qt::onBinaryMessageReceived(QByteArray message) { backend_recv(message); }

void backend_stub_qt::onStateChanged(QAbstractSocket::SocketState state) {
    // The number is Qt's SocketState value, for example 0 for unconnected, 2 for connecting and 3
    // for connected.
    qDebug().noquote() << "new WS State " + QString::number(int(state));
}

// Send path.

void backend_stub_qt::send(MessageType type, const std::string& payload) {
    // The payload is already serialised; this wraps it with its type, which is how the receiver
    // knows what to parse it as.
    BackendMsg msg;
    msg.set_type(type);
    msg.set_data(payload);
    std::string bytes;
    msg.SerializeToString(&bytes);
    backend_send(bytes);
}

void backend_stub_qt::backend_send(const std::string& bytes) {
    // The length is passed explicitly because serialised bytes may contain zeros, at which a plain
    // C string would end.
    sendWsMessage(QByteArray(bytes.data(), static_cast<int>(bytes.size())));
}

// Callers get no result: a request slot cannot learn from here that its message was not sent.
void backend_stub_qt::sendWsMessage(QByteArray msg) {
    if (websocket.state() == QAbstractSocket::ConnectedState) {
        websocket.sendBinaryMessage(msg);
        return;
    }
    qDebug().noquote() << "ERROR: tried to send message on socket in state " +
                              QString::number(int(websocket.state()));
}

// Windows and tray.

void backend_stub_qt::directoryWindow() { Q_EMIT showDirectoryWindow(); }
void backend_stub_qt::messageWindow() { Q_EMIT showMessageWindow(); }
void backend_stub_qt::radioWindow() { Q_EMIT showRadioWindow(); }
void backend_stub_qt::recentsWindow() { Q_EMIT showRecentsWindow(); }
void backend_stub_qt::logWindow() { Q_EMIT showLogWindow(); }
void backend_stub_qt::spectrumWindow() { Q_EMIT showSpectrumWindow(); }
void backend_stub_qt::settingsWindow() { Q_EMIT showSettingsWindow(); }

// The pointer is only stored, not owned, so the icon must outlive its use here. Until one is set,
// showMessage() does nothing.
void backend_stub_qt::setTrayIcon(QSystemTrayIcon* icon) { tray_icon = icon; }

void backend_stub_qt::showMessage(QString notificationTitle, QString notificationMsg) {
    if (tray_icon)
        tray_icon->showMessage(notificationTitle, notificationMsg, QSystemTrayIcon::Information,
                               15000);
}

// Only records the state for fullScreen(); unlike setUiModeDark() it emits no signal, so nobody is
// told of the change.
void backend_stub_qt::setFullScreen(bool fullscreen) {
    full_screen = fullscreen;
    TAVREL_LOGS(DEBUG) << "setting fullscreen flag" << full_screen << std::endl;
}

bool backend_stub_qt::fullScreen() {
    TAVREL_LOGS(DEBUG) << "returning fullscreen = " << full_screen << std::endl;
    return full_screen;
}

// Flags.

void backend_stub_qt::setUiModeDark(bool mode) {
    dark_mode = mode;
    Q_EMIT uiDarkMode(mode);
}

void backend_stub_qt::setWaterfallData(bool val) { waterfall_data.store(val); }

void backend_stub_qt::enableVersionManager(bool val) { version_manager = val; }

void backend_stub_qt::rotateLog() { log_rotation_request = true; }

}  // namespace tavrel
