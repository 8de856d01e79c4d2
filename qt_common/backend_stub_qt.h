// The front end's one link to the engine. QML calls its slots (published as
// the context property "backend_stub"); each slot builds one request, sends
// it as a binary websocket frame holding a BackendMsg and returns at once.
// Replies and events come back on the same connection and leave as signals
// from backend_recv, the dispatcher. Nothing here waits for a reply: a reply
// carries nothing that ties it to its request, and the engine answers one
// connection's requests in order.
//
// The link: openCtrlConnection() opens the websocket on the URL given by
// setWsUrl(), presenting this run's engine token; on connection the bridge
// subscribes to six event streams and emits ctrlConnected(). While the
// reconnect flag is set, a dropped or stalled link is retried every 3000 ms.
// A request sent while the link is down is dropped with a log line.
//
// Threads: every slot, the send path and the websocket handlers run on the
// GUI thread. The flags that other threads read are atomic.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QWebSocket>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "bus/records.h"
#include "messagetype.pb.h"

class QSystemTrayIcon;
class LinkControllerCtrlMsg;

namespace tavrel {

class operator_audioif;

class backend_stub_qt : public QObject {
    Q_OBJECT

public:
    backend_stub_qt(QObject* parent, operator_audioif* audio);
    ~backend_stub_qt() override;

    // Clears the running flag; called at shutdown after the operator audio
    // has stopped.
    void stop();

    // The engine's token for this run, presented in every handshake. Kept
    // out of the URL, which is logged.
    void setWsToken(const QString& token) { ws_token = token; }

    // The dispatcher: decodes one frame from the engine and emits its
    // signals. Throws nothing; a frame that does not parse is dropped with
    // a log line, a reply that does not parse takes its error path.
    void backend_recv(const QByteArray& frame);

    // Send path of every request slot.
    void send(MessageType type, const std::string& payload);
    void backend_send(const std::string& bytes);

    // State that the dispatcher keeps (read by the command box).
    const QStringList& channelLabels() const { return channel_labels; }
    const std::vector<Network>& networks() const { return network_list; }

public Q_SLOTS:
    // Link, version and build.
    void setWsUrl(QString url);
    void openCtrlConnection();
    void closeCtrlConnection();
    QString getVersion();
    bool isSplitBuild();

    // Windows and tray.
    void directoryWindow();
    void messageWindow();
    void radioWindow();
    void recentsWindow();
    void logWindow();
    void spectrumWindow();
    void settingsWindow();
    void setTrayIcon(QSystemTrayIcon* icon);
    void showMessage(QString notificationTitle, QString notificationMsg);
    void setFullScreen(bool fullscreen);
    bool fullScreen();

    // Flags.
    void setUiModeDark(bool mode);
    void setWaterfallData(bool val);
    void enableVersionManager(bool val);
    void rotateLog();

    // Own addresses.
    int newAddress(QString address, QString network, int primary);
    int modAddress(QString old_address, QString old_network, QString address, QString network,
                   int primary);
    int deleteAddress(QString address, QString network);
    int findAddress(QString address, QString network);
    int getAllAddresses();

    // Link quality.
    int getSortedLqa(QVariantList freqs, QString address, int days, int window_hours, bool sorted,
                     int offset_hours);
    int getHistoricalLqa(QVariantList freqs, QString address, int days);

    // Channels.
    int newChannel(QString name, double freq, QString mode, bool scan, bool tx, bool bandRxEnable,
                   bool bandTxEnable, bool traffic);
    int modChannel(QString name, double freq, QString mode, bool scan, bool tx, bool bandRxEnable,
                   bool bandTxEnable, bool traffic);
    int deleteChannel(QString name);
    int deleteChannels();
    int findChannel(double freq);
    int findChannel(QString name);
    int findChannels(QVariantList freqs);
    int getChannels();
    int getChannelsFiltered(QString name);

