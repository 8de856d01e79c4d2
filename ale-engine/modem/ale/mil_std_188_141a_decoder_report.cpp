/*
 * Copies ALE decoder results into DecoderMsg protobuf messages and a text log line. message() and
 * message_log_line() work only from a finished decoded_message record, while abort() and
 * detection() read frequency and timestamp from the decoder itself and so report what it holds at
 * the moment of the call. Nothing is kept between calls. The logical channel and the id come from
 * the caller and are passed through unchecked.
 */
#include "mil_std_188_141a_decoder_report.h"

#include <iomanip>
#include <sstream>

#include "ale_words.h"
#include "bus/log.h"

namespace tavrel {

namespace ale_report {

using record = tavrel::mil_std_188_141a_decoder::decoded_message;

DecoderMsg message(const record& m, const std::string& id, int logical_channel) {
    // Mode 2 marks an AQC-ALE record. The flag decides three things that must agree: the report
    // type, selcall type 5 instead of 6, and whether a resource type is reported.
    const bool aqc = m.call_mode == 2;
    DecoderMsg d;
    d.set_type(aqc ? DEC_MIL_STD_188_141A_AQC : DEC_MIL_STD_188_141A_ALE);
    d.set_logical_channel(logical_channel);
    for (const auto& a : m.to_addresses) d.add_to_address(a);
    d.set_location_report(m.location_report);
    d.set_location_request(m.location_request);
    d.set_location_abn(m.location_abn);
    d.set_location_lat(m.location_lat);
    d.set_location_lon(m.location_lon);
    d.set_version_requested(m.version_requested);
    d.set_version_response(m.version_response);
    d.set_caps_requested(m.caps_requested);
    d.set_caps_response(m.caps_response);
    d.set_freq_select(m.freq_select);
    d.set_freq_designator(m.freq_designator);
    d.set_respond_and_wait(m.respond_and_wait);
    d.set_respond_and_wait_time(m.respond_and_wait_time);
    // mutable_caps() creates the submessage merely by being called, so it stays behind the flag;
    // without a capabilities response the field remains unset.
    if (m.caps_response) {
        *d.mutable_caps() = tavrel::to_caps(m.caps);
    }
    d.set_sound_samples(m.sound_samples);
    if (aqc) d.set_resource_type(m.inlink_resource);
    if (!m.from_address.empty()) d.set_from_address(m.from_address);
    if (!m.message.empty()) d.set_message(m.message);
    d.set_message_type(120);
    d.set_selcall_type(aqc ? 5 : 6);
    d.set_from_address_type(m.from_address_type);
    d.set_ber(m.ber);
    d.set_sinad(m.sinad);
    d.set_frequency(m.frequency);
    d.set_timestamp(m.timestamp);
    d.set_id(id);
    d.set_aqc_ack(m.got_ack);
    d.set_aqc_nak(m.got_nak);
    d.set_aqc_im_inlink(m.im_inlink);
    d.set_aqc_link_terminate(m.link_terminate);
    // At most one of these two is true. ack_this says that an answer is due and nak_this chooses
    // which: with both set, should_ack is false and should_nak is true; with ack_this clear, both
    // are false whatever nak_this holds.
    d.set_aqc_should_ack(m.ack_this && !m.nak_this);
    d.set_aqc_should_nak(m.ack_this && m.nak_this);
    d.set_dtm_null(m.dtm_null);
    d.set_dtm_kd1(m.dtm_kd1 != 0);
    d.set_dtm_kd2(m.dtm_kd2 != 0);
    d.set_lqa_ka1(m.lqa_ka1 != 0);
    d.set_lqa_report(m.lqa_report);
    d.set_lqa_ber(m.lqa_ber);
    d.set_lqa_sinad(m.lqa_sinad);
    return d;
}

std::string message_log_line(const record& m, const std::string& id) {
    std::ostringstream s;
    // std::fixed and the precision stay in force for the rest of the stream, so any floating-point
    // value printed further down also gets six decimals, not only the frequency.
    s << time_of_day_stamp() << "[" << id << "][FRQ " << std::fixed << std::setprecision(6)
      << m.frequency << "][MIL-STD-188-141B " << (m.call_mode == 2 ? "AQC" : "ALE") << "]: ";
    if (!m.to_addresses.empty()) {
        s << " TO [";
        for (const auto& a : m.to_addresses) s << a << " ";
        s << "] ";
    }
    s << m.from_address_type << " [" << m.from_address << "] " << tavrel::strip_control(m.message)
      << " BER " << m.ber << " SINAD " << m.sinad << "\n";
    return s.str();
}

DecoderMsg abort(const tavrel::mil_std_188_141a_decoder& dec, int logical_channel) {
    DecoderMsg d;
    d.set_type(DEC_ALE_DECODER_ABORT_EVENT);
    d.set_logical_channel(logical_channel);
    d.set_frequency(dec.getDecodeFrequency());
    d.set_timestamp(dec.getDecodeTimestamp());
    // No decoded record exists at an abort to tell AQC from ALE, so the value is fixed at the one
    // message() uses for plain ALE.
    d.set_selcall_type(6);
    return d;
}

bool detection(tavrel::mil_std_188_141a_decoder& dec, int result, int logical_channel,
               DecoderMsg& out) {
    // The caller may reuse one DecoderMsg, so old fields are dropped first. This happens before
    // the result is examined: after a false return, out holds the channel and nothing else.
    out.Clear();
    out.set_logical_channel(logical_channel);
    if (result == tavrel::mil_std_188_141a_decoder::RESULT_WORD) {
        out.set_type(DEC_DECODER_CALL_DETECT_EVENT);
        std::string address;
        dec.LastAddress(address);
        switch (dec.LastWordType()) {
            // Only a TO word puts its address into the report. TWAS and TIS give just the type,
            // and other word types, such as DATA or REP, come out as UNK.
            case tavrel::ALE_TO:
                out.set_call_type("TO");
                out.set_call_address(address);
                break;
            case tavrel::ALE_TWAS:
                out.set_call_type("TWS");
                break;
            case tavrel::ALE_TIS:
                out.set_call_type("TIS");
                break;
            default:
                out.set_call_type("UNK");
                break;
        }
    } else if (result == tavrel::mil_std_188_141a_decoder::RESULT_ACTIVITY) {
        out.set_type(DEC_DECODER_CHAN_DETECT_EVENT);
    } else {
        return false;
    }
    out.set_frequency(dec.getDecodeFrequency());
    out.set_timestamp(dec.getDecodeTimestamp());
    out.set_selcall_type(6);
    return true;
}

}  // namespace ale_report

}  // namespace tavrel
