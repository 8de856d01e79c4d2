// ALE link establishment messages: call probe, response or acknowledgement,
// leave link and sounding.
#include <algorithm>
#include <iostream>

#include "bus/log.h"
#include "mil_std_188_141a_encoder.h"

namespace tavrel {

namespace {

const char* const tag = "[MIL-STD-188-141B ALE]: ";

// Length check of the Part's builders; the address is outside text, so it is
// printed without its control characters.
bool address_too_long(const std::string& address, const char* what) {
    // True means refuse, so callers can chain the checks with ||. An address of exactly
    // max_address_chars passes, and so does an empty one, which this check leaves to the other
    // checks.
    if (address.size() <= mil_std_188_141a_encoder::max_address_chars) return false;
    TAVREL_LOGS(DEBUG) << what << strip_control(address) << std::endl;
    return true;
}

// Checked before any word is built, so a refused message logs no command
// lines; and a message without the own address would name no sender.
bool own_address_invalid(const std::string& from) {
    // string_validate38 returns 0 for text it accepts, so the empty string needs its own test
    // here.
    if (!from.empty() && string_validate38(from) == 0) return false;
    TAVREL_LOGS(ERROR) << "failed to build own address\n" << std::endl;
    return true;
}

}  // namespace

// Builds scan part, called address twice, optional commands and the closing TIS address in a local
// list, and hands it to queue_message only when all addresses were built. A return of -1 therefore
// queues nothing.
int mil_std_188_141a_encoder::encode_ale_call_probe(
    int scan_count, const std::string& to, const std::string& from, int lqa_ber, int lqa_sinad,
    int lqa_report, bool version_request, char version_comps, char version_formats,
    bool caps_request, bool freq_select, int freq, bool location_report, bool location_request,
    double lat, double lon, bool airborne, bool respond_and_wait, int respond_and_wait_time) {
    if (address_too_long(to, "Invalid To Address Len ")) return -1;
    if (address_too_long(from, "Invalid From Address Len ") || own_address_invalid(from)) return -1;
    // A negative count becomes 0 and one above 76 becomes 76, so the scan word goes out between 1
    // and 77 times.
    scan_count = std::clamp(scan_count, 0, 76);

    std::deque<int> words, called;
    // Built into its own list because it is inserted twice after the scan part. Doing it first
    // also refuses a bad address before any command encoder adds its log line.
    if (build_ale_address(ALE_TO, to, called) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build to address\n" << std::endl;
        return -1;
    }
    // Scan part: the first three characters, once per scan step and once more.
    build_ale_address(ALE_TO, to.substr(0, 3), words);
    // A copy is needed: words grows in the loop below, and a deque must not be given its own range
    // to insert.
    const std::deque<int> scan_word(words);
    for (int i = 0; i < scan_count; ++i)
        words.insert(words.end(), scan_word.begin(), scan_word.end());
    // For "ABCDEF" with scan_count 6, words 0 to 6 are TO ABC, words 7 to 10 are TO ABC, DATA DEF
    // twice, and the commands or the caller start at word 11.
    for (int i = 0; i < 2; ++i) words.insert(words.end(), called.begin(), called.end());

    // A position out of range adds a log line but no words, and the call goes out without it; a
    // negative frequency below does the same.
    if (location_report) {
        TAVREL_LOG(DEBUG, "**** ENCODING THE LOCATION REPORT");
        encode_ale_one_minute_location_cmd(lat, lon, location_request, airborne, words);
    }
    if (freq_select) encode_ale_freq_select_cmd(freq, words);
    if (version_request) encode_ale_version_request_word(version_comps, version_formats, words);
    if (caps_request) encode_ale_caps_request_word(words);
    if (respond_and_wait) encode_ale_resp_and_wait_cmd(respond_and_wait_time, words);
    // lqa_report is both the switch and a value: any non-zero number sends the word, but only its
    // lowest bit reaches the KA1 field, so 2 sends the word with that bit clear.
    if (lqa_report) encode_ale_lqa_word(lqa_ber, lqa_sinad, lqa_report, words);

    if (build_ale_address(ALE_TIS, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n" << std::endl;
        return -1;
    }
    queue_message(words, std::string(tag) + "TO [" + to + "] TIS [" + from + "]");
    return 0;
}

// Same scheme as the call probe but without a scan part, for a list of called addresses and with a
// choice of TIS or TWAS at the end. Words stay local until the last address is built.
int mil_std_188_141a_encoder::encode_ale_response_or_ack(
    int preamble, const std::vector<std::string>& to, const std::string& from, int lqa_ber,
    int lqa_sinad, int lqa_report, bool caps_request, bool caps_response, const capabilities& caps,
    bool version_request, char version_comps, char version_formats, bool version_response,
    const std::string& version_str, bool freq_select, int freq, bool location_report,
    bool location_request, double lat, double lon, bool airborne, bool respond_and_wait,
    int respond_and_wait_time) {
    if (address_too_long(from, "Invalid From Address Len ") || own_address_invalid(from)) return -1;
    // The check also keeps preamble a valid index for word_names in the log text at the end.
    if (preamble != ALE_TIS && preamble != ALE_TWAS) {
        TAVREL_LOGS(WARNING) << "Invalid From Address Type: " << preamble << std::endl;
        return -1;
    }
    // The peer reads the version text as message text: same rules as an AMD.
    std::string version_text;
    // Done before the first word is built: the command encoders append to log_lines at once, and a
    // refusal after them would leave lines for a message that was not queued.
    if (version_response && !prepare_amd_text(version_str, version_text)) return -1;
    std::deque<int> words;
    std::string listed;
    // Two passes over the called addresses; an address after one of exactly
    // three characters starts with REP, and that carries into the second pass.
    int next = ALE_TO;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& a : to) {
            // The first pass visits the whole list, so a long address anywhere in it stops the
            // message before any command is encoded.
            if (address_too_long(a, "Invalid To Address Len ")) return -1;
            if (build_ale_address(next, a, words) != 0) {
                TAVREL_LOGS(ERROR) << "failed to build address\n" << std::endl;
                return -1;
            }
            // {"ABC", "DEF"} gives TO ABC, REP DEF, REP ABC, REP DEF, while {"ABCDEF"} alone gives
            // TO ABC, DATA DEF twice, since six characters set the next start back to TO.
            next = a.size() == 3 ? ALE_REP : ALE_TO;
            // Collected in one pass only, so the log names each list entry once although it is
            // sent twice.
            if (pass == 1) listed += a + " ";
        }
    }
    if (lqa_report) encode_ale_lqa_word(lqa_ber, lqa_sinad, lqa_report, words);
    if (location_report) {
        TAVREL_LOG(DEBUG, "**** ENCODING THE LOCATION REPORT");
        encode_ale_one_minute_location_cmd(lat, lon, location_request, airborne, words);
    }
    if (respond_and_wait) encode_ale_resp_and_wait_cmd(respond_and_wait_time, words);
    if (freq_select) encode_ale_freq_select_cmd(freq, words);
    if (version_request) encode_ale_version_request_word(version_comps, version_formats, words);
    if (version_response) build_ale_words(ALE_CMD, version_text, words);
    if (caps_request) encode_ale_caps_request_word(words);
    if (caps_response) encode_ale_caps_response(caps, words);