    // Networks.
    int newNetwork(QString name, int dwell, int type, int sound, int preamble, QString report_sys,
                   bool voice, bool tx, bool filter_short_addrs, QString channels);
    int modNetwork(QString name, int dwell, int type, int sound, int preamble, QString report_sys,
                   bool voice, bool tx, bool filter_short_addrs, QString channels);
    int modNetworkScan(QString name, int dwell);
    int deleteNetwork(QString name);
    int deleteNetworks();
    int findNetwork(QString name);
    int getNetworks();

    // ALE nets.
    int newNet(QString name, QString address, QString network, int link, int response,
               QString members);
    int modNet(QString name, QString address, QString network, int link, int response,
               QString members);
    int deleteNet(QString name);
    int deleteNets();
    int findNet(QString name);
    int getNets();

    // Engine settings.
    int newSetting(QString config_name, QString config_value);
    int modSetting(QString config_name, QString config_value);
    int deleteSetting(QString config_name);
    int getSetting(QString config_name);

    // Link controller: time-outs, counts and preambles (milliseconds).
    int set_ale_link_timeout(int msec);
    int set_ale_call_response_timeout(int msec);
    int set_ale_call_ack_timeout(int msec);
    int set_ale_call_retry_count(int count);
    int set_ale_msg_retry_count(int count);
    int set_aqc_arq_response_timeout(int msec);
    int set_aqc_arq_retry_count(int count);
    int set_selcall_call_timeout(int msec);
    int set_call_listen_timeout(int msec);
    int set_auto_scan_timeout(int msec);
    int set_lbt_timeout(int msec);
    int set_sounding_timeout(int msec);
    int set_response_preamble_length(int msec);
    int set_ale_call_cycle_time(int msec);
    int set_tune_preamble(int msec);
    int set_tune_gap(int msec);
    int set_vox_preamble(int msec);
    int set_silence_preamble(int msec);
    int set_use_hangup_sound(bool checked, int msec);

    // Link controller: switches.
    int set_lbt_enable(bool checked);
    int set_anycall_enable(bool checked);
    int set_allcall_enable(bool checked);
    int set_sounding_enable(bool checked);
    int set_ale_lqa_exchange_enable(bool val);
    int set_aqc_use_allcall_preamble(bool checked);
    int set_scan_resume_on_hangup(bool value);
    int set_reporting(bool value);
    int filterShortAddrs(bool val);

    // Link controller: identity, reporting service and position.
    int set_address(QString address, QString address6, QString callsign, QString relayaddress);
    int lc_set_id(QString callsign);
    int set_shares_report_url(QString url);
    int set_shares_report_key(QString key);
    int set_gps_location(float lat, float lon);
    int set_gps_status(int status);
    int set_gps_enable(bool enabled);
    int set_gps_automatic(bool enabled);
    int set_gps_device_enable(bool enabled);

    // Link controller and radio controller commands.
    int hold_ale_link_timeout();
    int resume_ale_link_timeout();
    int releaseAssets();
    int acquireAssets();
    int setGlobalTxEnable(bool val);

Q_SIGNALS:
    void sendToWsSocket(QByteArray msg);
    void showDirectoryWindow();
    void showMessageWindow();
    void showRadioWindow();
    void showRecentsWindow();
    void showLogWindow();
    void showSpectrumWindow();
    void showSettingsWindow();
    void uiDarkMode(bool mode);
    void ctrlConnected();
    void ctrlDisconnected();
    void gpsNoFix();
    void gpsFix(double lat, double lon);
    void newVersionAvailable(QString version, QString releaseNotes);

