// The loader's scalar slots: the 44 integer controls, the texts, the
// location, the loaded flags and the error text, each a plain read or store.
#include "oxcodeplugloader.h"

#include <iostream>

#include "bus/log.h"

namespace tavrel {

OxCodePlugLoader::OxCodePlugLoader(QObject* parent) : QObject(parent) {}

OxCodePlugLoader::~OxCodePlugLoader() = default;

// Replaces the whole option set, allow_http included, so a set_allow_http_download call made
// earlier is overwritten. Call this first and adjust the single flag afterwards.
void OxCodePlugLoader::setDownloadOptions(const codeplug::DownloadOptions& opt) {
    download_options_ = opt;
}

// Changes one field of the stored options and leaves the rest as setDownloadOptions set them.
void OxCodePlugLoader::set_allow_http_download(bool val) { download_options_.allow_http = val; }
bool OxCodePlugLoader::get_allow_http_download() { return download_options_.allow_http; }

QString OxCodePlugLoader::get_errorString() { return QString::fromStdString(d_.error_string_); }

// The loaded flags can only be read here. None of the setters below touches them, so storing a
// value by hand does not mark its section as loaded.
bool OxCodePlugLoader::loaded_channels() { return d_.loaded_channels_; }
bool OxCodePlugLoader::loaded_controls() { return d_.loaded_controls_; }
bool OxCodePlugLoader::loaded_networks() { return d_.loaded_networks_; }
bool OxCodePlugLoader::loaded_directory() { return d_.loaded_directory_; }
bool OxCodePlugLoader::loaded_radio() { return d_.loaded_radio_; }
bool OxCodePlugLoader::loaded_audio() { return d_.loaded_audio_; }
bool OxCodePlugLoader::loaded_keys() { return d_.loaded_keys_; }
bool OxCodePlugLoader::loaded_urls() { return d_.loaded_urls_; }
bool OxCodePlugLoader::loaded_ale_nets() { return d_.loaded_ale_nets_; }
bool OxCodePlugLoader::loaded_ale_self_addrs() { return d_.loaded_ale_self_addrs_; }
bool OxCodePlugLoader::loaded_bands() { return d_.loaded_bands_; }
bool OxCodePlugLoader::loaded_ale_net_members() { return d_.loaded_ale_net_members_; }
bool OxCodePlugLoader::loaded_location() { return d_.loaded_location_; }
bool OxCodePlugLoader::loaded_modes() { return d_.loaded_modes_; }

// The stem is pasted into both method names and the field name: CONTROL(ale_ber) defines
// get_ale_ber and set_ale_ber over d_.ale_ber_. The setter stores any int without a range check,
// so limits are up to the caller.
#define CONTROL(stem)                                         \
    int OxCodePlugLoader::get_##stem() { return d_.stem##_; } \
    void OxCodePlugLoader::set_##stem(int val) { d_.stem##_ = val; }
// The order of this list has no effect on a saved plug: the writer takes each ControlN number from
// the written_as entry in kControls.
CONTROL(auto_resume_time)
CONTROL(scan_allow)
CONTROL(auto_resume_mode)
CONTROL(ale_lqa_decay)
CONTROL(ale_lqa_window)
CONTROL(ale_ber)
CONTROL(ale_golay)
CONTROL(ale_lqa_average)
CONTROL(ale_soundings)
CONTROL(cfg_lbt_mode)
CONTROL(ale_lqa_exchange)
CONTROL(ale_lqa_mapping)
CONTROL(cfg_lbt_period)
CONTROL(ale_amd_position)
CONTROL(ale_accept_all_call)
CONTROL(ale_accept_any_call)
CONTROL(ale_accept_wildcard_call)
CONTROL(ale_hangup_all_call)
CONTROL(cfg_respond_gps)
CONTROL(cfg_respond_ota)
CONTROL(ale_hangup_voice_call)
CONTROL(auto_resume_listen)
CONTROL(cfg_ptt_cutout_time)
CONTROL(ale_call_weighting)
CONTROL(ale_call_threshold)
CONTROL(ale_call_scan)
CONTROL(ale_call_scan_cycles)
CONTROL(cfg_in_call_timeout)
CONTROL(cfg_cw_id_speed)
CONTROL(cfg_selcall_in_call_preamble)
CONTROL(ale_call_response_timeout)
CONTROL(ale_call_ack_timeout)
CONTROL(aqc_use_allcall_preamble)
CONTROL(aqc_arq_response_timeout)
CONTROL(aqc_arq_retry_count)
CONTROL(ale_tune_preamble)
CONTROL(ale_vox_preamble)
CONTROL(ale_silence_preamble)
CONTROL(ale_global_enable_sounding)
CONTROL(ale_sound_on_hangup)
CONTROL(ale_sound_on_hangup_length)
CONTROL(cfg_reporting)
CONTROL(cfg_call_detect_threshold)
#undef CONTROL

int OxCodePlugLoader::get_ale_retries() { return d_.ale_retries_; }
// Kept out of the CONTROL list because this setter also logs the value once it is stored.
void OxCodePlugLoader::set_ale_retries(int val) {
    d_.ale_retries_ = val;
    TAVREL_LOGS(DEBUG) << ": " << val << std::endl;
}

QString OxCodePlugLoader::get_cfg_selcall_emergency_call_address() {
    return d_.cfg_selcall_emergency_call_address_;
}
// Takes any text, but the writer refuses to save an address that holds a comma or a line break, or
// that ends in white space.
void OxCodePlugLoader::set_cfg_selcall_emergency_call_address(QString val) {
    d_.cfg_selcall_emergency_call_address_ = val;
}

// Same pattern as CONTROL for QString fields. Numeric settings such as audio_input_level also stay
// text here, with no parsing or check.
#define TEXT(name)                                                \
    QString OxCodePlugLoader::get_##name() { return d_.name##_; } \
    void OxCodePlugLoader::set_##name(QString val) { d_.name##_ = val; }
TEXT(radio_type)
TEXT(ale_ptt_method)
TEXT(ptt_serial_device)
TEXT(cat_serial_device)
TEXT(cat_serial_device_baud)
TEXT(cat_serial_device_bits)
TEXT(cat_serial_device_parity)
TEXT(cat_serial_device_stopbits)
TEXT(cat_serial_device_rtscts)
TEXT(audio_input_device)
TEXT(audio_output_device)
TEXT(audio_input_level)
TEXT(audio_output_level)
TEXT(operator_audio_input_device)
TEXT(operator_audio_output_device)
TEXT(operator_audio_input_level)
TEXT(operator_audio_output_level)
#undef TEXT

bool OxCodePlugLoader::get_operator_audio_enable() { return d_.operator_audio_enable_ != 0; }
// The field is an integer that the writer prints as a number. The getter takes any nonzero value
// as true, while this stores only 1 or 0, so a held 2 reads as true and becomes 1 when set back.
void OxCodePlugLoader::set_operator_audio_enable(bool val) {
    d_.operator_audio_enable_ = val ? 1 : 0;
}

// Stored unchecked; the writer judges the pair on saving. A latitude of 91 with a finite longitude
// makes the save fail, while NaN, or 0.0000004, which rounds to 0.000000 at six decimals, just
// leaves the coordinates out.
void OxCodePlugLoader::set_location_lat(double lat) { d_.location_lat_ = lat; }
void OxCodePlugLoader::set_location_lon(double lon) { d_.location_lon_ = lon; }
double OxCodePlugLoader::get_location_lat() { return d_.location_lat_; }
double OxCodePlugLoader::get_location_lon() { return d_.location_lon_; }

void OxCodePlugLoader::set_operator_grid(QString grid) { d_.operator_grid_ = grid.toStdString(); }
// An empty grid reads as "--". Passing that back to the setter stores the two dashes literally,
// which is harmless on saving because the writer leaves out both forms.
QString OxCodePlugLoader::get_operator_grid() {
    return d_.operator_grid_.empty() ? QStringLiteral("--")
                                     : QString::fromStdString(d_.operator_grid_);
}

}  // namespace tavrel
