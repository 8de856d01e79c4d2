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
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/records.h"
#include "messagetype.pb.h"

class QSystemTrayIcon;
class LinkControllerCtrlMsg;
struct CODEC2;
class LinkControllerTxMsg;

namespace tavrel {

class operator_audioif;
class RadioEventMsgB;

class backend_stub_qt : public QObject {
    Q_OBJECT

public:
    backend_stub_qt(QObject* parent, operator_audioif* audio);
    ~backend_stub_qt() override;

    // Clears the running flag and joins the microphone thread; called at
    // shutdown after the operator audio has stopped (so a pull in progress
    // returns), and before the operator audio is deleted.
    void stop();

    // Where raw audio blocks (received and transmitted, as the serialised
    // RawDataMsg) go while the waterfall-data flag is set. Called on the GUI
    // thread; by default they go to the waterfall thread's mailbox, an empty
    // function drops them.
    void setWaterfallFeed(std::function<void(const std::string&)> feed) {
        waterfall_feed = std::move(feed);
    }

    // Raw-data blocks from the engine (the data of every RAW_SINK_DATA
    // frame): received and transmitted audio to the headset at their levels,
    // decoded digital voice through the codec to the headset. GUI thread.
    void raw_data_handler(const std::string& block);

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
    bool isScanning() const { return scan_active; }

    // One value of a log-form row as written to the CSV file.
    static QByteArray csvField(const QString& value);
    // Appends a log-form row to the file, whole or not at all; the error's
    // text, or empty.
    static QString appendRow(const QString& file_path, const QByteArray& row);

    // Reads a radio event's JSON text into `event`; false when it is not a
    // radio event object.
    static bool radioEventMsgParse(const std::string& data, RadioEventMsgB& event);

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

    // Radio controller.
    int changeCatControl(QString radio);
    int openCat();
    int changeCatSerialDevice(QString name, int baud, int bits, int parity, int stopbits,
                              bool rtscts);
    int changePttSerialDevice(QString device);
    int setPttControlType(QString type);
    void setPullRtsHigh(bool val);
    void setPullDtrHigh(bool val);
    void setUseDataMode(bool val);
    void getSerialDevices();
    void getSupportedRadios();
    void getChannel();
    void getRadioCaps();
    int setFrequency(double newFreq);
    // The stored channel `name` on `freq`, in its own mode: where channels
    // share a frequency (a voice channel beside a network's) the frequency
    // alone does not say which one is meant.
    int tuneChannel(QString name, double freq);
    int channelUp();
    int channelDown();
    int setMemMode();
    int changeMode(QString newmode);
    int changeAgc(QString newagc);
    int changeSql(QString newsql);
    int setModeData();
    int setModeVoice();
    int setScan(bool value);
    int volumeUp();
    int volumeDown();
    int volumeSet(float level);
    int setMuteDisabled(bool val);

    // Modem encoder and decoder.
    int enc_set_id(QString id);
    int dec_set_id(QString id);
    int set_call_detect_threshold(float threshold);
    int set_selcall_call_detect_threshold(float threshold);
    int abort_message();

    // Modem audio interface.
    void sink_get_devices();
    void source_get_devices();
    void stream_open_device();
    void stream_close_device();
    void set_output_level(float val);
    void set_input_level(float val);
    void sink_tx_abort();

    // Operator audio: the headset's devices and levels, push-to-talk, and
    // what of the channel the operator hears.
    void setChannelAudio(bool val);
    void setChannelAudioDV(bool val);
    void setChannelAudioDVCrypto(bool val);
    void operatorPtt(bool val);
    QVariantList get_operator_devices();
    QVariantList get_operator_input_devices();
    void start_operator_audio();
    void stop_operator_audio();
    void reinitialize_audio();
    void operator_play(QString filename);
    int set_operator_output_device(QString name, int rate);
    int set_operator_input_device(QString name, int rate);
    int set_operator_beep_level(float level);
    int set_operator_mic_level(float level);
    int set_operator_channel_level(float level);
    int set_operator_channel_mute(bool val);

