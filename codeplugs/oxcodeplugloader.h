// OxCodePlugLoader: the front end's one code plug, published to QML as
// "oxplug". The QML pages fill it from a code-plug file or a download and
// apply what its loaded flags allow, or fill it from the engine's settings
// and the front end's models and save it as a file.
//
// Every operation is a public slot called by QML on the Qt GUI thread, one
// at a time; no locks. Loads and saves return 0 or -1, whose message
// get_errorString returns. A load is all or nothing: it reads into a copy
// and the loader takes the copy only when the whole file was read, so a
// file with an error changes nothing but the error text. A download runs
// on a thread of its own while the GUI thread keeps serving events; the
// loader refuses a second load while one is under way. The download ends
// at once when cancelLoad is called or the application quits (which ends
// every event loop), so the GUI thread never waits for its time-out.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

#include "codeplug_data.h"
#include "codeplug_download.h"
#include "codeplug_format.h"

namespace tavrel {

class OxCodePlugLoader : public QObject {
    Q_OBJECT

public:
    using Mode = codeplug::Mode;
    using Channel = codeplug::Channel;
    using Band = codeplug::Band;
    using Network = codeplug::Network;
    using AleNet = codeplug::AleNet;
    using Address = codeplug::Address;
    using SelfAddress = codeplug::SelfAddress;
    using Key = codeplug::Key;
    using ReportingUrl = codeplug::ReportingUrl;

    explicit OxCodePlugLoader(QObject* parent = nullptr);
    ~OxCodePlugLoader() override;

    // Time-outs, size cap and trusted certificates of downloads (tests use
    // short time-outs and their own certificate).
    void setDownloadOptions(const codeplug::DownloadOptions& opt);
    const codeplug::DownloadOptions& downloadOptions() const { return download_options_; }

public Q_SLOTS:
    // Loading (file URL or download) and saving (file URL); 0 or -1.
    int loadCodePlug(const boost::property_tree::ptree& pt);
    int loadCodePlugWeb(QString url);
    int loadCodePlugFile(QString path);
    int saveCodePlug(const QString& path);
    int saveCodePlugSystem(const QString& path);
    int saveCodePlugDirectory(const QString& path);
    int saveCodePlugStation(const QString& path);
    int loadValue(const boost::property_tree::ptree& pt, const std::string& key, std::string& val);
    int getIntValue1(const std::string& pstr, int& val);
    int getFloatValue2(const std::string& pstr, double& val1, double& val2);

    QString get_errorString();

    QVariantList getChannelList();
    QVariantList getBandList();
    QVariantList getNetworkList();
    QVariantList getAleNetList();
    QVariantList getAddressList();
    QVariantList getSelfAddressList();
    QVariantList getKeyList();
    QVariantList getReportingUrlList();

    bool loaded_channels();
    bool loaded_controls();
    bool loaded_networks();
    bool loaded_directory();
    bool loaded_radio();
    bool loaded_audio();
    bool loaded_keys();
    bool loaded_urls();
    bool loaded_ale_nets();
    bool loaded_ale_self_addrs();
    bool loaded_bands();
    bool loaded_ale_net_members();
    bool loaded_location();
    bool loaded_modes();

    int get_auto_resume_time();
    int get_scan_allow();
    int get_auto_resume_mode();
    int get_ale_lqa_decay();
    int get_ale_lqa_window();
    int get_ale_ber();
    int get_ale_golay();
    int get_ale_retries();
    int get_ale_lqa_average();
    int get_ale_soundings();
    int get_cfg_lbt_mode();
    int get_ale_lqa_exchange();
    int get_ale_lqa_mapping();
    int get_cfg_lbt_period();
    int get_ale_amd_position();
    int get_ale_accept_all_call();
    int get_ale_accept_any_call();
    int get_ale_accept_wildcard_call();
    int get_ale_hangup_all_call();
    int get_cfg_respond_gps();
    int get_cfg_respond_ota();
    int get_ale_hangup_voice_call();
    int get_auto_resume_listen();
    int get_cfg_ptt_cutout_time();
    int get_ale_call_weighting();
    int get_ale_call_threshold();
    int get_ale_call_scan();
    int get_ale_call_scan_cycles();
    int get_cfg_in_call_timeout();
    int get_cfg_cw_id_speed();
    int get_cfg_selcall_in_call_preamble();
    int get_ale_call_response_timeout();
    int get_ale_call_ack_timeout();
    int get_aqc_use_allcall_preamble();
    int get_aqc_arq_response_timeout();
    int get_aqc_arq_retry_count();
    int get_ale_tune_preamble();
    int get_ale_vox_preamble();
    int get_ale_silence_preamble();
    int get_ale_global_enable_sounding();
    int get_ale_sound_on_hangup();
    int get_ale_sound_on_hangup_length();
    int get_cfg_reporting();
    int get_cfg_call_detect_threshold();
    QString get_cfg_selcall_emergency_call_address();