    // Database replies.
    void addressDbError(QString errorstr);
    void addressDbFindAddress(QString address, QString network, bool primary);
    void addressDbGetAddresses(QVariantList addresses, QVariantList networks,
                               QVariantList primaries);
    void aleNetDbError(QString errorstr);
    void aleNetDbFindNet(QVariantList names, QVariantList addresses, QVariantList networks,
                         QVariantList links, QVariantList responses, QVariantList members);
    void aleNetDbGetNets(QVariantList names, QVariantList addresses, QVariantList networks,
                         QVariantList links, QVariantList responses, QVariantList members);
    void channelDbError(QString errorstr);
    void channelDbNewChannelOk();
    void channelDbFindChannel(QVariantList names, QVariantList frequencies, QVariantList modes,
                              QVariantList scans, QVariantList txs, QVariantList bandRxEnables,
                              QVariantList bandTxEnables, QVariantList traffics);
    void channelDbFindChannels(QVariantList names, QVariantList frequencies, QVariantList modes,
                               QVariantList scans, QVariantList txs, QVariantList bandRxEnables,
                               QVariantList bandTxEnables, QVariantList traffics);
    void channelDbGetChannels(QVariantList names, QVariantList frequencies, QVariantList modes,
                              QVariantList scans, QVariantList txs, QVariantList bandRxEnables,
                              QVariantList bandTxEnables, QVariantList traffics);
    void lqaDbError(QString errorstr);
    void lqaDbGetSortedLqa(QVariantList sortedLqaFreqs, QVariantList sortedLqaBers,
                           QVariantList sortedLqaSinads);
    void lqaDbGetHistoricalLqa(QString address, QVariantList lqas);
    void networkDbError(QString errorstr);
    void networkDbFindNetwork(QVariantList names, QVariantList dwells, QVariantList types,
                              QVariantList sounds, QVariantList preambles, QVariantList reports,
                              QVariantList voices, QVariantList txs,
                              QVariantList filter_short_addrs, QVariantList channels);
    void networkDbGetNetworks(QVariantList networks);
    void settingsDbError(QString errorstr);
    void settingsDbGetSetting(QVariant config_name, QVariant config_value);
    void LinkControllerCtrlError(QString errorstr);

    // Part of the interface that QML connects to; no frame raises them.
    void contactDbError(QString errorstr);
    void contactDbGetContacts(QVariantList contacts);
    void chanDetect();
    void messageNaked();
    void aqcLinked(double frequency);
    void decoderAbort();
    void radioControllerGetPttSerialDevices(QVariantList pttSerialDevices);
    void sourceError(QString errorstr);

private Q_SLOTS:
    void onConnected();
    void onDisconnected();
    void onBinaryMessageReceived(QByteArray message);
    void onTextMessageReceived(QString message);
    void onStateChanged(QAbstractSocket::SocketState state);
    void sendWsMessage(QByteArray msg);

private:
    // Reply handlers of the dispatcher, by family.
    void address_reply(int type, const std::string& data);
    void alenet_reply(int type, const std::string& data);
    void channel_reply(int type, const std::string& data);
    void lqa_reply(int type, const std::string& data);
    void network_reply(int type, const std::string& data);
    void settings_reply(int type, const std::string& data);
    void lc_reply(int type, const std::string& data);

    int lc_send(MessageType type, const std::function<void(::LinkControllerCtrlMsg&)>& fill);
    int rc_send_bool(MessageType type, bool value);

    operator_audioif* audio;
    QSystemTrayIcon* tray_icon = nullptr;
    std::atomic<bool> running{true};
    bool log_rotation_request = false;
    std::atomic<bool> channel_audio{false};
    std::atomic<bool> channel_audio_dv{false};
    std::atomic<bool> dv_privacy{false};
    std::atomic<bool> waterfall_data{false};
    QWebSocket websocket{QString(), QWebSocketProtocol::Version13};
    QUrl engine_url;
    QString ws_token;
    bool reconnect = false;
    QTimer reconnect_timer;
    bool scanning = false;
    bool dark_mode = false;
    std::vector<Network> network_list;
    QStringList channel_labels;
    std::atomic<bool> ptt{false};
    bool version_manager = true;
    bool full_screen = false;
};

}  // namespace tavrel