    // Calls and transmissions. `type` of the selective-call slots: 1 Codan,
    // 2 Icom, 3 Vertex, anything else the open variant.
    int send_selective(int type, int preamble_len, QString to, QString from);
    int send_selective(int type, int preamble_len, QString to, QString from, QString network,
                       QVariantList channels);
    int send_test(int type, int preamble_len, QString to, QString from);
    int send_test(int type, int preamble_len, QString to, QString from, QString network,
                  QVariantList channels);
    int send_page(int type, int preamble_len, QString to, QString from, QString message);
    int send_page(int type, int preamble_len, QString to, QString from, QString message,
                  QString network, QVariantList channels);
    int send_location_req(int type, int preamble_len, QString to, QString from);
    int send_location_res(int type, int preamble_len, QString to, QString from, float lat,
                          float lon, int status);
    int send_emergency_location(int type, int preamble_len, QString to, QString from, float lat,
                                float lon, int status, QVariantList channels);
    int send_selective_revertive(int type);
    int send_test_revertive(int type);
    int send_cw(QString callsign, QString network, int wpm);
    int send_cw_hup(QString callsign, int wpm);
    int send_nocw_hup();
    int send_tune(QString channel, int msec);
    int send_ale_call(QString address, bool lqa_test, bool link_on_test_complete, bool ignore_lbt,
                      bool qsy_traffic);
    int send_ale_call(QString address, QString message, bool lqa_test, bool link_on_test_complete,
                      bool ignore_lbt, bool qsy_traffic);
    int send_ale_call(QString to, QString network, QVariantList chans, bool lqa_test,
                      bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic);
    int send_ale_call(QString to, QString message, QString network, QVariantList channels,
                      bool lqa_test, bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic,
                      bool linkOption);
    int send_ale_test(QString to, QString network, QVariantList chans);
    int send_hangup();
    int send_ale_sounding();
    int send_ale_sounding(QString network, QVariantList chans);
    int send_aqc_call(QString to, bool ignore_lbt, bool qsy_traffic);
    int send_aqc_call(QString to, QString network, QVariantList channels, bool ignore_lbt,
                      bool qsy_traffic);
    int send_aqc_call(QString to, QString message, bool ignore_lbt, bool qsy_traffic);
    int send_aqc_call(QString to, QString message, QString network, QVariantList channels,
                      bool ignore_lbt, bool qsy_traffic);
    int send_aqc_sounding();
    int send_aqc_sounding(QString network, QVariantList chans);

    // Link-controller commands (answered OK or ERR).
    int tx_abort();
    int scan_resume();

    // ALE-net import from a CSV file; `path` is a file dialog's URL. Emits
    // loadAleNetCsvResult before it returns.
    void loadAleNetCsv(QString path);

    // The command box (backend_stub_qt_cli.cpp): initCliCmds restores the
    // top-level commands, cliCmdQuery ranks the current choices against
    // what the operator typed (cliCmdResults), cliCmdExecute runs a picked
    // command: it acts and emits cliCmdDone, or offers the next step.
    void initCliCmds();
    void cliCmdQuery(QString pattern);
    void cliCmdExecute(QString args);

    // The operator log form (backend_stub_qt_logform.cpp): appends one CSV
    // row to the file at the file URL `path`, with a header when the file
    // is new. 0 when written, -1 when the file could not be written.
    int saveForm001(QString path, QString eventName, QString date, QString time, QString toCall,
                    QString toLocation, QString fromCall, QString fromLocation, QString sentReport,
                    QString recvReport, QString frequency, QString mode, QString notes);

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
    // The engine answered and refused the link (its token or the page's
    // origin): retrying the same will not help, the operator is told why.
    void ctrlRefused(QString reason);
    void gpsNoFix();
    void gpsFix(double lat, double lon);
    void newVersionAvailable(QString version, QString releaseNotes);

    // Database replies.
    // The answer to one new entry (NEW_CHANNEL, NEW_NETWORK, NEW_NET or
    // NEW_ADDRESS, `type`) or rewritten channel or network (MOD_CHANNEL,
    // MOD_NETWORK), beside the
    // signals below: whether it was stored, and the entry's name (for an
    // address, the address and its network) as the reply carries it back,
    // so a page that sent many at once can name each one the engine
    // refused.
    void entryAnswered(int type, bool ok, QString name, QString network);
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

    // Link-controller receptions and events. A reception record is a
    // fifteen-element list, a link record a twelve-element one.
    void messageReceived(QVariantList varlist);
    void inboundCall(QVariantList varlist, int groupSize, QString groupName, int type);
    void inboundMsg(QVariantList varlist, int groupSize, QString groupName);
    void scMessageReceived(QString event);
    void aleMessageReceived(QString event, bool toMe);
    void locationRequest(QString fromAddr);
    void locationMessage(QString toAddr, QString fromAddr, double lat, double lon);
    void emergencyLocationMessage(QString toAddr, QString fromAddr, double lat, double lon);
    void locationMessageError(QString toAddr, QString fromAddr, QString errormsg);
    void linked(QVariantList status);
    void callStatus(QVariantList status);
    void linkFailed(QString failmsg);
    void notInLink(double frequency);
    void lbtAbort(QString name, double freq);
    void lbtDetect(QString name, double freq);
    void userEventMessage(QString message);
    void userStatusMessage(QString message);
    void dtmTransferStatus(QString status, bool isRx);
    void lqaExchange(int berInbound, int sinadInbound, int berOutbound, int sinadOutbound);
    void aleTestSent(double frequency, bool handshake);
    void callDetect();
    void testSent();
    void callSent();
    void messageSent();
    void messageAcked();
    void messageResending();
    void cwIdSent();
    void revertiveSent();
    // The called station's revertive, heard after this station's own call.
    void revertiveHeard();
    void messageAbort();
    void sounding();
    void soundingComplete();
    void anycallLinking();
    void netcallLinking();
    void dtmMessageSent();
    void dtmMessageAbort();
    void aleHandshakeComplete();