    void clearLists();
    void setChannelList(QVariantList names, QVariantList frequencies, QVariantList modes,
                        QVariantList scans, QVariantList txs, QVariantList band_rxs,
                        QVariantList band_txs, QVariantList traffics);
    void setBandList(QVariantList list);
    void clearNetworks();
    void clearAleNets();
    void addNetwork(QVariantList list);
    void addAleNet(QVariantList list);
    void setAddressList(QVariantList list);
    void setSelfAddressList(QVariantList callsignlist, QVariantList networklist,
                            QVariantList primarylist);
    void addReportingKey(QString name, QString value);
    void addReportingUrl(QString name, QString address);

    void set_auto_resume_time(int val);
    void set_scan_allow(int val);
    void set_auto_resume_mode(int val);
    void set_ale_lqa_decay(int val);
    void set_ale_lqa_window(int val);
    void set_ale_ber(int val);
    void set_ale_golay(int val);
    void set_ale_retries(int val);
    void set_ale_lqa_average(int val);
    void set_ale_soundings(int val);
    void set_cfg_lbt_mode(int val);
    void set_ale_lqa_exchange(int val);
    void set_ale_lqa_mapping(int val);
    void set_cfg_lbt_period(int val);
    void set_ale_amd_position(int val);
    void set_ale_accept_all_call(int val);
    void set_ale_accept_any_call(int val);
    void set_ale_accept_wildcard_call(int val);
    void set_ale_hangup_all_call(int val);
    void set_cfg_respond_gps(int val);
    void set_cfg_respond_ota(int val);
    void set_ale_hangup_voice_call(int val);
    void set_auto_resume_listen(int val);
    void set_cfg_ptt_cutout_time(int val);
    void set_ale_call_weighting(int val);
    void set_ale_call_threshold(int val);
    void set_ale_call_scan(int val);
    void set_ale_call_scan_cycles(int val);
    void set_cfg_in_call_timeout(int val);
    void set_cfg_cw_id_speed(int val);
    void set_cfg_selcall_in_call_preamble(int val);
    void set_ale_call_response_timeout(int val);
    void set_ale_call_ack_timeout(int val);
    void set_aqc_use_allcall_preamble(int val);
    void set_aqc_arq_response_timeout(int val);
    void set_aqc_arq_retry_count(int val);
    void set_ale_tune_preamble(int val);
    void set_ale_vox_preamble(int val);
    void set_ale_silence_preamble(int val);
    void set_ale_global_enable_sounding(int val);
    void set_ale_sound_on_hangup(int val);
    void set_ale_sound_on_hangup_length(int val);
    void set_cfg_reporting(int val);
    void set_cfg_call_detect_threshold(int val);
    void set_cfg_selcall_emergency_call_address(QString val);
    void set_radio_type(QString val);
    void set_ale_ptt_method(QString val);
    void set_ptt_serial_device(QString val);
    void set_cat_serial_device(QString val);
    void set_cat_serial_device_baud(QString val);
    void set_cat_serial_device_bits(QString val);
    void set_cat_serial_device_parity(QString val);
    void set_cat_serial_device_stopbits(QString val);
    void set_cat_serial_device_rtscts(QString val);
    void set_audio_input_device(QString val);
    void set_audio_output_device(QString val);
    void set_audio_input_level(QString val);
    void set_audio_output_level(QString val);
    void set_operator_audio_enable(bool val);
    void set_operator_audio_input_device(QString val);
    void set_operator_audio_output_device(QString val);
    void set_operator_audio_input_level(QString val);
    void set_operator_audio_output_level(QString val);
    void set_location_lat(double lat);
    void set_location_lon(double lon);
    void set_operator_grid(QString grid);
    double get_location_lat();
    double get_location_lon();
    QString get_operator_grid();
    QString get_radio_type();
    QString get_ale_ptt_method();
    QString get_ptt_serial_device();
    QString get_cat_serial_device();
    QString get_cat_serial_device_baud();
    QString get_cat_serial_device_bits();
    QString get_cat_serial_device_parity();
    QString get_cat_serial_device_stopbits();
    QString get_cat_serial_device_rtscts();
    QString get_audio_input_device();
    QString get_audio_output_device();
    QString get_audio_input_level();
    QString get_audio_output_level();
    bool get_operator_audio_enable();
    QString get_operator_audio_input_device();
    QString get_operator_audio_output_device();
    QString get_operator_audio_input_level();
    QString get_operator_audio_output_level();

    // Plain http downloads: off until the operator allows them.
    void set_allow_http_download(bool val);
    bool get_allow_http_download();

    // Ends the download under way at once: loadCodePlugWeb then returns -1
    // with "the download was cancelled" and the loader as it was. Nothing
    // when no download runs.
    void cancelLoad();

private:
    int save(const QString& path, codeplug::PlugKind kind);
    int load_text(const std::string& text, const std::string& name);

    codeplug::CodePlugData d_;
    codeplug::DownloadOptions download_options_;
    bool loading_ = false;
    // The running download's cancel, shared with its worker thread.
    std::shared_ptr<codeplug::DownloadCancel> cancel_;
};

}  // namespace tavrel
