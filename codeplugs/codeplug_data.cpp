// The tables that the reader and the writers share: the [Controls] names
// with their members and written numbers, and the [Radio] keys.
#include "codeplug_data.h"

namespace tavrel {
namespace codeplug {

// The reader calls this before anything else, so reading into a used object never appends to old
// records. The flags must fall with the lists: one left true would claim a section that the new
// file lacks. Controls and location keep their old values, so their flags alone tell whether the
// file carried them.
void CodePlugData::clear_lists() {
    modes_.clear();
    channels_.clear();
    bands_.clear();
    networks_.clear();
    ale_nets_.clear();
    addresses_.clear();
    self_addresses_.clear();
    keys_.clear();
    reporting_urls_.clear();
    // Reset here because the audio reader stops at the first absent key: a section that ends
    // before OperatorAudioEnable would otherwise keep the previous plug's setting.
    operator_audio_enable_ = 0;
    loaded_directory_ = loaded_radio_ = loaded_audio_ = loaded_keys_ = loaded_urls_ = false;
    loaded_controls_ = loaded_modes_ = loaded_channels_ = loaded_bands_ = false;
    loaded_networks_ = loaded_ale_nets_ = loaded_ale_net_members_ = false;
    loaded_ale_self_addrs_ = loaded_location_ = false;
}

using D = CodePlugData;

// The reader ignores the file's key and takes the first entry whose name begins the value: "ALE
// Call Scan Cycles,5" also begins with "ALE Call Scan", which in front would receive the 5. Names
// must match byte for byte, odd spellings included, since a value that matches none is skipped
// without an error. The bound stands in the header too; an entry too few would leave a null name,
// which the reader passes to strlen.
const ControlDef kControls[45] = {
    {"Auto Resume Time", &D::auto_resume_time_, 18},
    {"Scan Allow", &D::scan_allow_, 0},
    {"Auto Resume Mode", &D::auto_resume_mode_, 0},
    {"ALE LQA Decay", &D::ale_lqa_decay_, 1},
    {"ALE LQA Window", &D::ale_lqa_window_, 2},
    {"ALE BER", &D::ale_ber_, 3},
    {"ALE Golay", &D::ale_golay_, 4},
    {"ALE Retries", &D::ale_retries_, 5},
    {"ALE LQA Average", &D::ale_lqa_average_, 6},
    {"ALE Soundings", &D::ale_soundings_, 0},
    {"Cfg LBT Mode", &D::cfg_lbt_mode_, 19},
    {"ALE LQA Exchange", &D::ale_lqa_exchange_, 7},
    {"ALE LQA Mapping", &D::ale_lqa_mapping_, 8},
    {"Cfg LBT Period", &D::cfg_lbt_period_, 20},
    {"ALE AMD Position", &D::ale_amd_position_, 9},
    {"ALE Accept ALL Call", &D::ale_accept_all_call_, 10},
    {"ALE Accept ANY Call", &D::ale_accept_any_call_, 11},
    {"ALE Accept Wildcard Call", &D::ale_accept_wildcard_call_, 12},
    {"ALE Hangup ALL Call", &D::ale_hangup_all_call_, 13},
    {"Cfg Respond GPS", &D::cfg_respond_gps_, 21},
    {"Cfg Respond OTA", &D::cfg_respond_ota_, 22},
    {"ALE Hangup Voice Call", &D::ale_hangup_voice_call_, 0},
    {"Auto Resume Listen", &D::auto_resume_listen_, 0},
    {"Cfg PTT Cutout Time", &D::cfg_ptt_cutout_time_, 23},
    {"ALE Call Weighting", &D::ale_call_weighting_, 14},
    {"ALE Call Threshold", &D::ale_call_threshold_, 15},
    {"ALE Call Scan Cycles", &D::ale_call_scan_cycles_, 17},
    {"ALE Call Scan", &D::ale_call_scan_, 16},
    {"Cfg In Call Timeout", &D::cfg_in_call_timeout_, 24},
    {"Cfg CW ID Speed", &D::cfg_cw_id_speed_, 25},
    {"Cfg Selcall In Call Peamble", &D::cfg_selcall_in_call_preamble_, 26},
    {"ALE Call Response Timeout", &D::ale_call_response_timeout_, 27},
    {"ALE Call ACK Timeout", &D::ale_call_ack_timeout_, 28},
    {"AQC Use Allcall Preamble", &D::aqc_use_allcall_preamble_, 29},
    {"AQC ARQ Response Timeout", &D::aqc_arq_response_timeout_, 30},
    {"AQC ARQ Retries", &D::aqc_arq_retry_count_, 31},
    {"ALE Tune Preamble", &D::ale_tune_preamble_, 32},
    {"ALE VOX Preamble", &D::ale_vox_preamble_, 33},
    {"ALE Silence Preamble", &D::ale_silence_preamble_, 34},
    {"ALE Global Enable Sounding", &D::ale_global_enable_sounding_, 35},
    {"ALE Hangup Sound", &D::ale_sound_on_hangup_, 36},
    {"ALE Sound On Hangup Length", &D::ale_sound_on_hangup_length_, 37},
    {"Cfg Selcall Emergency Call Address", nullptr, 38},
    {"Cfg Reporting", &D::cfg_reporting_, 39},
    {"Cfg Call Detect Threshold", &D::cfg_call_detect_threshold_, 40},
};

// The reader looks each key up here by exact text, in an order of its own, and uses the entry
// found without a null check, so a key dropped or respelled here must change there too. The trial
// save that ends a read also blanks these members through this table.
const TextKey kRadioKeys[9] = {
    {"RadioType", &D::radio_type_},
    {"AlePttMethod", &D::ale_ptt_method_},
    {"PttSerialDevice", &D::ptt_serial_device_},
    {"CatSerialDevice", &D::cat_serial_device_},
    {"CatSerialDeviceBaud", &D::cat_serial_device_baud_},
    {"CatSerialDeviceBits", &D::cat_serial_device_bits_},
    {"CatSerialDeviceParity", &D::cat_serial_device_parity_},
    {"CatSerialDeviceStopbits", &D::cat_serial_device_stopbits_},
    {"CatSerialDeviceRtscts", &D::cat_serial_device_rtscts_},
};

}  // namespace codeplug
}  // namespace tavrel