    // Radio controller replies and events.
    void radioControllerError(QString errorstr);
    void radioControllerGetSerialDevices(QVariantList serialDevices);
    void radioControllerGetSupportedRadios(QVariantList supportedRadios);
    void channel(QString chname, QString netname, QString chmode, double frequency, bool voice);
    void catConnected();
    void catDisconnected();
    void scanning();
    void notScanning();
    void catError(QString msg);
    void catStatus(QString msg);
    void squelchChanged(QString squelch);
    void voiceModeChange(bool isVoice);
    void userScanMode(bool);
    void radioCaps(QVariantList caps);

    // Audio interface, encoder and decoder, log lines.
    void sinkGetDevices(QVariantList devices);
    void sourceGetDevices(QVariantList devices);
    void sinkError(QString errorstr);
    void encoderError(QString errorstr);
    void txComplete();
    void txActive();
    void txAbort();
    void audioInterfaceError();
    // The modem gave its sound card up; `serverGone`: its sound server went
    // away under a stream, and only a restart of the program brings it back
    // (otherwise the device did not open).
    void audioInterfaceFatal(bool serverGone);
    // The modem's sound card has started a stream (it opened, or opened
    // again after the radio was reopened or the card stalled).
    void audioInterfaceOpen();
    void appendLog(QString logstr);

    // ALE-net import.
    void loadAleNetCsvResult(bool valid, QString out, QString result);

    // The command box. `matches`: the prompt, then label and command pairs
    // (labels are rich text with the matched letters in bold).
    void cliCmdResults(QVariantList matches);
    void cliCmdDone();
    void cliSetScan(bool val);
    void guiLaunchCall(QString name, QString network, QString address, QString channel);
    void guiLaunchMessage(QString name, QString network, QString address, QString channel);
    void guiLaunchCheckProp(QString name, QString avatar, QString network, QString address);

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
    void onError(QAbstractSocket::SocketError error);
    void sendWsMessage(QByteArray msg);

private:
    // Reply handlers of the dispatcher, by family.
    void address_reply(int type, const std::string& data);
    void alenet_reply(int type, const std::string& data);
    void channel_reply(int type, const std::string& data);
    void lqa_reply(int type, const std::string& data);
    void network_reply(int type, const std::string& data);
    void settings_reply(int type, const std::string& data);
    // A setting written while reads of it are outstanding: those reads'
    // answers carry `value` (see setting_reads).
    void setting_written(const std::string& name, const std::string& value);
    void lc_reply(int type, const std::string& data);
    void rc_reply(int type, const std::string& data);
    void radio_event(int type, const std::string& data);
    void audio_reply(int type, const std::string& data);
    void codec_reply(int type, const std::string& data);
    void lc_reception(int type, const std::string& data);
    void lc_event(int type, const std::string& data);
    void log_event(const std::string& data);

    // Replaces the command table with a step's choices (label, command)
    // and emits them under `prompt`.
    void cli_offer(const QString& prompt, const std::vector<std::pair<QString, QString>>& choices);

    int lc_send(MessageType type, const std::function<void(::LinkControllerCtrlMsg&)>& fill);
    int rc_send_bool(MessageType type, bool value);
    int tx_send(MessageType type, int subtype,
                const std::function<void(::LinkControllerTxMsg&)>& fill);

    // The microphone thread's body: reads the headset while push-to-talk is
    // held (and one closing block after its release) and emits each frame
    // as sendToWsSocket, queued to the GUI thread.
    void operator_mic_audio_loop();

    struct codec_deleter {
        void operator()(CODEC2* c) const;
    };
    using codec_ptr = std::unique_ptr<CODEC2, codec_deleter>;
    // codec2 at 1200 bit/s, Gray-coded: 320 samples to 6 bytes.
    static codec_ptr new_voice_codec();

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
    bool link_up = false;  // between onConnected and onDisconnected
    QTimer reconnect_timer;
    bool scan_active = false;
    bool dark_mode = false;
    std::vector<Network> network_list;
    // Reads of each setting sent on the open link and not yet answered, in
    // the order sent (the engine answers one setting request after another).
    // A read asked before a write of the same setting holds the value written:
    // its answer, taken from the file before the write, would otherwise show
    // the old value after the operator's change. Should that write fail, the
    // window reads the stored values again.
    std::map<std::string, std::deque<std::optional<std::string>>> setting_reads;
    QStringList channel_labels;
    QStringList channel_label_names;                     // the channel of each label, in order
    std::vector<std::pair<QString, QString>> cli_table;  // the command box's choices
    QString cli_none;  // what the box says when its step offers or matches nothing
    std::atomic<bool> ptt{false};
    bool version_manager = true;
    bool full_screen = false;

    // Digital voice: one codec state per direction, so the microphone
    // thread's encoder and the GUI thread's decoder never share one.
    codec_ptr codec_tx;
    codec_ptr codec_rx;
    std::deque<unsigned char> rx_voice;  // coded bytes short of a frame
    // A digital-voice reception is in progress: its last bytes came at
    // this time and did not end it (GUI thread only).
    bool dv_receiving = false;
    std::chrono::steady_clock::time_point dv_last_bytes;
    std::function<void(const std::string&)> waterfall_feed;
    std::thread mic_thread;  // last: started once everything above exists
};

}  // namespace tavrel