    if (build_ale_address(preamble, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n" << std::endl;
        return -1;
    }
    queue_message(words, std::string(tag) + "TO [" + listed + "] " + word_names[preamble] + " [" +
                             from + "]");
    return 0;
}

// Sends the called address twice and closes with TWAS. Both copies start with TO, even for a
// three-character address, where encode_ale_response_or_ack would start the second with REP.
int mil_std_188_141a_encoder::encode_ale_leave_link(const std::string& to,
                                                    const std::string& from) {
    if (address_too_long(to, "Invalid To Address Len ")) return -1;
    if (address_too_long(from, "Invalid From Address Len ") || own_address_invalid(from)) return -1;
    std::deque<int> words;
    for (int i = 0; i < 2; ++i) {
        if (build_ale_address(ALE_TO, to, words) != 0) {
            TAVREL_LOGS(ERROR) << "failed to build to address\n" << std::endl;
            return -1;
        }
    }
    if (build_ale_address(ALE_TWAS, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n" << std::endl;
        return -1;
    }
    queue_message(words, std::string(tag) + "TO [" + to + "] TWS [" + from + "] LEAVING LINK");
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_sounding(int preamble, int count,
                                                  const std::string& from) {
    if (address_too_long(from, "Invalid From Address Len ") || own_address_invalid(from)) return -1;
    // Zero or a negative count still sends the address once.
    count = std::max(count, 1);
    if (preamble != ALE_TIS && preamble != ALE_TWAS) {
        TAVREL_LOGS(WARNING) << "Invalid ALE word type for sounding " << preamble << std::endl;
        return -1;
    }
    // The address is built once and then copied: "ABCDEF" with TIS and count 2 becomes TIS ABC,
    // DATA DEF, TIS ABC, DATA DEF.
    std::deque<int> one;
    if (build_ale_address(preamble, from, one) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n" << std::endl;
        return -1;
    }
    std::deque<int> words;
    for (int i = 0; i < count; ++i) words.insert(words.end(), one.begin(), one.end());
    queue_message(words, std::string(tag) + word_names[preamble] + " [" + from + "]");
    return 0;
}

}  // namespace tavrel
