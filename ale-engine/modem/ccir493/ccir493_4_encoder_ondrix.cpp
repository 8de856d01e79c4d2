// Ondrix calls: CCIR 493-4 calls between alphanumeric addresses (each
// character sent as the symbol of its ASCII code) that carry the
// identification tag of the calling station (ondrix_signature.h).
//
// Besides the code table, the builders refuse what the receiving decoder
// cannot read back: address characters that end an address there
// ("d", "f", "h", "t", "u", "y", "z", "}"), called addresses over six
// characters on the calls it decodes, and page texts longer than it keeps.
#include <cstdio>
#include <cstring>

#include "bus/log.h"
#include "ccir493_4_encoder.h"
#include "ccir493_4_encoder_call.h"

namespace tavrel {

using namespace ccir493_4;

namespace {

// Runs first in each builder, because the log line, strlen and the character loops all read
// through both pointers. An empty string passes; only NULL is refused.
bool addresses_present(const char* to, const char* own) {
    if (!to) {
        TAVREL_LOGF(ERROR, "%s", "ERROR: ToAddr is NULL!\n");
        return false;
    }
    if (!own) {
        TAVREL_LOGF(ERROR, "%s", "ERROR: OwnAddr is NULL!\n");
        return false;
    }
    return true;
}

// The limits are inclusive: an address of exactly to_max or own_max characters passes. strlen
// needs both pointers valid, so addresses_present must have succeeded before.
bool lengths_ok(const char* to, const char* own, size_t to_max, size_t own_max) {
    if (std::strlen(to) > to_max) {
        TAVREL_LOGF(WARNING, "Invalid To Address Len %s\n", to);
        return false;
    }
    if (std::strlen(own) > own_max) {
        TAVREL_LOGF(WARNING, "Invalid From Address Len %s\n", own);
        return false;
    }
    return true;
}

// Characters with a code word that do not end the address at the receiver.
bool address_chars_ok(const char* a) {
    for (const char* c = a; *c; ++c) {
        // Through unsigned char a byte above 127 stays positive (128 to 255) where char is signed,
        // so the two lookups never get a negative code.
        int s = static_cast<unsigned char>(*c);
        if (!is_symbol(s) || is_address_terminator(s)) {
            TAVREL_LOGF(WARNING, "Invalid character in address: code %d\n", s);
            return false;
        }
    }
    return true;
}

// One symbol per character, the value being its character code: "A1" gives 65, 49. No check is
// made here; address_chars_ok has to run first.
std::vector<int> chars(const char* a) {
    std::vector<int> v;
    for (const char* c = a; *c; ++c) v.push_back(static_cast<unsigned char>(*c));
    return v;
}

// For the log only. The call itself is built from the addresses as passed in.
std::string ondrix_address_line(const char* to, const char* own) {
    return tavrel::strip_control(std::string("TO [") + to + "] De [" + own + "]");
}

}  // namespace

int ccir493_4_encoder::ondrix_privhash(const char* address, char k1, char k2, char* p1, char* p2) {
    if (!address || !p1 || !p2) return -1;
    // A copy, so that k1 and k2 replace the keys for this one computation and the encoder's own
    // ondrix_params stay as they are.
    ondrix::signature_params p = ondrix_params;
    // Undoes the narrowing to char in ondrix_queue: a key of 200 arrives as -56 where char is
    // signed and is 200 again here.
    p.k1 = static_cast<unsigned char>(k1);
    p.k2 = static_cast<unsigned char>(k2);
    int a, b;
    // On failure *p1 and *p2 are left unwritten, so the caller may use them only after a return of
    // 0.
    if (ondrix::signature(address, p, &a, &b) != 0) return -1;
    *p1 = static_cast<char>(a);
    *p2 = static_cast<char>(b);
    TAVREL_LOGF(DEBUG, "P1=%d P2=%d\n", a, b);
    return 0;
}

// DX sequence: format, TO, 100, OWN, middle (ending with the subtype's
// closing symbol), P1, P2, then `end` three times.
int ccir493_4_encoder::ondrix_queue(const char* sig, unsigned ms, const char* to, const char* own,
                                    int format, const std::vector<int>& middle, int end) {
    // Every check comes before queue(), so a call refused here has added nothing to the
    // transmission.
    if (!address_chars_ok(to) || !address_chars_ok(own)) return -1;
    char p1, p2;
    // The tag is computed from the calling station's address and ondrix_params; neither the called
    // address nor the middle is passed in.
    if (ondrix_privhash(own, static_cast<char>(ondrix_params.k1),
                        static_cast<char>(ondrix_params.k2), &p1, &p2) != 0) {
        TAVREL_LOGF(ERROR, "%s", "Failed to encode privacy hash\n");
        return -1;
    }
    // Example: to "AB", own "C" and a middle of one closing symbol give format, 65, 66,
    // sym_category, 67, closing symbol, P1, P2 and three times `end`, 11 symbols in all. Callers
    // pass as `end` the same symbol that closes their middle, so it is sent once before the tag
    // and three times after it.
    std::vector<int> dx = {format};
    for (int v : chars(to)) dx.push_back(v);
    dx.push_back(sym_category);
    for (int v : chars(own)) dx.push_back(v);
    dx.insert(dx.end(), middle.begin(), middle.end());
    dx.insert(dx.end(), {int(p1), int(p2), end, end, end});
    call c(ms);
    c.interleave(dx);
    return queue(c, sig);
}

int ccir493_4_encoder::encode_ondrix_selcall(unsigned ms, const char* to, const char* own) {
    if (!addresses_present(to, own)) return -1;
    log("ENCODE ONDRIX SELECTIVE");
    log(ondrix_address_line(to, own));
    // Both addresses are held to ondrix_to_max here, whereas test calls and pages allow the
    // calling one ondrix_from_max. The log lines are already written, so a refused call still
    // shows in the log.
    if (!lengths_ok(to, own, ondrix_to_max, ondrix_to_max)) return -1;
    return ondrix_queue(
        "int ccir493_4_encoder::encode_ondrix_selcall(unsigned int, const char *, const char *)",
        ms, to, own, fmt_ondrix_selective, {sym_eos}, sym_eos);
}

int ccir493_4_encoder::encode_ondrix_testcall(unsigned ms, const char* to, const char* own) {
    if (!addresses_present(to, own)) return -1;
    log("ENCODE CORVANE TEST CALL");
    log(ondrix_address_line(to, own));
    // Signed long matches the %ld formats and the casts of the limits below.
    long tl = long(std::strlen(to)), ol = long(std::strlen(own));
    TAVREL_LOGF(DEBUG, "To Address Len %ld\nFrom Address Len %ld\n", tl, ol);
    // The receiver keeps six characters of a called address.
    if (tl > long(ondrix_to_max)) {
        TAVREL_LOGF(WARNING, "Invalid To Address Len %ld\n", tl);
        return -1;
    }
    if (ol > long(ondrix_from_max)) {
        TAVREL_LOGF(WARNING, "Invalid From Address Len %ld\n", ol);
        return -1;
    }
    TAVREL_LOGF(DEBUG, "to %s from %s\n", to, own);
    return ondrix_queue(
        "int ccir493_4_encoder::encode_ondrix_testcall(unsigned int, const char *, const char *)",
        ms, to, own, fmt_ondrix_test, {sym_eos}, sym_eos);
}

int ccir493_4_encoder::encode_ondrix_pagecall(unsigned ms, const char* to, const char* own,
                                              const char* message, bool ack) {
    static const char* sig =
        "int ccir493_4_encoder::encode_ondrix_pagecall(unsigned int, const char *, const char "
        "*, const char *, bool)";
    if (!addresses_present(to, own)) return -1;
    // Must come before strlen. An empty message is accepted and leaves a middle of marker,
    // category and closing symbol.
    if (!message) {
        TAVREL_LOGF(ERROR, "%s", "ERROR: message is NULL!\n");
        return -1;
    }
    log("ENCODE CORVANE PAGE CALL");
    log(ondrix_address_line(to, own));
    size_t n = std::strlen(message);
    if (n > ondrix_page_max) {
        TAVREL_LOGF(WARNING, "%s: message length (%d) exceeds max message size\n", sig, int(n));
        return -1;
    }
    if (!lengths_ok(to, own, ondrix_to_max, ondrix_from_max)) return -1;
    // This choice is the only trace of `ack` in the call. It both closes the middle and is
    // repeated after the tag, so the two places cannot disagree.
    const int e = ack ? sym_eos : sym_emergency;
    std::vector<int> middle = {sym_page_marker, sym_category};
    // Message characters are sent shifted down by 27, unlike address characters, which go out
    // unshifted: 'A' (65) becomes 38 and a space (32) becomes 5.
    for (size_t i = 0; i < n; ++i)
        middle.push_back(int(static_cast<unsigned char>(message[i])) - 27);
    middle.push_back(e);
    return ondrix_queue(sig, ms, to, own, fmt_ondrix_test, middle, e);
}

// Shares format and first marker with a page; the second middle symbol, sym_ack_marker in place of
// sym_category, tells them apart. It closes with sym_emergency, as a page sent with `ack` false
// does.
int ccir493_4_encoder::encode_ondrix_pagecall_ack(unsigned ms, const char* to, const char* own) {
    if (!addresses_present(to, own)) return -1;
    log("ENCODE CORVANE PAGE ACK");
    if (!lengths_ok(to, own, ondrix_to_max, ondrix_from_max)) return -1;
    return ondrix_queue(
        "int ccir493_4_encoder::encode_ondrix_pagecall_ack(unsigned int, const "
        "char *, const char *)",
        ms, to, own, fmt_ondrix_test, {sym_page_marker, sym_ack_marker, sym_emergency},
        sym_emergency);
}

int ccir493_4_encoder::encode_ondrix_telcall(unsigned ms, const char* to, const char* own,
                                             const char* number) {
    if (!addresses_present(to, own)) return -1;
    if (!lengths_ok(to, own, ondrix_from_max, ondrix_from_max)) return -1;
    // sym_category goes in before phone_ok is handed the list and sym_eos after it, so whatever
    // phone_ok appends lies between the two. If it refuses the number, nothing is queued.
    std::vector<int> middle = {sym_category};
    if (!ccir493_4_detail::phone_ok(number, "ERROR: telephone number is NULL!\n", middle))
        return -1;
    middle.push_back(sym_eos);
    return ondrix_queue(
        "int ccir493_4_encoder::encode_ondrix_telcall(unsigned int, const char "
        "*, const char *, char *)",
        ms, to, own, fmt_ondrix_selective, middle, sym_eos);
}

// Uses the same format as the selective and telephone calls; the two hang-up symbols ahead of
// sym_eos are what set it apart.
int ccir493_4_encoder::encode_ondrix_hangupcall(unsigned ms, const char* to, const char* own) {
    if (!addresses_present(to, own)) return -1;
    return ondrix_queue(
        "int ccir493_4_encoder::encode_ondrix_hangupcall(unsigned int, const "
        "char *, const char *)",
        ms, to, own, fmt_ondrix_selective, {sym_hangup_1, sym_hangup_2, sym_eos}, sym_eos);
}

}  // namespace tavrel
