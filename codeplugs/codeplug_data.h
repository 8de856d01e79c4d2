// The in-memory code plug: one whole station configuration as the loader
// holds it (general header, integer controls, radio and audio texts,
// location and the record lists), the record types, and the table of the
// [Controls] section that the reader and the writers share.
//
// Plain values without Qt's meta-object, so the reader and the writers can
// work on a copy: a load fills a scratch copy and the loader takes it only
// when the whole file was read (see oxcodeplugloader.h). Used on the Qt GUI
// thread only; no locks.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <string>

namespace tavrel {
namespace codeplug {

// One operating mode (read from files, never written).
struct Mode {
    QString name;
    int bandwidth = 0;
};

// One radio channel. The six extra fields only travel to the pages.
struct Channel {
    QString name = QStringLiteral("NO NAME");
    int frequency = 0;
    QString extra_text = QStringLiteral("NONE");
    QString mode = QStringLiteral("USB");
    bool scan = false;
    int extra_number_1 = 6;
    bool extra_flag_1 = true;
    int extra_number_2 = 10;
    bool extra_flag_2 = false;
    bool extra_flag_3 = false;
    bool tx = false;
    bool traffic = false;
};

// One frequency band.
struct Band {
    QString name = QStringLiteral("NO NAME");
    int start_frequency = 0;
    int stop_frequency = 0;
    bool rx_enable = true;
    bool tx_enable = true;
};

// One scan network; channels holds the names of its channels in order.
struct Network {
    QString name;
    bool scan_enable = false;
    int type = 0;
    int dwell_time = 0;
    int sound_interval = 0;
    int preamble = 0;
    QString report_system;
    bool voice = false;
    bool tx = false;
    bool filter = false;
    QStringList channels;
};

// One ALE net with its member addresses.
struct AleNet {
    QString name;
    QString address;
    QString network;
    int link = 0;
    bool response = false;
    int tune_time = 0;
    QStringList members;
};

// One directory entry: addresses holds ","-separated groups of
// ";"-separated addresses, the i-th group used on the i-th name of networks.
struct Address {
    QString name;
    QString title;
    QString addresses;
    QString networks;
};

struct SelfAddress {
    QString address;
    QString network;
    bool primary = false;
};

// A named reporting key: a secret, never printed.
struct Key {
    QString name;
    QString value;
};

struct ReportingUrl {
    QString name;
    QString address;
};

struct CodePlugData {
    bool loaded_directory_ = false;
    bool loaded_radio_ = false;
    bool loaded_audio_ = false;
    bool loaded_keys_ = false;
    bool loaded_urls_ = false;
    bool loaded_controls_ = false;
    bool loaded_modes_ = false;
    bool loaded_channels_ = false;
    bool loaded_bands_ = false;
    bool loaded_networks_ = false;
    bool loaded_ale_nets_ = false;
    bool loaded_ale_net_members_ = false;
    bool loaded_ale_self_addrs_ = false;
    bool loaded_location_ = false;

    std::string version_, date_, format_version_, created_, comment_;
    std::string error_string_;

    int auto_resume_time_ = 0;
    int scan_allow_ = 0;
    int auto_resume_mode_ = 0;
    int ale_lqa_decay_ = 0;
    int ale_lqa_window_ = 0;
    int ale_ber_ = 0;
    int ale_golay_ = 0;
    int ale_retries_ = 0;
    int ale_lqa_average_ = 0;
    int ale_soundings_ = 0;
    int cfg_lbt_mode_ = 0;
    int ale_lqa_exchange_ = 0;
    int ale_lqa_mapping_ = 0;
    int cfg_lbt_period_ = 0;
    int ale_amd_position_ = 0;
    int ale_accept_all_call_ = 0;
    int ale_accept_any_call_ = 0;
    int ale_accept_wildcard_call_ = 0;
    int ale_hangup_all_call_ = 0;
    int cfg_respond_gps_ = 0;
    int cfg_respond_ota_ = 0;
    int ale_hangup_voice_call_ = 0;
    int auto_resume_listen_ = 0;
    int cfg_ptt_cutout_time_ = 0;
    int ale_call_weighting_ = 0;
    int ale_call_threshold_ = 0;
    int ale_call_scan_ = 0;
    int ale_call_scan_cycles_ = 0;
    int cfg_in_call_timeout_ = 0;

    double location_lat_ = 0.0;
    double location_lon_ = 0.0;
    std::string operator_grid_;

    int cfg_cw_id_speed_ = 0;
    int cfg_selcall_in_call_preamble_ = 0;
    int ale_call_response_timeout_ = 0;
    int ale_call_ack_timeout_ = 0;
    int aqc_use_allcall_preamble_ = 0;
    int aqc_arq_response_timeout_ = 0;
    int aqc_arq_retry_count_ = 0;
    int ale_tune_preamble_ = 0;
    int ale_vox_preamble_ = 0;
    int ale_silence_preamble_ = 0;
    int ale_global_enable_sounding_ = 0;
    int ale_sound_on_hangup_ = 0;
    int ale_sound_on_hangup_length_ = 0;
    int cfg_reporting_ = 0;
    int cfg_call_detect_threshold_ = 0;

    QString cfg_selcall_emergency_call_address_;

    QList<Mode> modes_;
    QList<Channel> channels_;
    QList<Band> bands_;
    QList<Network> networks_;
    QList<AleNet> ale_nets_;
    QList<Address> addresses_;
    QList<SelfAddress> self_addresses_;
    QList<Key> keys_;
    QList<ReportingUrl> reporting_urls_;

    QString radio_type_, ale_ptt_method_, ptt_serial_device_, cat_serial_device_,
        cat_serial_device_baud_, cat_serial_device_bits_, cat_serial_device_parity_,
        cat_serial_device_stopbits_, cat_serial_device_rtscts_;
    QString audio_input_device_, audio_output_device_, audio_input_level_, audio_output_level_;
    int operator_audio_enable_ = 0;
    QString operator_audio_input_device_, operator_audio_output_device_,
        operator_audio_input_level_, operator_audio_output_level_;

    // Empties the nine lists, clears the fourteen flags and the operator
    // audio; controls, texts, location and the header stay.
    void clear_lists();
};

// One entry of the [Controls] table. member is null for the emergency call
// address, the one control held as text; written_as is the N of the key
// "Control" + N that the writers use, 0 for the five never written.
struct ControlDef {
    const char* name;
    int CodePlugData::*member;
    int written_as;
};

// The 45 controls in the order in which the reader matches a value's
// beginning against their names ("ALE Call Scan Cycles" before "ALE Call
// Scan").
extern const ControlDef kControls[45];

// The radio and audio keys with the members they fill, in written order.
struct TextKey {
    const char* key;
    QString CodePlugData::*member;
};
extern const TextKey kRadioKeys[9];

}  // namespace codeplug
}  // namespace tavrel
